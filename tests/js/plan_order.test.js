// Study order, the question of the day and the reread schedule as kept in settings, as tables.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Graph} from '../../engine/page/src/graph.js';
import {studyOrder, cleanOrder, toggleStep, nextStep, isDone} from '../../engine/page/src/plan/order.js';
import {qotdCandidates, pickQuestion, cleanQotd, qotdFront, dayHash} from '../../engine/page/src/plan/qotd.js';
import {dayRandom} from '../../engine/page/src/plan/planner.js';
import {L} from './layers.js';

const GROUPS = [{ name: 'AP Biology' }, { name: 'World History' }, { name: 'Diary' }];

// notes: [name, group, layer, folder?]; links by name.
function graph(notes, links = []) {
  const at = new Map(notes.map(([n], k) => [n, k]));
  return new Graph({
    groups: GROUPS,
    nodes: notes.map(([n, g, l, folder = '']) => ({ n, g, l: L[l], p: `${GROUPS[g].name}/${folder}${n}`, m: 1, c: 1 })),
    links: links.map(([a, b]) => [at.get(a), at.get(b)]),
  });
}
const names = (g, steps) => steps.map((s) => `${s.label}: ${g.nodes[s.i].n}`);

test('study order of a class hub: its group\'s unit notes by unit number, unnumbered last, quizzes left out', () => {
  const g = graph([
    ['Biology Hub', 0, 'Hubs'], ['Bio U10 Ecology', 0, 'Units'], ['Bio U2 Cells', 0, 'Units'],
    ['Bio study guide', 0, 'Units'], ['Bio U2 Cells quiz', 0, 'Units'], ['Bio Unit 1 Chemistry', 0, 'Units'],
    ['History U1 Rome', 1, 'Units'], ['Bio Notes Hub', 0, 'Other'], // a name ending in hub counts as a hub too
  ]);
  const want = [
    'Unit 1: Bio Unit 1 Chemistry', 'Unit 2: Bio U2 Cells', 'Unit 10: Bio U10 Ecology', 'Study guide: Bio study guide'
  ];
  assert.deepEqual(names(g, studyOrder(g, 0)), want);
  assert.deepEqual(names(g, studyOrder(g, 7)), want);
  g.kill(2);
  assert.deepEqual(names(g, studyOrder(g, 0)), [want[0], want[2], want[3]], 'deleted notes drop out');
});

test('study order of a note: big ideas by links, the note, class pages in natural order, assignments, quizzes', () => {
  const notes = [
    ['Cells', 0, 'Units'],
    ...['Osmosis', 'Diffusion', 'ATP', 'Enzymes', 'Membranes'].map((n) => [n, 0, 'Concepts']),
    ['Page 10', 0, 'Canvas'],
    ['Page 9', 0, 'Canvas'],
    ['Page 1', 0, 'Canvas'],
    ['Lab 2', 0, 'Tasks', 'Assignments/'],
    ['Lab 1', 0, 'Tasks', 'Assignments/'],
    ['Cells quiz', 0, 'Units'],
    ['Canvas Tasks', 0, 'Tasks'],
    ['Bio Calendar', 0, 'Canvas'],
    ['2026-03-01', 2, 'Diary'],
    ['Extra', 1, 'Other'],
  ];
  const nb = notes.slice(1).map(([n]) => ['Cells', n]);
  // Link counts for the concepts: Membranes 4, Osmosis 3, Enzymes 2, ATP 2, Diffusion 1.
  const extra = [['Membranes', 'Osmosis'], ['Membranes', 'Enzymes'], ['Membranes', 'ATP'], ['Osmosis', 'Extra']];
  const g = graph(notes, [...nb, ...extra]);
  assert.deepEqual(names(g, studyOrder(g, 0)), [
    'Big idea: Membranes',
    'Big idea: Osmosis',
    'Big idea: ATP',
    'Big idea: Enzymes',
    'The main note: Cells',
    'Class page: Page 1',
    'Class page: Page 9',
    'Class page: Page 10',
    'Assignment: Lab 1',
    'Assignment: Lab 2',
    'Test yourself: Cells quiz',
  ]);
  // A note of another class: its big idea and itself; a dead note: nothing.
  assert.deepEqual(names(g, studyOrder(g, notes.length - 1)), ['Big idea: Osmosis', 'The main note: Extra']);
  g.kill(1);
  assert.deepEqual(studyOrder(g, 1), []);
});

