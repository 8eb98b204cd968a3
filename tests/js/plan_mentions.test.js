// Unlinked mentions: the whole-word rule, which notes are listed from the server's substring
// search and from the saved page's own texts, the highlight and the request for Claude.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Graph, DEFAULT_LAYERS} from '../../engine/page/src/graph.js';
import {mentionable, mentionPattern, findMention, highlightParts, mentionsFromSearch, mentionsInTexts, mentionSteps, snippetAt, copyRequest, MENTIONS_MAX, TEXT_READS_MAX} from '../../engine/page/src/plan/mentions.js';

const GROUPS = [{ name: 'AP Biology' }, { name: 'Diary' }];

function graph(names, links = []) {
  return new Graph({
    groups: GROUPS,
    layers: [...DEFAULT_LAYERS],
    nodes: names.map((n) => (Array.isArray(n) ? { n: n[0], g: n[1], l: n[2], p: `x/${n[0]}` } :
                                                { n, g: 0, l: 0, p: `Biology/${n}` })),
    links,
  });
}

test('a name is found only as whole words, in any case, across blanks', () => {
  const cases = [
    // [name, text, found]
    ['Osmosis', 'Water moves by osmosis here.', true],
    ['Osmosis', 'OSMOSIS.', true],
    ['Osmosis', 'reverse-osmosis plants', true], // a hyphen is not part of a word
    ['Osmosis', "Osmosis's rate", true],
    ['Osmosis', 'Osmosisx', false],
    ['Osmosis', 'hyperosmosis', false],
    ['Osmosis', 'osmosis2', false],
    ['Cell Cycle', 'the cell\n  cycle turns', true],
    ['Cell Cycle', 'the cell cycles', false],
    ['Cell Cycle', 'cellcycle', false],
    ['C++ Basics', 'I read c++ basics today', true],
    ['C++ Basics', 'c+ basics', false], // "+" is literal, not a pattern
    ['C++', 'C++11 is a version', true], // an end that is punctuation needs no boundary
    ['Mitosis (Part 2)', 'see mitosis (part 2) again', true],
    ['Mitosis (Part 2)', 'see mitosis part 2 again', false],
    ['What is DNA?', 'Question: what is DNA? Yes', true],
    ['Ça va', 'on dit ça va', true],
    ['Ça va', 'on dit xça va', false], // letters outside ASCII are word letters too
    ['Straße', 'die STRASSE', false], // no case folding that changes length
    ['Photosynthesis', 'photosynthesis', true],
  ];
  for (const [name, text, want] of cases)
    assert.equal(!!findMention(mentionPattern(name), text), want, `${name} in ${JSON.stringify(text)}`);
  assert.equal(mentionPattern('   '), null);
  assert.equal(findMention(null, 'text'), null);
  assert.equal(findMention(mentionPattern('Osmosis'), null), null);
});

test('short names, dates, lists, calendars and diary notes are never looked for', () => {
  const g = graph(['Osmosis', 'DNA', '2026-03-08', 'Canvas Tasks', 'Biology calendar', ['Monday log', 1, 6], 'Cell ', 'Ökologie']);
  const cases = [[0, true], [1, false], [2, false], [3, false], [4, false], [5, false], [6, true], [7, true], [99, false]];
  for (const [i, want] of cases) assert.equal(mentionable(g, i), want, `note ${i}`);
  g.dead[0] = 1;
  assert.equal(mentionable(g, 0), false, 'a removed note');
});

test('search results: other live unlinked notes with a whole-word mention, at most 12', async () => {
  // 0 Osmosis (selected), 1 linked to it, 2 a plain mention, 3 only "hyperosmosis", 4 a
  // calendar, 5 diary, 6 removed, 7 mentions it twice (the snippet shows a part-word hit).
  const g = graph(['Osmosis', 'Membranes', 'Diffusion', 'Salt', 'Biology calendar', ['2026 log', 1, 6], 'Gone', 'Water'],
                  [[0, 1]]);
  g.dead[6] = 1;
  const results = [
    { i: 0, s: 'Osmosis is…', n: 4 },
    { i: 1, s: '…see osmosis…', n: 1 },
    { i: 2, s: '…unlike osmosis, diffusion…', n: 1 },
    { i: 3, s: '…hyperosmosis…', n: 1 },
    { i: 4, s: '…osmosis lab…', n: 1 },
    { i: 5, s: '…osmosis…', n: 1 },
    { i: 6, s: '…osmosis…', n: 1 },
    { i: 7, s: '…hyperosmosis…', n: 2 },
    { i: 'x', s: 'osmosis' },
    null,
  ];
  const texts = { 7: 'Hyperosmosis first.\n\nThen plain   osmosis in water.' };
  const read = [];
  const got = await mentionsFromSearch(g, 0, results, { textOf: async (j) => (read.push(j), texts[j] ?? null) });
  assert.deepEqual(got.map((x) => x.i), [2, 7]);
  assert.deepEqual(read, [7], 'only a note with more than one hit is read again');
  assert.match(got[1].s, /Then plain osmosis in water\./);
  assert.ok(!got[1].s.startsWith('…'), 'a mention near the start has no leading ellipsis');

  // Without a reader, or a reader that fails, the snippet alone decides.
  assert.deepEqual((await mentionsFromSearch(g, 0, results)).map((x) => x.i), [2]);
  const failing = await mentionsFromSearch(g, 0, results, { textOf: async () => { throw new Error('gone'); } });
  assert.deepEqual(failing.map((x) => x.i), [2]);

  // A note too short to look for gives nothing, whatever the server found.
  const h = graph(['DNA', 'Genes']);
  assert.deepEqual(await mentionsFromSearch(h, 0, [{ i: 1, s: 'dna', n: 1 }]), []);
});

