// Saved views, going to a hidden note, activity tones, themes from the palette and the text a
// note sends to the phone.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {viewName, makeView, saveView, cleanViews, MAX_VIEWS} from '../../engine/page/src/nav/views.js';
import {toneNotes, ToneGate, TONES} from '../../engine/page/src/nav/tones.js';
import {themeChanges, phoneText, PHONE_CHARS} from '../../engine/page/src/nav/actions.js';
import {App} from '../../engine/page/src/app.js';
import {loadSettings} from '../../engine/page/src/settings.js';

const cam = { yaw: 0.61234, pitch: -0.2222, wantDist: 812.6, wx: 10.4, wy: -3.6, wz: 0.5 };
const state = (over = {}) => ({ shape: 'galaxy', colorBy: 'links', cam, off: ['History'], focus: 'Bio/Cells', sel: 'Bio/Atoms', ...over });

test('a saved view keeps the shape, a rounded camera, the colour mode, hidden groups, focus and selection', () => {
  assert.deepEqual(makeView('  Exam   prep ', state()), {
    name: 'Exam prep', shape: 'galaxy', yaw: 0.612, pitch: -0.222, dist: 813, target: [10, -4, 1], colorBy: 'links',
    off: ['History'], focus: 'Bio/Cells', sel: 'Bio/Atoms',
  });
  const names = [
    ['', [], 'View 1'],
    ['   ', [{ name: 'A' }], 'View 2'],
    // "View 2" is taken by a renamed one: the next free number.
    ['', [{ name: 'view 2' }], 'View 3'],
    ['x'.repeat(60), [], 'x'.repeat(40)],
  ];
  for (const [name, views, want] of names) assert.equal(viewName(name, views), want, JSON.stringify(name));
});

test('saving replaces a view of the same name in place and keeps at most twelve', () => {
  const v = (name, shape = 'network') => ({ name, shape });
  let list = saveView([v('One'), v('Two')], v('TWO', 'sphere'));
  assert.deepEqual(list, [v('One'), v('TWO', 'sphere')]);
  list = [];
  for (let k = 1; k <= MAX_VIEWS + 1; k++) list = saveView(list, v(`V${k}`));
  assert.equal(list.length, MAX_VIEWS);
  assert.equal(list[0].name, 'V2', 'the thirteenth pushes out the oldest');
  assert.equal(list.at(-1).name, `V${MAX_VIEWS + 1}`);
});

test('views read from settings are checked entry by entry', () => {
  const good = makeView('Good', state());
  const cases = [
    [null, []],
    ['views', []],
    [[good], [good]],
    // Not views: dropped, the rest kept.
    [[1, 'x', [], { name: '' }, { name: 5 }, { name: 'y'.repeat(41) }, good], [good]],
    // Fields out of kind become their empty values; the camera stays in its limits.
    [[{ name: 'Odd', shape: 7, yaw: 'a', pitch: 9, dist: 1e9, target: [1, 'b', 3], off: ['A', 3], focus: 4, sel: null }],
     [{ name: 'Odd', shape: 'network', yaw: 0.6, pitch: 1.45, dist: 4000, target: [0, 0, 0], colorBy: 'region',
        off: ['A'], focus: null, sel: null }]],
  ];
  for (const [input, want] of cases) assert.deepEqual(cleanViews(input), want, JSON.stringify(input).slice(0, 60));
  const many = Array.from({ length: 20 }, (_, k) => ({ ...good, name: `V${k}` }));
  assert.deepEqual(cleanViews(many).map((v) => v.name), many.slice(8).map((v) => v.name));
});

// Two groups: Bio (0, 1, 2 linked in a chain) and History (3).
function app() {
  const doc = {
    vault: 'V',
    nodes: [0, 1, 2, 3].map((k) => ({ n: `N${k}`, g: k === 3 ? 1 : 0, l: 0, p: `N${k}`, m: 0, c: k })),
    links: [[0, 1], [1, 2]],
    groups: [{ name: 'Bio', color: '#5ee0ff' }, { name: 'History', color: '#ffaa00' }],
    layers: [],
  };
  return new App({ doc, mode: { live: false }, cfg: loadSettings({ v: 9 }), canvas: null, seed: 3 });
}

