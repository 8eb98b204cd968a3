import {test} from 'node:test';
import assert from 'node:assert/strict';
import {
  splitCounts, unitWeight, presetsFor, customPreset, examClasses, pickClass, unitOfName, courseKind, unitLabel,
  orderBank, takeQuestions, writtenSection, footerText, reviewText, shorterToast,
} from '../../engine/page/src/games/exam.js';

function seeded(seed = 7) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

test('questions are split over units by weight, largest remainders first', () => {
  const cases = [
    // [total, course kind, units, counts]
    [15, 'bio', [1, 2, 3], [4, 5, 6]],
    [10, '', [null, null, null], [4, 3, 3]],
    [30, 'world', [1, 3], [12, 18]],
    [20, 'world', [1, 3, 7], [6, 8, 6]],
    [2, 'bio', [1, 2, 3], [0, 1, 1]],
    [0, 'bio', [1, 2], [0, 0]],
    [7, 'bio', [9], [7]], // a unit the course doesn't list weighs 10
  ];
  for (const [total, kind, units, want] of cases) {
    const got = splitCounts(total, units.map((u) => unitWeight(kind, u)));
    assert.deepEqual(got, want, `${total} over ${kind} units ${units}`);
    assert.equal(got.reduce((a, b) => a + b, 0), total);
  }
  assert.deepEqual([unitWeight('bio', 1), unitWeight('bio', 2), unitWeight('bio', 3)], [9.5, 11.5, 14]);
});

test('presets by course kind, and custom numbers held to their ranges', () => {
  assert.deepEqual(presetsFor('bio').map((p) => [p.id, p.mc, p.w, p.min]), [['mini', 15, 1, 25], ['half', 30, 2, 55], ['long', 60, 0, 90]]);
  assert.deepEqual(presetsFor('world').map((p) => [p.id, p.mc, p.w, p.min]), [['mini', 15, 1, 25], ['half', 30, 2, 50], ['long', 55, 0, 55]]);
  for (const k of ['ap', '', undefined])
    assert.deepEqual(presetsFor(k).map((p) => p.id), ['quick', 'unit', 'final']);
  const cases = [
    [[3, -1, 2], [5, 0, 5]],
    [[200, 9, 999], [80, 4, 180]],
    [['12', '1', '30.4'], [12, 1, 30]],
    [['x', null, NaN], [5, 0, 5]],
  ];
  for (const [args, want] of cases) {
    const p = customPreset(...args);
    assert.deepEqual([p.mc, p.w, p.min], want, JSON.stringify(args));
    assert.equal(p.label, 'Custom exam');
  }
});

test('classes are the groups with unit notes, ordered by unit number, none last', () => {
  const notes = [
    {i: 0, name: 'AP Biology U3 Energetics', group: 'Biology', layer: 'Units'},
    {i: 1, name: 'AP Biology U1 Chemistry', group: 'Biology', layer: 'Units'},
    {i: 2, name: 'AP Biology overview', group: 'Biology', layer: 'Units'},
    {i: 3, name: 'AP Biology U2 quiz', group: 'Biology', layer: 'Units', quiz: true},
    {i: 4, name: 'Unit 2 Cells', group: 'Biology', layer: 'Units', dead: true},
    {i: 5, name: 'Osmosis', group: 'Biology', layer: 'Concepts'},
    {i: 6, name: 'Unit 10 Poems', group: 'English', layer: 'Units'},
    {i: 7, name: 'Unit 9 Essays', group: 'English', layer: 'Units'},
  ];
  const classes = examClasses(notes);
  assert.deepEqual(classes.map((c) => [c.group, c.kind, c.units.map((u) => u.i)]), [
    ['Biology', 'bio', [1, 0, 2]],
    ['English', '', [7, 6]],
  ]);
  assert.equal(pickClass(classes, 'English', 'Biology').group, 'English');
  assert.equal(pickClass(classes, 'History', 'English').group, 'English');
  assert.equal(pickClass(classes, 'History', null).group, 'Biology', 'else the first with a course kind');
  assert.equal(pickClass([], 'x', 'y'), null);
  assert.equal(unitLabel('bio', classes[0].units[0]), 'Unit 1: Chemistry of Life');
  assert.equal(unitLabel('', classes[1].units[0]), 'Unit 9 Essays');
});

test('unit numbers and course kinds come from names', () => {
  const units = [['AP Bio U3 Cells', 3], ['Unit 12 - Poems', 12], ['unit4', 4], ['Bunny U5', 5], ['Menu 3', null], ['U 7', null], ['Quiz', null]];
  for (const [name, want] of units) assert.equal(unitOfName(name), want, name);
  const kinds = [['AP Biology', '', 'bio'], ['History', 'AP World U1', 'world'], ['AP Chem', '', 'ap'], ['Chemistry', 'APEX notes', ''], ['Mapping', '', '']];
  for (const [g, n, want] of kinds) assert.equal(courseKind(g, n), want, `${g} ${n}`);
});

