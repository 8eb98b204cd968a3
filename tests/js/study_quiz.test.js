import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Graph} from '../../engine/page/src/graph.js';
import {seededRandom} from '../../engine/page/src/hash.js';
import {qzScope, qzCollect, buildQuiz, foundLine, scoreQuiz, closingLine, recordResults, mistakeOf, settleQuiz, courseKind, mask, plain, TYPE_LABEL} from '../../engine/page/src/study/quiz.js';
import {cardScopeIds, buildCards, DeckCache, isStudyNote, classChips, progressLine, setupLine, DECK_MAX} from '../../engine/page/src/study/deck.js';
import {cardKey} from '../../engine/page/src/study/keys.js';
import {L} from './layers.js';

// Layers: 0 Concepts, 1 Hubs, 2 Units, 3 Canvas, 4 Tasks & news, 5 Life, 6 Diary, 7 Other.
function graph(notes, links) {
  return new Graph({
    groups: [{ name: 'AP Bio' }, { name: 'History' }, { name: 'Diary' }],
    nodes: notes.map(([n, g, l, x]) => ({ n, g, l: L[l], p: `${['Bio', 'Hist', 'Diary'][g]}/${n}`, x: x ? 1 : 0 })),
    links,
  });
}

const G = graph(
    [
      ['Cells', 0, 'Units'], // 0
      ['Osmosis', 0, 'Concepts'], // 1
      ['Membranes', 0, 'Concepts'], // 2
      ['Cells quiz', 1, 'Other'], // 3: another group, but a quiz note
      ['2025-05-01', 2, 'Diary'], // 4
      ['Bio calendar', 0, 'Canvas'], // 5
      ['Lab tasks', 0, 'Tasks'], // 6
      ['Energy', 0, 'Units'], // 7
      ['Old note', 0, 'Concepts', true], // 8: dead
      ['Photosynthesis', 0, 'Hubs'], // 9
      ['Napoleon', 1, 'Hubs'], // 10: other group, not Concepts, not a quiz note
      ['Bio Canvas page', 0, 'Canvas'], // 11
      ['Reminders', 0, 'Units'], // 12
    ],
    [[0, 1], [0, 2], [0, 3], [0, 4], [0, 5], [0, 6], [0, 10], [1, 2], [2, 3], [9, 7], [1, 9]]);

test('what Test me draws on, per scope', () => {
  const cases = [
    ['note', 0, [0, 3]], // the note, then the quiz note linked to it
    ['linked', 0, [0, 3, 1, 2]], // fewest links first; diary, calendar, tasks and another group's hub never join
    ['class', 1, [1, 0, 7, 12, 2, 9, 11, 3]], // Units, Concepts, Hubs, Canvas order; quiz note linked
    ['linked', 8, []], // a dead note
  ];
  for (const [kind, sel, want] of cases) assert.deepEqual(qzScope(G, sel, kind), want, `${kind} ${sel}`);
  assert.deepEqual(qzScope(G, -1, 'kit', { kit: [9, 4, 8, 7] }), [9, 7]);
});

test('the linked scope takes at most 14 neighbours, fewest links first', () => {
  const notes = [['Hub', 0, 'Hubs']];
  const links = [];
  for (let k = 1; k <= 20; k++) {
    notes.push([`C${k}`, 0, 'Concepts']);
    links.push([0, k]);
  }
  for (let k = 1; k <= 6; k++) links.push([k, k + 6]); // notes 1-12 get a second link
  const g = graph(notes, links);
  const ids = qzScope(g, 0, 'linked');
  assert.equal(ids.length, 15);
  assert.deepEqual(ids.slice(1, 9), [13, 14, 15, 16, 17, 18, 19, 20]);
});

