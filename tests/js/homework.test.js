import {test} from 'node:test';
import assert from 'node:assert/strict';
import {classify, keyWords, stemWord, searchWords} from '../../engine/page/src/homework/kinds.js';
import {splitParts} from '../../engine/page/src/homework/parts.js';
import {hwMath, readsAsMath, stretches} from '../../engine/page/src/homework/math.js';
import {checkDraft, askedTerm, comparedThings, numbersIn, copiedRun} from '../../engine/page/src/homework/checks.js';
import {passagesOf, rankPassages, hwNotes, NOTHING_FOUND, NOTHING_CLOSE} from '../../engine/page/src/homework/passages.js';
import {assignments, assignmentInfo} from '../../engine/page/src/homework/context.js';
import {readHw, remember} from '../../engine/page/src/homework/state.js';

const text = (row) => row.map((p) => (typeof p === 'string' ? p : p.b)).join('');
const kindOf = (q) => classify(q, { readsAsMath: readsAsMath(q) }).kind;

test('questions are classified by their words, the math reader first', () => {
  const cases = [
    ['', 'explain'], ['Compare mitosis and meiosis.', 'compare'], ['Solve 3x + 5 = 20', 'math'],
    ['x^2 - 5x + 6 = 0', 'math'], // no math word: the solver reads it
    ['What is osmosis?', 'define'], ['Define photosynthesis and give an example.', 'define'],
    ['Explain why the Roman Empire fell.', 'explain'],
    ['What were the effects of the printing press? How did it impact literacy?', 'cause'],
    ['Analyze the author\'s point of view and intended audience in Document 3.', 'source'],
    ['To what extent did the Silk Road change Eurasia? Support your position.', 'argue'],
    ['Identify three causes of World War I.', 'cause'], // cause outscores list (tie broken by order)
    ['List the organelles of a plant cell.', 'list'],
    ['Write a hypothesis for the experiment and name the independent variable.', 'lab'],
    // a year range in a history question is not math
    ['Evaluate the extent to which trade changed societies between 1450-1750.', 'argue'],
    ['Describe the water cycle.', 'explain'], ['Tell me about frogs', 'explain'], // nothing matches
  ];
  for (const [q, want] of cases) assert.equal(kindOf(q), want, q);
});

test('key words drop stop words and share stems', () => {
  assert.deepEqual(keyWords('Explain the causes of the French Revolution'), ['caus', 'french', 'revolution']);
  assert.deepEqual(keyWords("Describe the cell's membrane"), ['cell', 'membrane']);
  const cases = [
    ['migrations', 'migr'], ['running', 'runn'], ['cells', 'cell'], ['boxes', 'box'], ['slowly', 'slow'], ['cat', 'cat']
  ];
  for (const [w, s] of cases) assert.equal(stemWord(w), s, w);
  assert.deepEqual(
      searchWords('Explain how photosynthesis stores energy in glucose molecules'),
      ['photosynthesis', 'molecules', 'glucose', 'stores']);
});

test('parts: labelled lines, inline letters, else two questions or more', () => {
  const cases = [
    [
      'Read the passage.\na) Identify the claim.\nb) Explain the evidence\n   with two details.\nc) Evaluate it.',
      [['a', 'Identify the claim.'], ['b', 'Explain the evidence with two details.'], ['c', 'Evaluate it.']]
    ],
    ['1. Define osmosis.\n2. Give an example.', [['1', 'Define osmosis.'], ['2', 'Give an example.']]],
    [
      '(i) Name it.\n(ii) Explain it.\n(iii) Compare it.',
      [['i', 'Name it.'], ['ii', 'Explain it.'], ['iii', 'Compare it.']]
    ],
    ['Answer: (a) name the cause (b) explain the effect', [['a', 'name the cause'], ['b', 'explain the effect']]],
    ['What is a cell? Why do cells divide?', [['1', 'What is a cell?'], ['2', 'Why do cells divide?']]],
    ['Explain osmosis.', []],
    ['a) only one part', []],
  ];
  for (const [q, want] of cases) assert.deepEqual(splitParts(q).map((p) => [p.label, p.text]), want, q);
  const many = Array.from({ length: 12 }, (_, k) => `${k + 1}. Question number ${k + 1}`).join('\n');
  assert.equal(splitParts(many).length, 8, 'at most 8 parts');
  assert.deepEqual(splitParts('a) Define osmosis\nb) Give diffusion')[0].kw, ['osmosi']);
});

