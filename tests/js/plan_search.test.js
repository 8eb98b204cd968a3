// The search box's filter words, the planner's offsets and reminders, the reread schedule and
// topics, as tables. Fixed zone: London, whose clocks go forward on 2026-03-29.
process.env.TZ = 'Europe/London';
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Graph} from '../../engine/page/src/graph.js';
import {parseQuery, searchNotes, titlesHeading, insideNotes, emptySuggestions, markSnippet} from '../../engine/page/src/plan/search.js';
import {planOffsets, planTest, sessionMoment, planToast, addReread, markReread, dueRereads, cleanReread, dayRandom, PAST_DATE} from '../../engine/page/src/plan/planner.js';
import {findTopics, topicSteps, EVERYTHING_ELSE} from '../../engine/page/src/plan/topics.js';
import {Slicer} from '../../engine/page/src/study/slices.js';
import {L} from './layers.js';

const GROUPS = [{ name: 'AP Biology' }, { name: 'World History' }, { name: 'Diary' }];
const NOW = Date.UTC(2026, 2, 20, 12) / 1000;

function graph(notes, links = []) {
  return new Graph({
    groups: GROUPS,
    nodes: notes.map(
        ([n, g, l, extra = {}]) =>
            ({ n, g, l: L[l], p: `${GROUPS[g].name}/${n}`, m: NOW - 86400 * 40, c: NOW - 86400 * 40, ...extra })),
    links,
  });
}

// --- the filter parser ----------------------------------------------------------------------

test('query parsing: filter words, quoted phrases, rest text and hints for malformed filters', () => {
  const cases = [
    ['class:bio is:weak cell', [['class', 'bio'], ['is', 'weak']], 'cell', 0],
    ['Cell  class:BIO', [['class', 'bio']], 'cell', 0],
    ['in:"ap biology" osmosis', [['in', 'ap biology']], 'osmosis', 0],
    ['links:>10', [['links', '>10']], '', 0],
    ['links:abc', [['links', 'abc']], '', 1],
    ['is:sleepy', [['is', 'sleepy']], '', 1],
    ['mastery:meh', [['mastery', 'meh']], '', 1],
    ['edited:soon', [['edited', 'soon']], '', 1],
    ['class:', [], '', 1],
    ['class: cells', [], 'cells', 1],
    ['in:"ap bio', [['in', 'ap bio']], '', 1],
    ['in:""', [], '', 1],
    ['tag:x notclass:bio', [], 'tag:x notclass:bio', 0], // not filter words: plain text
    ['"quoted" text', [], '"quoted" text', 0],
    ['x'.repeat(5000), [], 'x'.repeat(500), 0],
    [null, [], '', 0],
  ];
  for (const [q, filters, rest, hints] of cases) {
    const p = parseQuery(q);
    assert.deepEqual(p.filters.map((f) => [f.word, f.value]), filters, String(q).slice(0, 40));
    assert.equal(p.rest, rest, String(q).slice(0, 40));
    assert.equal(p.hints.length, hints, `${String(q).slice(0, 40)}: ${p.hints.join(' | ')}`);
  }
  assert.match(parseQuery('links:abc').hints[0], /links:>10/);
  assert.match(parseQuery('class:').hints[0], /needs a value/);
});

const G = graph(
    [
      ['Cell Structure', 0, 'Concepts'], // 0: weak (score 0.6)
      ['Cells and energy', 0, 'Units'], // 1: strong
      ['Mitosis', 0, 'Concepts'], // 2: untested
      ['Cell Lab', 0, 'Canvas', { p: 'AP Biology/Assignments/Cell Lab' }], // 3
      ['Cells quiz', 0, 'Other'], // 4
      ['Napoleon', 1, 'Hubs', { m: NOW - 3600, c: NOW - 86400 * 2 }], // 5: new, edited today
      ['Lonely', 1, 'Concepts'], // 6: no links
      ['Old', 0, 'Concepts', { x: 1 }], // 7: dead
      ['The cell wall', 0, 'Concepts'], // 8
    ],
    [[0, 1], [0, 2], [1, 2], [1, 3], [1, 4], [0, 8], ...[0, 1, 2, 3, 4, 8].map((j) => [5, j])]);