test('a bank puts multiple choice first and true-or-false last', () => {
  const qs = [{kind: 'tf', text: 't1'}, {kind: 'typed', text: 'y1'}, {kind: 'choice', text: 'c1'}, {kind: 'recall', text: 'r'},
    {kind: 'choice', text: 'c2'}, {kind: 'tf', text: 't2'}];
  assert.deepEqual(orderBank(qs, seeded()).map((q) => q.kind), ['choice', 'choice', 'typed', 'tf', 'tf']);
});

test('units take their share; a short bank leaves the rest to further passes', () => {
  const bank = (u, n, prefix = u) => ({unit: u, questions: Array.from({length: n}, (_, k) => ({kind: 'choice', text: `<b>${prefix}</b> q${k}`}))});
  const cases = [
    // [banks, allocation, count per unit]
    [[bank('1', 10), bank('2', 10), bank('3', 10)], [4, 5, 6], {1: 4, 2: 5, 3: 6}],
    // Unit 2 has only 2 questions: the others make up the 3 missing.
    [[bank('1', 10), bank('2', 2), bank('3', 10)], [4, 5, 6], {1: 6, 2: 2, 3: 7}],
    // Every bank runs out: the exam is shorter.
    [[bank('1', 3), bank('2', 2)], [5, 5], {1: 3, 2: 2}],
  ];
  for (const [banks, alloc, want] of cases) {
    const got = takeQuestions(banks, alloc, seeded());
    const per = {};
    for (const q of got) per[q.unit] = (per[q.unit] || 0) + 1;
    assert.deepEqual(per, want);
  }
  // The same text (tags and case aside) is taken once.
  const dup = [{unit: '1', questions: [{kind: 'choice', text: 'What is <b>ATP</b>?'}, {kind: 'choice', text: 'other'}]},
    {unit: '2', questions: [{kind: 'choice', text: 'what is ATP?'}, {kind: 'choice', text: 'third'}]}];
  const got = takeQuestions(dup, [1, 2], seeded());
  assert.deepEqual(got.map((q) => q.text).sort(), ['What is <b>ATP</b>?', 'other', 'third'].sort());
});

test('the written section takes own questions first, then weaker units, then recall fills', () => {
  const frq = (title, own = false) => ({title, stem: 'stem', own, parts: [{prompt: 'p', points: ['a', 'b']}]});
  const units = [
    {unit: '1', score: 0.9, frqs: [frq('Strong unit bank')], recalls: []},
    {unit: '2', score: 0.3, frqs: [frq('Weak unit bank'), frq('Strong unit bank')], recalls: []},
    {unit: '3', score: null, frqs: [frq('Own question', true)],
      recalls: [{heading: 'Cell cycle', items: ['G1', 'S', 'G2', 'M', 'cytokinesis'], src: 'Bio/U3'}]},
  ];
  const w = writtenSection(units, 5, seeded());
  assert.deepEqual(w.map((q) => q.title), ['Own question', 'Weak unit bank', 'Strong unit bank', 'Explain from memory: Cell cycle']);
  const recall = w[3];
  assert.deepEqual(recall.parts, [{prompt: 'Write what you remember. Be specific.',
    points: ['1 pt: Mentions G1', '1 pt: Mentions S', '1 pt: Mentions G2', '1 pt: Mentions M']}]);
  assert.equal(w[2].unit, '1', 'a question in two units is kept once, under the first');
  assert.deepEqual(writtenSection(units, 0), []);
  // Untested counts 0.5: between the weak and the strong unit.
  const order = writtenSection([{unit: 'a', score: 0.6, frqs: [frq('A')]}, {unit: 'b', frqs: [frq('B')]}, {unit: 'c', score: 0.4, frqs: [frq('C')]}], 3);
  assert.deepEqual(order.map((q) => q.title), ['C', 'B', 'A']);
});

test('setup and review texts', () => {
  const cases = [
    [footerText(15, 1, 25, 3), '15 questions + 1 written · 25 minutes · 3 units'],
    [footerText(10, 0, 12, 1), '10 questions · 12 minutes · 1 unit'],
    [reviewText(0, 0, 0), 'Every question answered.'],
    [reviewText(1, 2, 1), '1 question left blank. 2 flagged. 1 written answer blank.'],
    [reviewText(3, 0, 2), '3 questions left blank. 2 written answers blank.'],
    [shorterToast(12), 'Your notes had enough for 12 questions, so the exam is a little shorter.'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});
