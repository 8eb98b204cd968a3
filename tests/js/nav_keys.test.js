// Back and forward: the "[" and "]" keys in the tool registry, Shift+digit for saved views, and
// the history of selected notes they walk.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {ToolRegistry, CORE_KEYS, checkTool, keyOf, keyName} from '../../engine/page/src/tools/registry.js';
import {SelectionHistory} from '../../engine/page/src/nav/back.js';
import views, {back, forward} from '../../engine/page/src/tools/views/tool.js';

const tool = (over = {}) => ({ id: 'quiz', label: 'Quiz', open() {}, ...over });

test('brackets are keys a tool may hold, once, and other punctuation is not', () => {
  for (const key of ['[', ']']) {
    assert.equal(checkTool(tool({ key })).key, key);
    assert.equal(keyName(key), key);
  }
  for (const key of ['{', '\\', '[]', 'ctrl+[', 'shift+1'])
    assert.throws(() => checkTool(tool({ key })), new RegExp(`has the key "${key.replace(/[[\]\\{+]/g, '\\$&')}"`));
  const r = new ToolRegistry();
  r.register(tool({ id: 'back', label: 'Back', key: '[' }));
  assert.throws(() => r.register(tool({ id: 'prev', label: 'Previous', key: '[' })),
                { message: 'Tools "Back" and "Previous" both want the key [.' });
  assert.equal(r.forKey('[').id, 'back');
  assert.equal(r.get('prev'), null);
});

test('the page\'s own back and forward tools hold [ and ], stay out of the menu and are listed', () => {
  const r = new ToolRegistry();
  r.registerAll([views, back, forward]);
  assert.equal(r.forKey('[').id, 'back');
  assert.equal(r.forKey(']').id, 'forward');
  assert.deepEqual(r.menuTools().map((t) => t.id), ['views']);
  const rows = r.shortcuts();
  assert.deepEqual(rows.slice(CORE_KEYS.length), [['[', back.label], [']', forward.label]]);
  assert.ok(rows.some(([k, what]) => k === 'Shift+1 – 9' && what === 'Saved views'));
});

test('key events give brackets as they are and Shift with a digit key by its place', () => {
  const cases = [
    [{ key: '[', code: 'BracketLeft' }, '['],
    [{ key: ']', code: 'BracketRight' }, ']'],
    [{ key: '!', code: 'Digit1', shiftKey: true }, 'shift+1'],
    [{ key: '(', code: 'Digit9', shiftKey: true }, 'shift+9'],
    // Where the digit itself needs Shift, it is the digit (a shape), not a saved view.
    [{ key: '1', code: 'Digit1', shiftKey: true }, '1'],
    [{ key: ')', code: 'Digit0', shiftKey: true }, ')'],
    [{ key: '?', code: 'Slash', shiftKey: true }, '?'],
    [{ key: '[', code: 'BracketLeft', ctrlKey: true }, null],
    [{ key: '!', code: 'Digit1', shiftKey: true, altKey: true }, null],
  ];
  for (const [e, want] of cases) assert.equal(keyOf(e), want, JSON.stringify(e));
  // A tool can't take a saved view's key: the core holds all nine.
  const core = CORE_KEYS.find((c) => c.act === 'view');
  assert.deepEqual(core.keys, ['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((d) => `shift+${d}`));
});

test('the selection history goes back and forward like a browser\'s', () => {
  // Each step: [op, arg], and what it should give (the note, or the history after a push).
  const cases = [
    {
      name: 'back and forward over three notes',
      pushes: [1, 2, 3],
      steps: [[-1, 2], [-1, 1], [-1, -1], [1, 2], [1, 3], [1, -1]],
    },
    {
      name: 'the same note twice in a row is one entry',
      pushes: [1, 1, 2, 2],
      steps: [[-1, 1], [-1, -1]],
    },
    {
      name: 'a new note after going back drops the way forward',
      pushes: [1, 2, 3],
      steps: [[-1, 2], [-1, 1], ['push', 4], [1, -1], [-1, 1], [1, 4]],
    },
    {
      name: 'deleted notes are stepped over both ways',
      pushes: [1, 2, 3, 4],
      dead: [2, 3],
      steps: [[-1, 1], [1, 4]],
    },
    {
      name: 'nothing selected: back returns to the note the selection left',
      pushes: [1, 2],
      current: -1,
      steps: [[-1, 2], [-1, 1]],
    },
    {
      name: 'negative and non-integer selections are not entries',
      pushes: [-1, 1.5, 3],
      steps: [[-1, -1]],
    },
  ];
  for (const c of cases) {
    const h = new SelectionHistory();
    for (const i of c.pushes) h.push(i);
    const dead = new Set(c.dead || []);
    let current = c.current ?? h.items[h.at];
    for (const [op, want] of c.steps) {
      if (op === 'push') {
        h.push(want);
        current = want;
        continue;
      }
      const got = h.step(op, (i) => !dead.has(i), current);
      assert.equal(got, want, `${c.name}: step ${op}`);
      if (got >= 0) {
        current = got;
        h.push(got); // selecting it, as the page does, must not cut the way forward
      }
    }
  }
  // Bounded: the oldest entries go.
  const h = new SelectionHistory(3);
  for (let i = 0; i < 10; i++) h.push(i);
  assert.deepEqual(h.items, [7, 8, 9]);
  assert.equal(h.step(-1, undefined, 9), 8);
});