// Napoleon: 6 links; Cells and energy: 5; Cell Structure: 4.

const ENV = {
  g: G,
  pins: new Set([2, 7]),
  marks: new Map([[3, { mark: 1 }], [2, { mark: 4 }], [8, { mark: 0 }]]),
  now: NOW,
  masteryOf: (i) => ({ 0: 2, 1: 0, 4: 3, 5: 1 })[i] ?? 4,
};

test('filters: each word keeps the notes it should, in the box order', () => {
  const cases = [
    ['class:bio is:weak cell', [0, 4]], // class, mastery 2 or 3, name holds "cell"
    ['cell', [1, 0, 3, 4, 8]], // names starting with it first, then most links
    ['class:bio', [1, 0, 2, 3, 4, 8]], // most links first; the dead note never
    ['class:"world history"', [5, 6]],
    ['class:apwh', [5, 6]], // named by the text
    ['type:assignments', [3]],
    ['type:quiz', [4]],
    ['type:concept', [0, 2, 8, 6]], // layer name starts with it
    ['type:hubs', [5]],
    ['is:orphan', [6]],
    ['is:unlinked', [6]],
    ['is:pinned', [2]],
    ['is:new', [5]],
    ['is:due', [3, 8]],
    ['is:hub', []],
    ['is:untested', [2, 3, 8, 6]],
    ['is:tested', [5, 1, 0, 4]],
    ['is:weak', [0, 4]],
    ['is:sleepy', [5, 1, 0, 2, 3, 4, 8, 6]], // unknown: passes
    ['tested:no', [2, 3, 8, 6]],
    ['tested:yes', [5, 1, 0, 4]],
    ['mastery:low', [0, 4]],
    ['mastery:high', [5, 1]],
    ['mastery:none', [2, 3, 8, 6]],
    ['links:>4', [5, 1]],
    ['links:>=4', [5, 1, 0]],
    ['links:<2', [6]],
    ['links:<=2', [3, 4, 8, 6]],
    ['links:0', [6]],
    ['links:abc', [5, 1, 0, 2, 3, 4, 8, 6]],
    ['edited:today', [5]],
    ['edited:3', [5]],
    ['edited:month', [5]],
    ['edited:60', [5, 1, 0, 2, 3, 4, 8, 6]],
    ['in:assignments', [3]],
    ['in:"world history/" lonely', [6]],
    ['class:', [5, 1, 0, 2, 3, 4, 8, 6]], // malformed: no filter at all
  ];
  for (const [q, want] of cases) assert.deepEqual(searchNotes(parseQuery(q), ENV), want, q);
});

test('headings, full-text results under the filters, the empty box and snippets', () => {
  const p = parseQuery('cell');
  assert.equal(titlesHeading(p, 5), 'Titles');
  assert.equal(titlesHeading(p, 9), 'Titles · 9');
  assert.equal(titlesHeading(parseQuery('is:due'), 2), 'Matching notes');
  const inside = insideNotes(
      [{ i: 5, s: 'Napoleon met a cell' }, { i: 1, s: 'x' }, { i: 7, s: 'dead' }, { i: 99 }, null, { i: 6, s: 7 }],
      parseQuery('cell'), ENV, [1]);
  assert.deepEqual(inside.hits, [5, 1, 6]);
  assert.deepEqual(inside.extra, [{ i: 5, s: 'Napoleon met a cell' }, { i: 6, s: '' }]);
  // Filters hold for full-text results too.
  assert.deepEqual(insideNotes([{ i: 5 }, { i: 0 }], parseQuery('class:bio cell'), ENV, []).hits, [0]);

  const empty = emptySuggestions(G, new Set([2, 7]));
  assert.deepEqual(empty.pinned, [2]); // the dead pin is left out
  assert.deepEqual(empty.recent[0], 5);
  assert.ok(!empty.recent.includes(2) && empty.recent.length === 6);

  assert.deepEqual(
      markSnippet('A Cell and a cell', 'cell'),
      [{ t: 'A ', hit: false }, { t: 'Cell', hit: true }, { t: ' and a ', hit: false }, { t: 'cell', hit: true }]);
  assert.deepEqual(markSnippet('x', ''), [{ t: 'x', hit: false }]);
});