const TEXTS = {
  0: `# Cells\n## Key ideas\n- Osmosis: water moving across a membrane toward more solute\n- Diffusion (passive): particles spreading from high to low concentration\n- Active transport (pump): moving molecules against the gradient with ATP\n- Endocytosis (vesicle): the cell taking material in by folding its membrane\n\nThe sodium-potassium pump moves three sodium ions out of the cell. Osmosis needs no energy from the cell at all.\n\n> [!question] Why do cells stay small?\n> Surface area to volume ratio limits exchange.`,
  1: '- Tonicity: how a solution changes the volume of a cell',
  2: '| Term | Meaning |\n|---|---|\n| Phospholipid | a lipid with a polar head and two tails |\n| Osmosis | a duplicate term, the first one wins |',
  3: '## Multiple choice\n1. Which moves water?\n- [x] Osmosis\n- [ ] Glycolysis\nwhy: water follows solute\n## FRQ\n### FRQ 1 (2 points)\n(a) Describe osmosis.\n- water moves\n- toward solute',
};
const getText = async (i) => (i in TEXTS ? TEXTS[i] : null);

test('collecting a quiz: unique terms, a borrowed pool, units and the course', async () => {
  const col = await qzCollect(G, [0, 1, 2, 3], 0, getText);
  assert.deepEqual(
      col.pairs.map((p) => p.term),
      ['Osmosis', 'Diffusion', 'Active transport', 'Endocytosis', 'Tonicity', 'Phospholipid']);
  assert.equal(col.pairs[0].src, 0);
  assert.equal(col.qa.length, 1);
  assert.equal(col.mcq.length, 1);
  assert.equal(col.frq.length, 1);
  assert.equal(col.course, 'bio');
  assert.equal(
      foundLine(col), 'Found 6 terms, 1 self-check question, 1 quiz question from a quiz note, 1 FRQ in 4 notes.');
  // Fewer than 6 pairs: up to 8 more class notes lend theirs to the pool.
  const texts = {
    ...TEXTS,
    7: '- Glycolysis: splitting glucose into pyruvate',
    9: '- Chlorophyll: the green pigment that absorbs light'
  };
  const small = await qzCollect(G, [1], 1, async (i) => texts[i] ?? null);
  assert.deepEqual(small.pairs.map((p) => p.term), ['Tonicity']);
  assert.deepEqual(small.pool.map((p) => p.term).sort(), [
    'Active transport', 'Chlorophyll', 'Diffusion', 'Endocytosis', 'Glycolysis', 'Osmosis', 'Phospholipid', 'Tonicity'
  ]);
  const none = await qzCollect(G, [9], 9, async () => '# Just a heading');
  assert.equal(foundLine(none), null);
});

test('units come from front matter, unit note names, or the selected note', async () => {
  const g = graph(
      [
        ['Unit 4 Energy', 0, 'Units'], ['U7 Evolution', 0, 'Units'], ['Notes', 0, 'Concepts'],
        ['Unit 2 cells', 0, 'Concepts']
      ],
      []);
  const text = { 0: 'x', 1: 'x', 2: '---\nunit: 5\n---\nx', 3: 'x' };
  const get = async (i) => text[i];
  assert.deepEqual((await qzCollect(g, [0, 1], 0, get)).units, [4, 7]);
  assert.deepEqual((await qzCollect(g, [2, 0], 2, get)).units, [4, 5]);
  assert.deepEqual((await qzCollect(g, [3], 3, get)).units, [2], 'from the selected note when nothing else says');
});

test('course kinds', () => {
  const cases = [
    ['AP Bio', 'Cells', 'bio'], ['Science', 'AP Biology unit 1', 'bio'], ['AP World History', 'x', 'world'],
    ['AP Chem', 'x', 'ap'], ['Chapter', 'x', null], ['MAPS', 'x', null]
  ];
  for (const [g, n, want] of cases) assert.equal(courseKind(g, n), want, `${g} ${n}`);
});