test('math steps: percents, changes, points, equations, systems and expressions', () => {
  const cases = [
    ['Solve 3x + 5 = 20', 'x = 5', ['Subtract 5 from both sides', 'Divide both sides by 3']],
    ['x^2 - 5x + 6 = 0', 'x = 2 or x = 3', ['Factor: (x − 2)(x − 3) = 0']],
    ['What percent of 80 is 20?', '25%', ['Divide the part by the whole: 20 ÷ 80 = 0.25']],
    ['15 is what percent of 60', '25%', []],
    ['What is 15% of 80?', '12', ['Change the percent to a decimal: 15% = 15 ÷ 100 = 0.15']],
    ['The price went from $40 to $30. Find the percent decrease from 40 to 30', '25% decrease', ['New minus old']],
    ['2x + 3y = 12 and x − y = 1', 'x = 3, y = 2', ['Subtract the second from the first']],
    ['Find the slope and the equation of the line through (1, 2) and (3, 8)', 'slope = 3, y = 3x − 1', []],
    ['Find the slope of the line through (2, 1) and (2, 7)', 'x = 2 (a vertical line)', []],
    ['Find the distance between (0, 0) and (2, 2)', 'distance = 2√2 ≈ 2.8284', []],
    ['Find the midpoint of (1, 1) and (4, 5)', 'midpoint = (5/2, 3)', []],
    ['Calculate 3 + 4 * 2', '11', []],
    ['Simplify (x+1)(x+2)', '(x + 2)(x + 1)', ['Expand and collect like terms: x² + 3x + 2']],
    ['Solve x^2 + 1 = 0', 'no real solutions', []],
    ['Solve 2x + 3 = 2x + 3', 'every number works', []],
    ['Solve 2x + 3 = 2x + 4', 'no solution', []],
    ['Solve 2x = 7', 'x = 7/2 ≈ 3.5', []],
  ];
  for (const [q, answer, steps] of cases) {
    const r = hwMath(q);
    assert.ok(r && !r.error, q);
    assert.equal(r.answer, answer, q);
    const all = r.steps.map(text).join('\n');
    for (const s of steps) assert.ok(all.includes(s), `${q}: "${s}" in\n${all}`);
  }
  assert.deepEqual(hwMath('Solve 3x + 5 = 20').check.map(text), ['Check x = 5: left side 20, right side 20 ✓']);
  assert.equal(hwMath('Solve 3x + 5 = 20').graph, '(3x + 5) - (20)');
});

test('math: no math, unreadable math and hostile input', () => {
  for (const q
           of ['Compare mitosis and meiosis.', 'Explain the causes of change from 1450-1750.', '', 'Tell me a story'])
    assert.equal(hwMath(q), null, q);
  const bad = hwMath('Solve 2x + = 5');
  assert.equal(text(bad.error), 'I couldn\'t read the math: Check the formula. Try writing it like 3x + 5 = 20.');
  const deep = hwMath(`Solve ${'('.repeat(1500)}x${')'.repeat(1500)} = 2`);
  assert.ok(deep.error, 'deep nesting is a message, not a crash');
  const huge = hwMath(`Calculate ${'9'.repeat(400)} * 10`);
  assert.ok(huge.error, 'a number too big to work with is a message');
  assert.equal(hwMath('Solve x + y = 3').error[0], 'I couldn\'t read the math: ');
  assert.deepEqual(stretches('Solve 3x + 5 = 20. Then graph it'), ['3x + 5 = 20']);
  assert.deepEqual(stretches('Find sin(x) = 0.5 between 0 and 2'), ['sin(x) = 0.5', '0', '2']);
});