// --- the planner --------------------------------------------------------------------------------

test('planner offsets for every distance', () => {
  const cases = [
    [0, [0]], [1, [-1]], [2, [-2, -1]], [3, [-3, -1]], [4, [-4, -2, -1]], [5, [-5, -3, -1]], [6, [-6, -3, -1]],
    [7, [-7, -4, -2, -1]], [30, [-7, -4, -2, -1]]
  ];
  for (const [days, want] of cases) assert.deepEqual(planOffsets(days), want, `${days} days`);
});

test('planner sessions: dates across the month end and the clock change, labels, texts, past dates', () => {
  // Today is Friday 2026-03-27 at 09:00; the clocks go forward on Sunday the 29th.
  const now = new Date(2026, 2, 27, 9, 0).getTime();
  const p = planTest({ date: '2026-04-03', time: '16:30', subject: 'Bio unit 3', ap: true, now });
  assert.deepEqual(
      p.sessions.map((s) => [s.date, s.time]),
      [['2026-03-27', '16:30'], ['2026-03-30', '16:30'], ['2026-04-01', '16:30'], ['2026-04-02', '16:30']]);
  assert.deepEqual(p.sessions.map((s) => s.text), [
    'Study session 1/4 for Bio unit 3: read through your notes and make a cheat sheet',
    'Study session 2/4 for Bio unit 3: flashcards on the key terms',
    'Study session 3/4 for Bio unit 3: practice with Test me and an AP free response',
    'Study session 4/4 for Bio unit 3: final review with flashcards and Test me',
  ]);
  // Six days ahead: 6, 3 and 1 days before; the first one's time has passed: the next full hour + 1.
  const late = new Date(2026, 2, 27, 17, 10).getTime();
  const six = planTest({ date: '2026-04-02', time: '16:30', subject: 'History', now: late });
  assert.deepEqual(six.sessions.map((s) => [s.day, s.date, s.time]), [
    ['2026-03-27', '2026-03-27', '19:00'], ['2026-03-30', '2026-03-30', '16:30'], ['2026-04-01', '2026-04-01', '16:30']
  ]);
  assert.match(six.sessions[1].text, /practice with Test me on the whole unit$/);
  // A test today: one session today.
  const today = planTest({ date: '2026-03-27', subject: 'Quiz', now });
  assert.deepEqual(
      today.sessions.map((s) => [s.date, s.time, s.label]),
      [['2026-03-27', '16:30', 'Quick review with flashcards and Test me']]);
  assert.equal(
      planTest({ date: '2026-03-28', now }).sessions[0].label, 'Review your notes, then flashcards and Test me');
  assert.deepEqual(planTest({ date: '2026-03-26', now }), { error: PAST_DATE });
  assert.ok(planTest({ date: '2026-02-30', now }).error);
  assert.equal(planTest({ date: '2026-03-30', time: '25:99', now }).sessions[0].time, '16:30');
  // Across the change: 00:40 GMT, the next full hour is 02:00 BST, an hour later 03:00.
  assert.deepEqual(
      sessionMoment('2026-03-29', '00:10', new Date(2026, 2, 29, 0, 40).getTime()),
      { date: '2026-03-29', time: '03:00' });
  // Late in the evening: tomorrow.
  assert.deepEqual(
      sessionMoment('2026-03-27', '16:30', new Date(2026, 2, 27, 23, 5).getTime()),
      { date: '2026-03-28', time: '01:00' });
  assert.equal(planToast(1), 'Added 1 study reminder. They\'re in your Notification Center.');
  assert.equal(planToast(3), 'Added 3 study reminders. They\'re in your Notification Center.');
});

test('reread schedule steps and hostile stored values', () => {
  const rr = {};
  assert.deepEqual(addReread(rr, 'a', 100), [101, 0]);
  const seen = [];
  for (let k = 0; k < 8; k++) seen.push(markReread(rr, 'a', 200)[0] - 200);
  assert.deepEqual(seen, [3, 7, 14, 30, 60, 120, 120, 120]);
  assert.deepEqual(markReread({}, 'b', 10), [11, 0]);
  const clean = cleanReread({ a: [5, 1], b: [5, 9], c: 'x', d: [1.5, 0], __proto__: [1, 1], e: [3, 0] });
  assert.deepEqual(Object.keys(clean).sort(), ['a', 'e']);
  assert.deepEqual(cleanReread([1, 2]), {});
  assert.deepEqual(dueRereads({ a: [5, 1], b: [3, 0], c: [9, 0] }, 6), ['b', 'a']);
  const many = Object.fromEntries(Array.from({ length: 12 }, (_, k) => [`n${k}`, [k, 0]]));
  assert.equal(dueRereads(many, 100).length, 8);
});