test('a built quiz mixes every kind of question and keeps each one sound', async () => {
  const col = await qzCollect(G, [0, 1, 2, 3], 0, getText);
  const qs = buildQuiz(col, 20, seededRandom(3));
  const groups = new Set(qs.map((q) => q.group));
  for (const g of ['own', 'flash', 'mcDef', 'typed', 'mcTerm', 'cloze', 'tf', 'ctx', 'recall', 'frq'])
    assert.ok(groups.has(g), g);
  assert.equal(qs.filter((q) => q.group === 'frq').length, 1, 'the quiz note\'s own free response');
  assert.equal(qs.length, 21);
  for (const q of qs) {
    assert.equal(q.type, q.group === 'frq' ? 'Free response' : TYPE_LABEL[q.group]);
    if (q.options) {
      assert.ok(q.correct >= 0 && q.correct < q.options.length, plain(q.prompt));
      assert.equal(new Set(q.options.map((o) => o.toLowerCase())).size, q.options.length, 'no option twice');
    }
    if (q.group === 'mcTerm' || q.group === 'typed')
      assert.ok(!q.detail.toLowerCase().includes(q.term.toLowerCase()), 'term masked');
    if (q.group === 'cloze') assert.ok(q.detail.includes('_____'));
  }
  const ctx = qs.find((q) => q.group === 'ctx');
  assert.ok(['passive', 'pump', 'vesicle'].includes(ctx.options[ctx.correct]));
  // The same seed makes the same quiz.
  assert.deepEqual(buildQuiz(col, 20, seededRandom(3)).map((q) => plain(q.prompt)), qs.map((q) => plain(q.prompt)));
  // The count is kept; free response only for a course and when switched on.
  assert.equal(buildQuiz(col, 5, seededRandom(1), { frq: false }).length, 5);
  assert.equal(buildQuiz({...col, course: null }, 5, seededRandom(1)).length, 5);
});

test('free response from the bank by unit, or built from three pairs', async () => {
  const col = await qzCollect(G, [0, 1, 2], 0, getText);
  const bank = (course, unit) =>
      (course === 'bio' && unit === 2 ?
           [{ title: 'Membranes', stem: 's', parts: [{ label: 'a', prompt: 'p', points: ['x'] }] }] :
           []);
  const fromBank = buildQuiz({...col, units: [2] }, 5, seededRandom(2), { bank }).filter((q) => q.group === 'frq');
  assert.deepEqual(fromBank.map((q) => [q.type, plain(q.prompt)]), [['AP-style free response', 'Membranes']]);
  const built = buildQuiz({...col, units: [] }, 5, seededRandom(2), { bank }).filter((q) => q.group === 'frq');
  assert.equal(built.length, 1);
  assert.equal(built[0].type, 'Free response from your notes');
  assert.equal(built[0].detail, 'Answer these about Cells.');
  assert.deepEqual(built[0].frq.map((p) => p.points.length), [1, 2, 2]);
});

test('masking a term in its definition', () => {
  const cases = [
    ['Osmosis moves water; osmosis is passive', 'Osmosis', '_____ moves water; _____ is passive'],
    ['a cellular cell', 'cell', 'a cellular _____'], ['DNA (C++) test', 'C++', 'DNA (_____) test']
  ];
  for (const [t, term, want] of cases) assert.equal(mask(t, term), want);
});

test('scoring: points, percentage, notes and the closing line', () => {
  const qs = [
    { group: 'mcDef', src: 0 },
    { group: 'typed', src: 0 },
    { group: 'flash', src: 1 },
    { group: 'tf', src: 1 },
    { group: 'frq', src: 1, frq: [{ points: ['a', 'b'] }, { points: ['c'] }] },
    { group: 'cloze', src: 0 },
  ];
  const res = [{ ok: true }, { ok: false, half: true }, { self: 0.5 }, { skipped: true }, { ticks: 2 }, { ok: false }];
  const s = scoreQuiz(qs, res);
  assert.equal(s.points, 1 + 0.5 + 0.5 + 0 + 2 + 0);
  assert.equal(s.possible, 1 + 1 + 1 + 1 + 3 + 1);
  assert.equal(s.pct, Math.round((4 / 8) * 100));
  assert.deepEqual(Object.fromEntries(s.byNote), { 0: { r: 1.5, t: 3 }, 1: { r: 2.5, t: 5 } });
  assert.equal(
      scoreQuiz([{ group: 'frq', src: 0, frq: [{ points: ['a'] }] }], [{ skipped: true }]).possible, 0,
      'a skipped free response is 0 of 0');
  const lines = [
    [100, 'Excellent. You know this.'], [90, 'Excellent. You know this.'],
    [89, 'Nice work. Review the few you missed.'], [75, 'Nice work. Review the few you missed.'],
    [74, 'Getting there. Go over the ones below and try again.'],
    [50, 'Getting there. Go over the ones below and try again.'],
    [49, 'This one needs more review. Start with the missed questions.']
  ];
  for (const [p, want] of lines) assert.equal(closingLine(p), want);
});