const sentence = (n) => Array.from({ length: n }, (_, k) => `word${k}`).join(' ');

test('draft checks by kind', () => {
  const compare = 'Compare mitosis and meiosis.';
  const noMeiosis = checkDraft(
      'Mitosis makes two identical cells, while the other process makes four different cells. Both start with one cell. ' +
          'Mitosis is used for growth and repair because the body needs copies. Mitosis keeps the chromosome number the same so the cells can do the same job.',
      { kind: 'compare', question: compare });
  const both = noMeiosis.checks.find((c) => c.id === 'both');
  assert.equal(both.ok, false);
  assert.match(both.text, /^Talks about both: meiosis isn't mentioned yet\.$/);
  const withMeiosis = checkDraft(
      'Mitosis makes two identical cells, while meiosis makes four different cells. Both start with one cell. Mitosis is ' +
          'used for growth and repair, but meiosis makes sex cells for reproduction. Meiosis halves the chromosome number so fertilisation restores it. ' +
          'Overall, the most important difference is that meiosis shuffles genes and creates variety in every new generation of plants and animals alike.',
      { kind: 'compare', question: compare });
  assert.deepEqual(withMeiosis.checks.filter((c) => !c.ok).map((c) => c.id), []);
  assert.equal(withMeiosis.header, `${withMeiosis.total} of ${withMeiosis.total} checks look good. Nice work.`);
  assert.equal(withMeiosis.earns, true);

  const cases = [
    // [kind, question, draft, check id, ok]
    ['explain', 'Explain osmosis.', 'Water moves across the membrane because of solute.', 'reason', true],
    ['explain', 'Explain osmosis.', 'Water moves across the membrane.', 'reason', false],
    ['cause', 'Why did Rome fall?', 'Rome fell. The effect was chaos because of debt.', 'cause', true],
    ['define', 'Define osmosis.', 'Osmosis is water moving across a membrane, for example in roots.', 'term', true],
    ['define', 'Define osmosis.', 'It is water moving across a membrane, for example in roots.', 'term', false],
    ['define', 'Define osmosis.', 'Osmosis is water moving across a membrane.', 'example', false],
    [
      'argue', 'Argue whether trade helped.',
      `${sentence(5)}. Trade mainly helped because merchants spread new crops widely.`, 'thesis', true
    ],
    ['argue', 'Argue whether trade helped.', 'Trade. It was there.', 'thesis', false],
    ['argue', 'x', 'Some might argue it hurt, but the evidence shows otherwise.', 'other', true],
    [
      'source', 'Analyze doc 1', 'During the war the audience was soldiers and the purpose was to persuade.',
      'sourcing', true
    ],
    ['source', 'Analyze doc 1', 'The purpose was to persuade.', 'sourcing', false],
    [
      'lab', 'Design a lab',
      'If light increases then growth increases. The independent variable is light. The data supported it.',
      'hypothesis', true
    ],
    ['lab', 'Design a lab', 'Light matters.', 'variables', false],
    ['list', 'List three causes of WWI.', 'alliances\nmilitarism\nnationalism', 'count', true],
    ['list', 'List three causes of WWI.', 'alliances\nmilitarism', 'count', false],
    ['explain', 'Explain.', `${sentence(45)}.`, 'long', false],
    ['explain', 'Explain.', 'The the cell grew.', 'repeat', false],
    ['explain', 'Explain.', 'He said that that was fine.', 'repeat', true],
    ['explain', 'Explain.', 'the cell grew and i saw it', 'mechanics', false],
    ['explain', 'Explain.', 'The cell grew and I saw it.', 'mechanics', true],
  ];
  for (const [kind, question, draft, id, ok] of cases) {
    const c = checkDraft(draft, { kind, question }).checks.find((x) => x.id === id);
    assert.ok(c, `${kind} ${id} present`);
    assert.equal(c.ok, ok, `${kind} ${id}: ${draft}`);
  }
});

test('draft checks: length, parts, key terms, copying and math numbers', () => {
  const short = checkDraft('Too short here.', { kind: 'argue' }).checks.find((c) => c.id === 'length');
  assert.equal(short.text, 'A bit short: 3 words. A full answer here is usually 150+.');
  assert.equal(checkDraft('x', { kind: 'math' }).checks.some((c) => c.id === 'length'), false);

  const parts = splitParts('a) Define osmosis\nb) Explain diffusion gradients\nc) Describe transport proteins');
  const p = checkDraft('a) Osmosis is water.\nDiffusion follows gradients.', { kind: 'explain', parts })
                .checks.find((c) => c.id === 'parts');
  assert.equal(p.text, 'Missing part c');
  const p2 = checkDraft('Nothing here', { kind: 'explain', parts }).checks.find((c) => c.id === 'parts');
  assert.equal(p2.text, 'Missing parts a, b, c');

  const terms = ['Osmosis', 'Active transport', 'Diffusion', 'Turgor'];
  const t =
      checkDraft('Osmosis and diffusion move things.', { kind: 'explain', terms }).checks.find((c) => c.id === 'terms');
  assert.equal(t.ok, false);
  assert.equal(t.text, 'Use more of your notes\' key terms. Not used yet: Active transport, Turgor');
  const t2 = checkDraft('Osmosis, diffusion and active transport.', { kind: 'explain', terms })
                 .checks.find((c) => c.id === 'terms');
  assert.equal(t2.ok, true);

  const passage = 'Osmosis is the movement of water across a semi permeable membrane toward the side with more solute';
  const copied = checkDraft(`I think that ${passage.toLowerCase()} happens.`, { kind: 'explain', passages: [passage] })
                     .checks.find((c) => c.id === 'own');
  assert.equal(copied.text, 'Part of this is word-for-word from your notes. Put it in your own words.');
  assert.equal(copiedRun('Osmosis is the movement of water across a membrane', [passage]), 0);

  const values = hwMath('Solve 2x = 7').values;
  const right = checkDraft('2x = 7\nx = 7/2', { kind: 'math', values }).checks.find((c) => c.id === 'numbers');
  assert.equal(right.ok, true);
  const wrong = checkDraft('2x = 7\nx = 3', { kind: 'math', values }).checks.find((c) => c.id === 'numbers');
  assert.equal(wrong.ok, false);
  assert.deepEqual(numbersIn('x = -3.5, y = 1,200 and 5/2'), [-3.5, 1200, 2.5]);
  assert.equal(checkDraft('Short but good.', { kind: 'define' }).earns, false);
});

test('what a question names: the term asked about and the things compared', () => {
  const terms = [
    ['Define osmosis.', 'osmosis'], ['What is a mitochondrion?', 'mitochondrion'],
    ['What does "feudalism" mean?', 'feudalism'], ['Explain it.', '']
  ];
  for (const [q, want] of terms) assert.equal(askedTerm(q), want, q);
  const pairs = [
    ['Compare mitosis and meiosis.', ['mitosis', 'meiosis']],
    ['Compare and contrast the Aztec with the Inca.', ['Aztec', 'Inca']],
    ['Plant cells vs animal cells', ['Plant cells', 'animal cells']], ['Explain it.', null]
  ];
  for (const [q, want] of pairs) assert.deepEqual(comparedThings(q), want, q);
});

const NOTE_A = `---
unit: 3
---
# Cell transport

## Osmosis
Osmosis moves **water** across a **semi-permeable membrane** toward more solute.

- **Diffusion**: particles spreading from high to low concentration
- **Active transport**: moving molecules against the gradient using ATP

\`\`\`
osmosis inside code is ignored entirely here
\`\`\`
<!-- osmosis in a comment is ignored too, whatever it says -->
`;

test('passages: blocks with headings, long lists split, code and comments dropped', () => {
  const ps = passagesOf(NOTE_A, 4);
  assert.deepEqual(ps.map((p) => [p.heading, p.text]), [
    ['Osmosis', 'Osmosis moves water across a semi-permeable membrane toward more solute.'],
    [
      'Osmosis',
      'Diffusion: particles spreading from high to low concentration Active transport: moving molecules against the gradient using ATP'
    ],
  ]);
  assert.deepEqual(ps[0].bold, ['water', 'semi-permeable membrane']);
  const list = passagesOf(Array.from({ length: 6 }, (_, k) => `- item number ${k} is long enough to keep`).join('\n'));
  assert.equal(list.length, 6, 'a block of more than 4 list lines is split');
  const table = passagesOf('| Term | Meaning |\n|---|---|\n| Osmosis | water moving across a membrane |');
  assert.equal(table[0].text, 'Term · Meaning Osmosis · water moving across a membrane');
});

test('passages are ranked by rare matched words; the best class is lifted', () => {
  const mk = (src, t) => ({ src, heading: '', text: t, bold: [], kw: new Set(keyWords(t)) });
  const ps = [
    mk(0, 'Osmosis moves water across a membrane toward more solute in living cells.'),
    mk(1, 'Water is everywhere in living cells and in the ocean and the air we breathe.'),
    mk(2, 'The membrane of a cell controls what moves in and out using proteins.'),
    mk(3, 'Osmosis moves water across a membrane toward more solute in living cells.'), // same start: shown once
  ];
  const { best } = rankPassages(ps, keyWords('How does osmosis move water across a membrane?'));
  assert.deepEqual(best.map((p) => p.src), [0, 2, 1]);
  const twins = [
    mk(0, 'Osmosis moves water across a membrane in plant roots.'),
    mk(1, 'Osmosis moves water across a membrane in animal cells.')
  ];
  const cls = { 0: 'Chem', 1: 'Bio' };
  for (const want of ['Bio', 'Chem']) {
    const lifted = rankPassages(twins, keyWords('osmosis water'), { classOf: (i) => cls[i], cls: want });
    assert.equal(cls[lifted.best[0].src], want);
  }
  // Without a known class, the class of the best matches is taken and lifted.
  const guessed = rankPassages(
      [...twins, mk(2, 'Plant roots take up water by osmosis every day.')], keyWords('osmosis water plant'),
      { classOf: (i) => ({ 0: 'Bio', 1: 'Diary', 2: 'Bio' })[i] });
  assert.equal(guessed.cls, 'Bio');
});

test('hwNotes reads a bounded set of notes and finds passages and key terms', async () => {
  const texts = new Map();
  const names = new Map();
  texts.set(1, NOTE_A);
  names.set(1, 'Cell transport');
  texts.set(2, '# Homework 3\nOsmosis osmosis osmosis osmosis is here for the student already.');
  names.set(2, 'Homework 3');
  for (let i = 10; i < 200; i++) {
    texts.set(i, `Osmosis filler note ${i} says little about the topic at all, really nothing.`);
    names.set(i, `Filler ${i}`);
  }
  const read = [];
  const searched = [];
  const api = {
    name: (i) => names.get(i) || '',
    classOf: () => 0,
    text: async (i) => {
      read.push(i);
      return texts.get(i) ?? null;
    },
    search: async (w) => {
      searched.push(w);
      return [...texts.keys()].filter((i) => texts.get(i).toLowerCase().includes(w));
    },
  };
  const res =
      await hwNotes('Explain how osmosis moves water across a membrane.', { notes: [1], cls: null, main: 1 }, api);
  assert.ok(read.length <= 22, `read ${read.length} notes`);
  assert.ok(!read.includes(2), 'the helper\'s own Homework notes are skipped');
  assert.ok(searched.length <= 4);
  assert.equal(res.passages[0].src, 1);
  assert.ok(res.passages[0].parts.some((p) => p.m && p.t === 'Osmosis'));
  assert.ok(res.passages.length <= 7);
  assert.deepEqual(res.bold.slice(0, 2), ['water', 'semi-permeable membrane']);

  const none = await hwNotes('Explain quantum chromodynamics', { notes: [], cls: null }, api);
  assert.deepEqual(none.empty, { text: NOTHING_FOUND, notes: [] });
  const close = await hwNotes('Explain quantum chromodynamics', { notes: [1], cls: null }, api);
  assert.deepEqual(close.empty, { text: NOTHING_CLOSE, notes: [1] });
});

test('key terms come from the notes\' term cards that the question names', async () => {
  const api = {
    name: () => 'Notes',
    classOf: () => 0,
    text: async () => NOTE_A,
    search: async () => [],
  };
  const res = await hwNotes('How does active transport differ from diffusion?', { notes: [1], cls: null }, api);
  assert.deepEqual(res.terms.map((t) => t.term).sort(), ['Active transport', 'Diffusion']);
  assert.equal(
      res.terms.find((t) => t.term === 'Active transport').def, 'moving molecules against the gradient using ATP');
});

test('assignments: open dated items from a week ago to two weeks ahead, soonest first', () => {
  const items = [
    { d: '2026-03-20', k: 'due', t: 'Essay draft' },
    { d: '2026-03-02', k: 'due', t: 'Too old' },
    { d: '2026-03-12', k: 'task', t: 'Lab report', tm: '09:00', done: false },
    { d: '2026-03-12', k: 'task', t: 'Done already', done: true },
    { d: '2026-03-30', k: 'event', t: 'Too far' },
    { d: '2026-03-11', k: 'daily', t: 'Daily note' },
    { d: 'nonsense', k: 'due', t: 'Bad date' },
    null,
    { d: '2026-03-08', k: 'due', t: '   ' },
  ];
  assert.deepEqual(assignments(items, '2026-03-10').map((x) => x.t), ['Lab report', 'Essay draft']);
  assert.equal(
      assignments(Array.from({ length: 60 }, () => ({ d: '2026-03-10', k: 'due', t: 'x' })), '2026-03-10').length, 40);
  assert.deepEqual(assignments('not a list', '2026-03-10'), []);
  const info = assignmentInfo(
      '---\ncanvas_url: https://school.example/courses/1/assignments/2\n---\n# Lab\n**Due:** Friday\n**Points:** 10\nMeasure <b>growth</b> of beans.\n## Notes\nmine');
  assert.deepEqual(info, { desc: 'Measure growth of beans.', url: 'https://school.example/courses/1/assignments/2' });
});

test('the saved hw settings are read defensively', () => {
  const cases = [
    [null, { cur: { q: '', a: '', type: '', from: '' }, recent: [] }],
    [
      { cur: { q: 5, type: 'hack', a: 'draft' }, recent: ['a', 'a', 7, '', 'b'] },
      { cur: { q: '', a: 'draft', type: '', from: '' }, recent: ['a', 'b'] }
    ],
    [{ cur: { type: 'compare' }, recent: 'x' }, { cur: { q: '', a: '', type: 'compare', from: '' }, recent: [] }],
  ];
  for (const [v, want] of cases) assert.deepEqual(readHw(v), want);
  assert.equal(readHw({ cur: { q: 'x'.repeat(50000) } }).cur.q.length, 8000);
  let r = [];
  for (let k = 0; k < 15; k++) r = remember(r, `q${k}`);
  r = remember(r, 'q10');
  assert.deepEqual(r.slice(0, 3), ['q10', 'q14', 'q13']);
  assert.equal(r.length, 12);
});