test('search results: the list stops at 12 and full texts are read a bounded number of times', async () => {
  const names = ['Osmosis'];
  for (let k = 1; k <= 40; k++) names.push(`Note ${k}`);
  const g = graph(names);
  const plain = names.slice(1).map((_, k) => ({ i: k + 1, s: 'osmosis', n: 1 }));
  assert.equal((await mentionsFromSearch(g, 0, plain)).length, MENTIONS_MAX);

  let reads = 0;
  const partial = names.slice(1).map((_, k) => ({ i: k + 1, s: 'osmosisx', n: 3 }));
  const none = await mentionsFromSearch(g, 0, partial, { textOf: async () => (reads++, 'osmosisx only') });
  assert.deepEqual(none, []);
  assert.equal(reads, TEXT_READS_MAX);
});

test('saved page: the embedded texts are scanned with the same rule', () => {
  const g = graph(['Cell Cycle', 'Mitosis', 'Cycles', ['Diary day', 1, 6], 'Linked'], [[4, 0]]);
  const texts = {
    0: 'The cell cycle itself.',
    1: 'Mitosis ends the CELL CYCLE.',
    2: 'Cell cycles are many.',
    3: 'cell cycle in my diary',
    4: 'links back: cell cycle',
    9: 'cell cycle of a note the graph lacks',
    bad: 'cell cycle',
  };
  const got = mentionsInTexts(g, 0, texts);
  assert.deepEqual(got.map((x) => x.i), [1]);
  assert.equal(got[0].s, 'Mitosis ends the CELL CYCLE.');
  assert.deepEqual(mentionsInTexts(g, 0, null), []);
  const many = {};
  const names = ['Cell Cycle'];
  for (let k = 1; k <= 30; k++) {
    names.push(`N${k}`);
    many[k] = 'cell cycle';
  }
  assert.equal(mentionsInTexts(graph(names), 0, many).length, MENTIONS_MAX);

  // In slices: the scan hands back between steps and gives up once the selection moved on.
  const none = {};
  for (let k = 1; k <= 30; k++) none[k] = 'nothing here';
  let steps = 0;
  let wanted = true;
  const gen = mentionSteps(graph(names), 0, none, () => wanted);
  for (let r = gen.next(); !r.done; r = gen.next()) {
    steps++;
    wanted = false;
  }
  assert.equal(steps, 1, 'stopped at the first step after the selection changed');
  const whole = mentionSteps(graph(names), 0, many);
  let r = whole.next();
  while (!r.done) r = whole.next();
  assert.equal(r.value.length, MENTIONS_MAX);
});

test('snippets and highlights', () => {
  const long = `${'a'.repeat(100)} Osmosis ${'b'.repeat(100)}`;
  const at = long.indexOf('Osmosis');
  const s = snippetAt(long, at, 7);
  assert.ok(s.startsWith('…') && s.endsWith('…') && s.includes('Osmosis'));
  const re = mentionPattern('Osmosis');
  assert.deepEqual(highlightParts('…osmosis and hyperosmosis, then OSMOSIS', re), [
    { t: '…', hit: false },
    { t: 'osmosis', hit: true },
    { t: ' and hyperosmosis, then ', hit: false },
    { t: 'OSMOSIS', hit: true },
  ]);
  assert.deepEqual(highlightParts('nothing here', re), [{ t: 'nothing here', hit: false }]);
  assert.deepEqual(highlightParts('', re), []);
});

test('the request for Claude names the note and every mentioning note', () => {
  assert.equal(copyRequest('Osmosis', ['Diffusion', 'Water']),
               'In my vault, add [[Osmosis]] links in these notes where they mention it, following CLAUDE.md ' +
                   '(plan first): Diffusion; Water.');
});