test('going to a hidden note shows it first, then selects it', () => {
  const cases = [
    {
      name: 'its group is off: every group comes back on',
      hide: (a) => { a.hiddenGroups.add(1); a.hiddenGroups.add(0); },
      to: 3,
      check: (a) => assert.equal(a.hiddenGroups.size, 0),
    },
    {
      name: 'another group is off and the note is only outside focus: groups stay as they are',
      hide: (a) => { a.hiddenGroups.add(1); a.focusSet = new Set([0]); },
      to: 2,
      check: (a) => { assert.equal(a.focusSet, null); assert.deepEqual([...a.hiddenGroups], [1]); },
    },
    {
      name: 'not yet grown in the replay: the replay ends and every note is back',
      hide: (a) => { a.replay = {}; a.graph.born.fill(0, 0, 4); a.graph.born[0] = 1; },
      to: 2,
      check: (a) => { assert.equal(a.replay, null); assert.deepEqual([...a.graph.born.subarray(0, 4)], [1, 1, 1, 1]); },
    },
  ];
  for (const c of cases) {
    const a = app();
    const left = [];
    a.onReveal(() => left.push('mode'));
    c.hide(a);
    assert.equal(a.isVisible(c.to), false, c.name);
    a.goTo(c.to);
    assert.equal(a.selected, c.to, c.name);
    assert.equal(a.isVisible(c.to), true, c.name);
    assert.deepEqual(left, ['mode'], `${c.name}: the modes were told to leave`);
    c.check(a);
  }
  // A visible note leaves every mode alone; a dead or unknown one changes nothing.
  const a = app();
  a.hiddenGroups.add(1);
  a.focusSet = new Set([0, 1]);
  let left = 0;
  a.onReveal(() => left++);
  a.goTo(1);
  assert.deepEqual([a.selected, left, a.hiddenGroups.size, a.focusSet.size], [1, 0, 1, 2]);
  a.graph.dead[2] = 1;
  for (const i of [2, 99, -1, 1.5]) a.goTo(i);
  assert.equal(a.selected, 1);
  assert.deepEqual(a.visits.items, [1], 'only real selections are history');
});

test('activity tones: the table\'s notes, spaced and scaled by the volume, only when sounds are on', () => {
  const on = { sound: true, volume: 0.5 };
  const create = toneNotes('create', on);
  assert.deepEqual(create.map(({ hz, dur, wave, peak }) => [hz, dur, wave, peak]),
                   [[523.3, 0.5, 'triangle', 0.08], [659.3, 0.5, 'triangle', 0.08], [784, 0.5, 'triangle', 0.08]]);
  for (const [k, want] of [0, 0.07, 0.14].entries()) assert.ok(Math.abs(create[k].at - want) < 1e-9, `note ${k} at ${want}`);
  const counts = { read: 1, edit: 2, create: 3, delete: 2, step: 2, route: 3, fire: 4 };
  for (const [kind, n] of Object.entries(counts)) assert.equal(toneNotes(kind, on).length, n, kind);
  const silent = [
    ['edit', { sound: false, volume: 1 }],
    ['edit', { volume: 1 }],
    ['edit', { sound: true, volume: 0 }],
    ['toString', on],
    ['nothing', on],
    ['edit', null],
  ];
  for (const [kind, cfg] of silent) assert.deepEqual(toneNotes(kind, cfg), [], `${kind} ${JSON.stringify(cfg)}`);
  // A volume out of range is held to it; an unreadable one is the default.
  assert.equal(toneNotes('read', { sound: true, volume: 7 })[0].peak, 0.16);
  assert.ok(Math.abs(toneNotes('read', { sound: true, volume: 'loud' })[0].peak - 0.096) < 1e-9);
  assert.equal(Object.keys(TONES).length, 7);
  // At most one tone every 80 ms.
  const gate = new ToneGate();
  assert.deepEqual([0, 40, 79, 80, 100, 161].map((t) => gate.admit(t)), [true, false, false, true, false, true]);
});

test('a theme from the palette sets its palette and background like the Adjust panel', () => {
  const dark = { palette: 'bio', bg: '#05070e', bg2: '#0b1020', accent: '#7fe7ff' };
  const paper = { palette: 'paper', bg: '#f4f1ea', bg2: '#fbf9f4', accent: '#2457a6' };
  const cases = [
    [dark, 'autumn', { palette: 'autumn' }],
    [dark, 'paper', paper],
    // Off paper to a theme without its own background: back to the dark default.
    [paper, 'neon', { ...dark, palette: 'neon' }],
    // A background of the student's own stays.
    [{ ...dark, bg: '#223344' }, 'neon', { palette: 'neon' }],
    [dark, 'nothing', null],
    [dark, '__proto__', null],
  ];
  for (const [cfg, key, want] of cases) assert.deepEqual(themeChanges(cfg, key), want, `${cfg.palette} → ${key}`);
});

test('a note sent to the phone is plain text without front matter, at most 900 characters', () => {
  const cases = [
    ['---\ntags: [a]\ndue: 2026-01-01\n---\n# Cells\nThe **unit** of [[Life|life]].\n', 'Cells\nThe unit of life.'],
    ['\uFEFF---\r\na: b\r\n---\r\n- [ ] read ch. 2\r\n> quoted `code`\r\n', 'read ch. 2\nquoted code'],
    // A rule line further down is not front matter.
    ['Intro\n---\nMore', 'Intro\n---\nMore'],
    ['```js\nlet x = 1;\n```\nAfter', 'let x = 1;\nAfter'],
    ['', ''],
  ];
  for (const [md, want] of cases) assert.equal(phoneText(md), want, JSON.stringify(md).slice(0, 40));
  const long = phoneText('😀'.repeat(2000));
  assert.equal(Array.from(long).length, PHONE_CHARS, 'cut by characters, never inside one');
});