test('the day\'s random source is the fixed generator', () => {
  const r = dayRandom(20000);
  const seed0 = 20000 * 9301 + 49297;
  const s1 = (seed0 * 9301 + 49297) % 233280;
  assert.equal(r(), s1 / 233280);
  assert.equal(r(), ((s1 * 9301 + 49297) % 233280) / 233280);
  assert.deepEqual([dayRandom(5)(), dayRandom(5)()], [dayRandom(5)(), dayRandom(5)()]);
});

// --- topics ----------------------------------------------------------------------------------

function clique(names, g, l, offset) {
  const links = [];
  for (let a = 0; a < names.length; a++)
    for (let b = a + 1; b < names.length; b++) links.push([offset + a, offset + b]);
  return { notes: names.map((n) => [n, g, l]), links };
}

test('topics: two tight groups, names from the best note, hubs and guides never carry labels', () => {
  const a = clique(['AP Biology U3 Cells', 'Mitosis', 'Meiosis', 'Chromosomes'], 0, 'Concepts', 0);
  const b = clique(['French Revolution', 'Napoleon', 'Estates', 'Bastille', 'Terror'], 1, 'Concepts', 4);
  const notes = [
    ...a.notes, ...b.notes, ['Big Hub', 0, 'Hubs'], ['Key ideas of everything', 0, 'Concepts'], ['Pair A', 1, 'Life'],
    ['Pair B', 1, 'Life']
  ];
  // The hub and the guide link both groups: without the counting rule they would merge them.
  const links = [...a.links, ...b.links, ...[0, 1, 2, 3, 4, 5, 6, 7, 8].flatMap((j) => [[9, j], [10, j]]), [11, 12]];
  const g = graph(notes, links);
  const r = findTopics(g);
  const t = (i) => r.topic[i];
  assert.equal(r.names.length, 2);
  assert.ok([4, 5, 6, 7, 8].every((i) => t(i) === 0), 'the larger group is topic 0');
  assert.ok([0, 1, 2, 3].every((i) => t(i) === 1));
  assert.equal(t(11), -1, 'a pair is too small for a topic');
  // All members tie on links inside; "AP Biology U3 Cells" comes first and loses group and unit.
  assert.equal(r.names[1], 'Cells');
  assert.equal(r.names[0], 'French Revolution');
  assert.ok(r.rounds <= 16);
});

test('topics: a vault without links has none; dead notes stay out; sliced runs agree', async () => {
  const g = graph([['A', 0, 'Concepts'], ['B', 0, 'Concepts'], ['C', 0, 'Concepts']]);
  const r = findTopics(g);
  assert.deepEqual(r.names, []);
  assert.ok([...r.topic].every((x) => x === -1));
  assert.equal(EVERYTHING_ELSE, 'Everything else');

  // A ring of 3,000 notes in 10 tight clusters, run in slices: the same as in one go.
  const notes = [], links = [];
  for (let c = 0; c < 10; c++)
    for (let k = 0; k < 300; k++) {
      const i = c * 300 + k;
      notes.push([`n${i}`, c % 2, 'Concepts', i === 5 ? { x: 1 } : {}]);
      for (let d = 1; d <= 3; d++) links.push([i, c * 300 + ((k + d) % 300)]);
    }
  const big = graph(notes, links);
  const whole = findTopics(big);
  let yields = 0;
  const sliced = await new Slicer({ ms: 0, yieldTask: async () => yields++ }).run(topicSteps(big));
  assert.deepEqual([...sliced.topic], [...whole.topic]);
  assert.ok(yields > 16, `yielded ${yields} times`);
  assert.equal(whole.topic[5], -1);
  assert.equal(whole.names.length, 7);
});
