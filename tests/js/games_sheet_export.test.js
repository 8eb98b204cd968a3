import {test} from 'node:test';
import assert from 'node:assert/strict';
import {buildSheet, sheetMarkdown, sheetNoteText, sheetNoteTitle, factFits, SHEET_MAX, FRQ_REMINDERS} from '../../engine/page/src/games/cheats.js';
import {tabText, csvText, copiedText, deckName} from '../../engine/page/src/games/export.js';
import {fillinDraft, fillinProblem, selectionFits, addCloze, KEEP_BLANK, BOTH_SIDES} from '../../engine/page/src/games/fillin.js';
import {timeLimit, warnFrom, questionLimit, clockAt} from '../../engine/page/src/games/timed.js';

const notes = [
  {name: 'Unit 2 Cells', path: 'Bio/Unit 2 Cells',
    pairs: [{term: 'Osmosis', def: 'water moving across a membrane.'}, {term: 'Diffusion', def: 'x '.repeat(120)}],
    qa: [{q: 'Why do cells divide?', a: 'To grow and repair.'}, {q: '', a: 'orphan'}],
    facts: ['Osmosis: water moving across a membrane, read as a fact as well.',
      'The cell membrane is made of a phospholipid bilayer with proteins.', 'Click the link to see more about cells.',
      'See [[Mitosis]] for the stages of the cell cycle in detail.', 'Read https://example.org for diagrams of cells.',
      'This note covers the basics of the cell and its many parts.', 'y'.repeat(201)]},
  {name: 'Osmosis', path: 'Bio/Osmosis', pairs: [{term: 'osmosis', def: 'again, under another note'}, {term: 'Tonicity', def: 'relative solute concentration'}], qa: [], facts: []},
  {name: 'Empty', path: 'Bio/Empty', pairs: [], qa: [], facts: []},
];

test('a cheat sheet keeps each term under its first note and only fitting facts', () => {
  const sheet = buildSheet({title: 'Biology', date: '2026-05-03', notes, kind: ''});
  assert.deepEqual(sheet.sections.map((s) => s.name), ['Unit 2 Cells', 'Osmosis'], 'a note with nothing to show has no section');
  assert.deepEqual(sheet.sections[1].terms.map((t) => t.term), ['Tonicity'], 'a term repeated in two notes appears only under the first');
  assert.deepEqual(sheet.sections[0].facts, ['The cell membrane is made of a phospholipid bilayer with proteins.'],
                   'a term line read as a fact is not repeated among the facts');
  assert.ok(sheet.sections[0].terms[1].def.length <= 180 && sheet.sections[0].terms[1].def.endsWith('…'));
  assert.equal(sheet.frq, null);
  const md = sheetMarkdown(sheet);
  assert.equal(md.split('\n').slice(0, 9).join('\n'), [
    '# Biology cheat sheet',
    '_Made by Mind Atlas from your notes on 2026-05-03._',
    '',
    '## Unit 2 Cells',
    '- **Osmosis**: water moving across a membrane.',
    `- **Diffusion**: ${sheet.sections[0].terms[1].def}`,
    '- The cell membrane is made of a phospholipid bilayer with proteins.',
    '- **Q:** Why do cells divide? **A:** To grow and repair.',
    '',
  ].join('\n'));
  assert.ok(sheetNoteText(md).startsWith('_Made by Mind Atlas'), 'the saved note leaves out the first heading');
  assert.equal(sheetNoteTitle('Biology'), 'Biology Cheat Sheet');
});