test('results replace each note\'s entry and count up; 80 % and more fire', () => {
  const quiz = { 'Bio/Cells': { r: 1, t: 4, at: 5, n: 2 } };
  const strong = recordResults(quiz, G, new Map([[0, { r: 4, t: 5 }], [1, { r: 1, t: 5 }], [2, { r: 0, t: 0 }]]), 1000);
  assert.deepEqual(quiz['Bio/Cells'], { r: 4, t: 5, at: 1000, n: 3 });
  assert.deepEqual(quiz['Bio/Osmosis'], { r: 1, t: 5, at: 1000, n: 1 });
  assert.ok(!('Bio/Membranes' in quiz));
  assert.deepEqual(strong, [0]);
});

test('a missed question becomes a Mistakes card', () => {
  const mc = mistakeOf({
    prompt: ['Which best describes ', { b: 'Osmosis' }, '?'],
    options: ['a', 'water across'],
    correct: 1,
    why: 'it is'
  });
  assert.equal(mc.f, 'Which best describes Osmosis?');
  assert.equal(mc.b, 'water across\nit is');
  assert.equal(mc.p, '');
  const typed = mistakeOf({ prompt: ['Type the term:'], detail: '_____ moves water', answer: 'Osmosis' });
  assert.equal(typed.f, 'Type the term: _____ moves water');
  assert.equal(typed.b, 'Osmosis');
  assert.notEqual(typed.k, mc.k);
});

test('study notes and deck scopes', () => {
  const want = [
    [0, true], [1, true], [3, true], [4, false], [5, false], [6, false], [8, false], [10, true], [11, true], [12, false]
  ];
  for (const [i, ok] of want) assert.equal(isStudyNote(G, i), ok, G.nodes[i].n);
  assert.deepEqual(
      cardScopeIds(G, { kind: 'all' }), [3, 0, 7, 1, 2, 9, 10, 11], 'quiz notes, then Units, Concepts, Hubs, Canvas');
  assert.deepEqual(cardScopeIds(G, { kind: 'class', group: 0 }), [0, 7, 1, 2, 9, 11]);
  assert.deepEqual(cardScopeIds(G, { kind: 'note', sel: 0 }), [3, 0, 1, 2]);
  assert.deepEqual(cardScopeIds(G, { kind: 'kit', notes: [1, 8] }), [1]);
  assert.deepEqual(classChips(G), [0]);
  const big = graph(Array.from({ length: 500 }, (_, k) => [`N${k}`, 0, k % 2 ? 'Units' : 'Concepts']), []);
  const ids = cardScopeIds(big, { kind: 'all' });
  assert.equal(ids.length, DECK_MAX);
  assert.ok(ids.slice(0, 250).every((i) => i % 2 === 1), 'Units before Concepts when cut');
});