test('steps ticked per unit: toggled on and off, next is the first not done, settings cleaned', () => {
  const g = graph([['Hub', 0, 'Hubs'], ['U1 A', 0, 'Units'], ['U2 B', 0, 'Units']]);
  const steps = studyOrder(g, 0);
  const order = cleanOrder({ other: ['x'] });
  const key = g.nodes[0].p;
  assert.equal(g.nodes[nextStep(g, steps, order, key).i].n, 'U1 A');
  assert.equal(toggleStep(order, key, g.nodes[1].p), true);
  assert.equal(isDone(order, key, g.nodes[1].p), true);
  assert.equal(g.nodes[nextStep(g, steps, order, key).i].n, 'U2 B');
  toggleStep(order, key, g.nodes[2].p);
  assert.equal(nextStep(g, steps, order, key), null, 'every step done');
  assert.equal(toggleStep(order, key, g.nodes[1].p), false);
  assert.equal(g.nodes[nextStep(g, steps, order, key).i].n, 'U1 A');
  assert.deepEqual(order.other, ['x'], 'other units keep their steps');

  const cases = [
    [null, {}],
    [[], {}],
    ['x', {}],
    [{ a: ['p', 'p', 'q'] }, { a: ['p', 'q'] }],
    [{ a: 'p', b: [1, null, '', 'r'] }, { b: ['r'] }],
    [{ ['k'.repeat(2000)]: ['p'] }, {}],
    [JSON.parse('{"__proto__": ["p"]}'), JSON.parse('{"__proto__": ["p"]}')],
  ];
  for (const [v, want] of cases) {
    const got = cleanOrder(v);
    assert.deepEqual(Object.entries(got), Object.entries(want), JSON.stringify(v));
    assert.equal(Object.getPrototypeOf(got), Object.prototype);
  }
});

const TERMS = '## Key ideas\n- **Osmosis**: water moving across a membrane\n- **Diffusion**: particles spreading out\n';

test(
    'question of the day: weakest notes first, ties by the day\'s hash, the first with cards gives the card',
    async () => {
      const g = graph([
        ['Bio U1 Strong', 0, 'Units'], // mastery 0
        ['Bio U2 Untested', 0, 'Units'], // 4: never tested
        ['Osmosis', 0, 'Concepts'], // 3: weakest
        ['Bio U3 Middling', 0, 'Units'], // 2
        ['Page', 0, 'Canvas'], // not Units or Concepts
        ['2026-01-02', 2, 'Units'], // a diary note
        ['Bio U4 Good', 0, 'Units'], // 1
      ]);
      const mastery = [0, 4, 3, 2, 3, 3, 1];
      const m = (i) => mastery[i];
      assert.deepEqual(
          qotdCandidates(g, m, 100).map((i) => g.nodes[i].n).slice(0, 3),
          ['Osmosis', 'Bio U2 Untested', 'Bio U3 Middling']);
      // Mastery 0 and 1 rank alike: the day's hash orders them.
      const tail = qotdCandidates(g, m, 100).slice(3);
      assert.deepEqual(tail, [0, 6].sort((a, b) => dayHash(a, 100) - dayHash(b, 100)));

      // Osmosis has no cards; the untested unit note does: its card, picked by the day's source.
      const texts = { 1: TERMS, 2: 'Just prose about water.', 3: TERMS };
      const fetched = [];
      const text = async (i) => (fetched.push(i), texts[i] ?? null);
      const q = await pickQuestion(g, { masteryOf: m, day: 100, dateKey: '2026-04-11', text });
      assert.deepEqual(fetched, [2, 1]);
      const pick = Math.floor(dayRandom(100)() * 2);
      assert.equal(q.front, ['Osmosis', 'Diffusion'][pick]);
      assert.deepEqual({ d: q.d, src: q.src, p: q.p, kind: q.kind, ans: q.ans, open: q.open }, {
        d: '2026-04-11',
        src: 'Bio U2 Untested',
        p: 'AP Biology/Bio U2 Untested',
        kind: 'term',
        ans: null,
        open: false
      });
      assert.equal(qotdFront(q), `What does “${q.front}” mean?`);
      assert.equal(qotdFront({ kind: 'q', front: 'Why are cells small?' }), 'Why are cells small?');
      // Same day, same question; no cards anywhere: none.
      assert.deepEqual(await pickQuestion(g, { masteryOf: m, day: 100, dateKey: '2026-04-11', text }), q);
      assert.equal(await pickQuestion(g, { masteryOf: m, day: 100, dateKey: 'x', text: () => null }), null);
    });

test('question of the day from settings: a bad field drops the stored question', () => {
  const good = {
    d: '2026-04-11',
    front: 'Osmosis',
    back: 'water',
    src: 'Cells',
    p: 'Bio/Cells',
    key: 'abc123',
    kind: 'term',
    ans: null,
    open: true
  };
  assert.deepEqual(cleanQotd(good), good);
  const cases = [
    [{ ans: 1 }, {...good, ans: 1 }],
    [{ ans: 2 }, {...good, ans: null }],
    [{ open: 'yes' }, {...good, open: false }],
    [{ d: '2026-4-11' }, null],
    [{ front: '' }, null],
    [{ back: 7 }, null],
    [{ key: 'NOT A KEY' }, null],
    [{ kind: 'cloze' }, null],
    [{ p: 'x'.repeat(5000) }, null],
  ];
  for (const [patch, want] of cases) assert.deepEqual(cleanQotd({...good, ...patch }), want, JSON.stringify(patch));
  for (const v of [null, 'x', [], 3]) assert.equal(cleanQotd(v), null);
});