test('AP courses get the free-response reminders for their kind', () => {
  const cases = [['world', 5, /Thesis/], ['bio', 6, /Identify/], ['ap', 6, /Graphs/]];
  for (const [kind, n, first] of cases) {
    const sheet = buildSheet({title: 'T', date: 'd', notes, kind});
    assert.equal(sheet.frq.length, n);
    const md = sheetMarkdown(sheet);
    assert.match(md, /## Free-response reminders\n- /);
    assert.match(md, first);
  }
  assert.equal(FRQ_REMINDERS.other.length, 6);
});

test('a long sheet is cut to 19,500 characters at a line end; the per-note limits hold', () => {
  const many = Array.from({length: 40}, (_, k) => ({name: `Note ${k}`, path: `N/${k}`,
    pairs: Array.from({length: 30}, (_, j) => ({term: `Term ${k}-${j}`, def: 'a fairly long definition of the term that fills the line well'})),
    qa: Array.from({length: 9}, (_, j) => ({q: `Question ${j}?`, a: 'answer'})),
    facts: Array.from({length: 9}, (_, j) => `Fact number ${j} is long enough to be a fact of its own here.`)}));
  const sheet = buildSheet({title: 'Big', date: 'd', notes: many});
  assert.deepEqual([sheet.sections[0].terms.length, sheet.sections[0].qa.length, sheet.sections[0].facts.length], [24, 6, 4]);
  const md = sheetMarkdown(sheet);
  assert.ok(md.length <= SHEET_MAX, `${md.length}`);
  assert.ok(md.endsWith('\n'));
  assert.ok(md.length > SHEET_MAX - 200);
});

test('facts: no links, no commands, at most 200 characters', () => {
  const cases = [
    ['Cells divide to grow and to repair damaged tissue.', true],
    ['Open the lab sheet and follow the steps carefully.', false],
    ['Tap here to start the quiz on cell parts now.', false],
    ['Opening statements come first in every debate.', true],
    ['www.example.org has more on the topic of cells.', false],
    ['As this note explains, the cell is the unit of life.', false],
    ['z'.repeat(200), true],
    ['z'.repeat(201), false],
  ];
  for (const [f, want] of cases) assert.equal(factFits(f), want, f);
});

const hostile = [
  {front: 'Osmosis, diffusion', back: 'He said "water"\nmoves', note: 'Bio/Unit 2'},
  {front: '=HYPERLINK("http://x","y")', back: '+1\tplus', note: 'Bio/U, 3'},
  {front: '-ase', back: '@sum', note: ''},
];

test('exported decks: tabs and breaks become blanks; CSV quotes everything and defuses formulas', () => {
  assert.equal(tabText(hostile), 'Osmosis, diffusion\tHe said "water" moves\n=HYPERLINK("http://x","y")\t+1 plus\n-ase\t@sum');
  assert.equal(csvText(hostile, (c) => c.note.split('/').pop()), [
    'Front,Back,Note',
    '"Osmosis, diffusion","He said ""water""\nmoves","Unit 2"',
    '"\'=HYPERLINK(""http://x"",""y"")","\'+1\tplus","U, 3"',
    '"\'-ase","\'@sum",""',
    '',
  ].join('\r\n'));
  assert.equal(copiedText(3), 'Copied 3 cards. In Quizlet use Import and choose Tab and New line.');
  const names = [[{kind: 'all'}, 'All flashcards'], [{kind: 'miss'}, 'Mistakes'], [{kind: 'group', name: 'Biology'}, 'Biology flashcards'],
    [{kind: 'kit', name: 'Cells kit'}, 'Cells kit'], [{kind: 'note', name: 'Unit 2 Cells'}, 'Unit 2 Cells']];
  for (const [scope, want] of names) assert.equal(deckName(scope), want);
});

test('a fill-in card takes the sentence around the selection', () => {
  const block = 'Cells need energy. The mitochondria make ATP for the cell! Plants also have chloroplasts';
  const at = (s) => [block.indexOf(s), block.indexOf(s) + s.length];
  const cases = [
    ['ATP', 'The mitochondria make _____ for the cell!', 'ATP'],
    ['Cells', '_____ need energy.', 'Cells'],
    ['chloroplasts', 'Plants also have _____', 'chloroplasts'],
    ['energy. The', 'Cells need _____ mitochondria make ATP for the cell!', 'energy. The'],
  ];
  for (const [sel, front, back] of cases) assert.deepEqual(fillinDraft(block, ...at(sel)), {front, back}, sel);
  const long = `${'word '.repeat(100)}KEY ${'word '.repeat(10)}.`;
  const d = fillinDraft(long, long.indexOf('KEY'), long.indexOf('KEY') + 3);
  assert.ok(d.front.length <= 400 && d.front.endsWith('…'));
});

test('fill-in selections and saving rules', () => {
  const sel = [['', false], ['   ', false], ['a', true], ['x'.repeat(70), true], ['x'.repeat(71), false]];
  for (const [s, want] of sel) assert.equal(selectionFits(s), want, `${s.length} characters`);
  const save = [['The _____ make ATP.', 'mitochondria', null], ['The mitochondria make ATP.', 'ATP', KEEP_BLANK], ['', 'ATP', BOTH_SIDES], ['The _ x', '  ', BOTH_SIDES]];
  for (const [f, b, want] of save) assert.equal(fillinProblem(f, b), want, f);
  let list = [{k: 'old', f: 'a _', b: 'b', p: 'x'}, 'junk', {k: 5}];
  list = addCloze(list, {k: 'new', f: 'c _', b: 'd', p: 'y'});
  list = addCloze(list, {k: 'old', f: 'a2 _', b: 'b2', p: 'x'});
  assert.deepEqual(list.map((c) => [c.k, c.b]), [['new', 'd'], ['old', 'b2']]);
  let big = [];
  for (let k = 0; k < 605; k++) big = addCloze(big, {k: `k${k}`, f: '_', b: 'b', p: ''});
  assert.equal(big.length, 600);
  assert.equal(big[0].k, 'k5');
});

test('timed questions get their limits and warn near the end', () => {
  const cases = [['choice', 1, 30, 6], ['tf', 1, 30, 6], ['typed', 1, 45, 9], ['cloze', 1, 45, 9], ['self', 1, 60, 10], ['frq', 3, 450, 10], ['leq', 1, 1500, 10]];
  for (const [type, parts, limit, warn] of cases) {
    assert.equal(timeLimit(type, parts), limit, type);
    assert.equal(warnFrom(limit), warn, type);
  }
});

test('each kind of Test me question gets its limit; the clock warns, then runs out', () => {
  const cases = [
    [{group: 'mcDef'}, 30], [{group: 'own'}, 30], [{group: 'tf'}, 30], [{group: 'typed'}, 45], [{group: 'cloze'}, 45],
    [{group: 'flash'}, 60], [{group: 'recall'}, 60],
    [{group: 'frq', type: 'AP-style free response', frq: [{}, {}]}, 300],
    [{group: 'frq', type: 'AP long essay (LEQ)', frq: [{}, {}, {}]}, 1500],
  ];
  for (const [q, limit] of cases) assert.equal(questionLimit(q), limit, JSON.stringify(q));
  const steps = [[0, 30, false, false], [23999, 7, false, false], [24000, 6, true, false], [29999, 1, true, false], [30000, 0, true, true], [45000, 0, true, true]];
  for (const [ms, left, warn, out] of steps) {
    const c = clockAt(30, ms);
    assert.deepEqual([c.left, c.warn, c.out], [left, warn, out], `${ms} ms`);
  }
});