test('building a deck: cards per note, dropped ones, own fill-in cards, progress', async () => {
  const texts = {
    ...TEXTS,
    1: `- Tonicity: how a solution changes the volume of a cell\n- Osmosis: a second osmosis card is dropped\n- ${
       'Long '.repeat(60)}term: a definition for an overlong front`,
  };
  const lines = [];
  const cloze = [
    { k: 'c1', f: 'The ___ pump moves sodium', b: 'sodium-potassium', p: 'Bio/Cells' },
    { k: 'c2', f: 'elsewhere', b: 'x', p: 'Hist/Other' }
  ];
  const cards = await buildCards(G, [0, 1, 2, 3], async (i) => texts[i], { cloze, onProgress: (l) => lines.push(l) });
  const fronts = cards.map((c) => c.front);
  assert.deepEqual(fronts, [
    'Osmosis', 'Diffusion', 'Active transport', 'Endocytosis', 'Why do cells stay small?', 'Tonicity', 'Phospholipid',
    'Which moves water?', 'The ___ pump moves sodium'
  ]);
  assert.equal(cards[0].key, cardKey('Bio/Cells', 'Osmosis'));
  assert.equal(cards.find((c) => c.front === 'Which moves water?').back, 'Osmosis\nwater follows solute');
  assert.deepEqual(cards.map((c) => c.kind), ['term', 'term', 'term', 'term', 'q', 'term', 'term', 'q', 'q']);
  assert.deepEqual(lines, ['', ''], 'no progress line for 30 notes or fewer');
  assert.equal(progressLine(16, 40), 'Finding cards in your notes… 16 of 40');
  // A note whose text can't be read is skipped, not fatal.
  const some = await buildCards(G, [0, 1], async (i) => {
    if (i === 1) throw new Error('gone');
    return texts[i];
  });
  assert.equal(some.length, 5);
});

test('building fetches 16 notes at a time and yields when a slice runs long', async () => {
  const g = graph(Array.from({ length: 40 }, (_, k) => [`N${k}`, 0, 'Concepts']), []);
  let open = 0;
  let most = 0;
  const getText = async (i) => {
    open++;
    most = Math.max(most, open);
    await new Promise((r) => setImmediate(r));
    open--;
    return `- Term${i}: definition number ${i}`;
  };
  let clock = 0;
  let yields = 0;
  const lines = [];
  const cards = await buildCards(
      g, g.nodes.map((_, i) => i), getText,
      { now: () => (clock += 5), yieldTask: async () => yields++, onProgress: (l) => lines.push(l) });
  assert.equal(cards.length, 40);
  assert.equal(most, 16);
  assert.ok(yields >= 10, `yielded ${yields} times`);
  assert.deepEqual(lines, [
    'Finding cards in your notes… 0 of 40', 'Finding cards in your notes… 16 of 40',
    'Finding cards in your notes… 32 of 40', 'Finding cards in your notes… 40 of 40'
  ]);
});

test('the deck cache keeps a deck 120 seconds by its list of notes', () => {
  const c = new DeckCache();
  c.set([1, 2], ['a'], 1000);
  assert.deepEqual(c.get([1, 2], 1000 + 119999), ['a']);
  assert.equal(c.get([2, 1], 1000), null, 'another list is another deck');
  assert.equal(c.get([1, 2], 1000 + 120000), null);
  assert.equal(c.get([1, 2], 1001), null, 'gone once expired');
  assert.deepEqual(
      setupLine(3, 15, 40, 1).map((p) => (typeof p === 'string' ? p : `<${p.b}>`)).join(''),
      '<3> due · <15> new today · 40 cards from 1 note');
});

test('a settled quiz keeps the books: records, the Mistakes deck, missed questions', () => {
  const g = { nodes: [{ p: 'Bio/Cells' }] };
  const q = (prompt, group = 'choice') => ({ group, src: 0, prompt, options: ['a', 'b'], correct: 0 });
  const questions = [q('Right'), q('Wrong'), q('Skipped'), q('Essay', 'frq'), q('Got it', 'recall')];
  const results = [{ ok: true }, { ok: false }, null, { ok: true }, { self: 1 }];
  const known = mistakeOf(questions[0]);
  const st = { quiz: {}, miss: [{ ...known, t: 1 }] };
  const r = settleQuiz(st, g, questions, results, 1000);
  assert.equal(r.answered, 4, 'free response is not counted');
  assert.deepEqual(r.missed.map((x) => x.prompt), ['Wrong', 'Skipped']);
  assert.deepEqual(st.miss.map((m) => m.f).sort(), ['Skipped', 'Wrong'], 'the right answer left the deck');
  assert.equal(st.quiz['Bio/Cells'].n, 1);
  assert.equal(r.score.pct, Math.round((st.quiz['Bio/Cells'].r / st.quiz['Bio/Cells'].t) * 100));
});
