// The PDF reader's rules: line merging, card guesses, notes offered for a card, the highlights
// note, link targets and what the settings may hold.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {mergeLineRects, guessCard, noteChoices, highlightsNote, checkHighlights, resolvePdf, linkPage, fitScale, viewScale, currentPage, cardsFromAll, addCard, pdfCard, cardKey, cyrb53, highlightId, attemptName, noteFolder, filterPdfs, recentlyHighlighted, lastFolders, MAX_CLOZE,} from '../../engine/page/src/tools/pdf/logic.js';
import {loadPdfjs, ReaderNotReady} from '../../engine/page/src/tools/pdf/library.js';

const PAGE = {
  left: 100,
  top: 50,
  width: 600,
  height: 800
};
const run = (left, top, width, height = 14) => ({ left, top, width, height });

test('selection rectangles are merged per line and stored as page fractions', () => {
  const cases = [
    ['one run', [run(160, 90, 300)], [[0.1, 0.05, 0.5, 0.0175]]],
    [
      'a line set as three runs is one rectangle', [run(160, 90, 100), run(262, 91, 50), run(320, 90, 80)],
      [[0.1, 0.05, 0.4, 0.0188]]
    ],
    [
      'two lines are two rectangles, top first', [run(160, 110, 200), run(160, 90, 300)],
      [[0.1, 0.05, 0.5, 0.0175], [0.1, 0.075, 0.3333, 0.0175]]
    ],
    [
      'a gap wider than 2 % of the page splits a line', [run(160, 90, 100), run(300, 90, 100)],
      [[0.1, 0.05, 0.1667, 0.0175], [0.3333, 0.05, 0.1667, 0.0175]]
    ],
    [
      'a run twice as tall on the same top is not the same line', [run(160, 90, 100), run(262, 90, 100, 30)],
      [[0.1, 0.05, 0.1667, 0.0175], [0.27, 0.05, 0.1667, 0.0375]]
    ],
    [
      'empty and zero-sized rectangles (line breaks) are dropped', [run(160, 90, 0), run(160, 90, 200), null],
      [[0.1, 0.05, 0.3333, 0.0175]]
    ],
    ['parts outside the page are cut off', [run(40, 90, 200), run(900, 90, 50)], [[0, 0.05, 0.2333, 0.0175]]],
    ['no page box, nothing', [run(160, 90, 200)], [], { left: 0, top: 0, width: 0, height: 0 }],
  ];
  for (const [name, rects, want, box = PAGE] of cases) assert.deepEqual(mergeLineRects(rects, box), want, name);
});

test('a card is guessed from the highlighted text', () => {
  const cases = [
    [
      'X is Y, final stop dropped', 'Osmosis is the movement of water across a membrane.',
      { front: 'What is Osmosis?', back: 'the movement of water across a membrane', kind: 'question' }
    ],
    [
      'are gives What are; the article goes', 'The ribosomes are small protein factories;',
      { front: 'What are ribosomes?', back: 'small protein factories', kind: 'question' }
    ],
    [
      'is called', 'A group of cells is called a tissue in biology',
      { front: 'What is group of cells?', back: 'a tissue in biology', kind: 'question' }
    ],
    [
      'refers to', '• Homeostasis refers to keeping a stable inner state.',
      { front: 'What is Homeostasis?', back: 'keeping a stable inner state', kind: 'question' }
    ],
    [
      'a numbered line loses its number', '2. Entropy means disorder in a system',
      { front: 'What is Entropy?', back: 'disorder in a system', kind: 'question' }
    ],
    [
      'a bare pronoun is no term: a blank instead', 'It is where Mitochondria make energy',
      { front: 'It is where _____ make energy', back: 'Mitochondria', kind: 'blank' }
    ],
    [
      'a short Y is no definition: the longest telling word', 'Cells are small',
      { front: '_____ are small', back: 'Cells', kind: 'blank' }
    ],
    [
      'a capitalised word wins over a longer one', 'plants absorb sunlight in the Chloroplast membrane',
      { front: 'plants absorb sunlight in the _____ membrane', back: 'Chloroplast', kind: 'blank' }
    ],
    [
      'common words are never the blank', 'about which would their',
      { front: 'about which would their', back: '', kind: 'text' }
    ],
    ['short words only: the text alone', 'a cat sat', { front: 'a cat sat', back: '', kind: 'text' }],
  ];
  for (const [name, text, want] of cases) assert.deepEqual(guessCard(text), want, name);
});

test('notes offered for a card: study notes under the PDF folder, nearest first, then unit notes', () => {
  const layers = ['Concepts', 'Hubs', 'Units', 'Canvas', 'Tasks & news', 'Life', 'Diary', 'Other'];
  const nodes = [
    { n: 'Cells', p: 'School/Bio/Units/Cells', l: 2 },
    { n: 'Bio Hub', p: 'School/Bio/Bio Hub', l: 1 },
    { n: 'Osmosis', p: 'School/Bio/Readings/Osmosis', l: 0 },
    { n: 'Diary day', p: 'School/Bio/Readings/Diary day', l: 6 },
    { n: 'Algebra', p: 'School/Math/Units/Algebra', l: 2 },
    { n: 'Gone', p: 'School/Bio/Readings/Gone', l: 0 },
    { n: 'Top note', p: 'School/Top note', l: 2 },
  ];
  const dead = [0, 0, 0, 0, 0, 1, 0];
  const offer = (pdfPath, text = '') => noteChoices({ nodes, dead, layers, pdfPath, text }).map((i) => nodes[i].n);
  const cases = [
    ['the deepest folder first (dead and diary notes never)', 'School/Bio/Readings/handout.pdf', '', ['Osmosis']],
    [
      'one level up, unit notes get a point, then by name', 'School/Bio/Other/handout.pdf', '',
      ['Cells', 'Bio Hub', 'Osmosis']
    ],
    [
      'a word of five or more letters shared with the name or text: 3', 'School/Bio/Other/Osmosis lab.pdf', 'the bio',
      ['Osmosis', 'Cells', 'Bio Hub']
    ],
    [
      'shared words outweigh the unit point', 'School/Bio/Other/x.pdf', 'osmosis and cells',
      ['Cells', 'Osmosis', 'Bio Hub']
    ],
    [
      'never above the second level: every unit note', 'School/Art/Deep/Er/Still/x.pdf', 'algebra',
      ['Algebra', 'Cells', 'Top note']
    ],
    ['a PDF at the top: every unit note', 'x.pdf', '', ['Algebra', 'Cells', 'Top note']],
    ['a file from the computer: every unit note', '', 'cells', ['Cells', 'Algebra', 'Top note']],
  ];
  for (const [name, pdfPath, text, want] of cases) assert.deepEqual(offer(pdfPath, text), want, name);
  const many = Array.from({ length: 60 }, (_, k) => ({ n: `U${String(k).padStart(2, '0')}`, p: `A/B/U${k}`, l: 2 }));
  assert.equal(noteChoices({ nodes: many, layers, pdfPath: 'A/B/x.pdf' }).length, 40, 'the first 40 only');
});

test('the highlights note lists highlights by page with links back to each page', () => {
  const hs = [
    { id: 'b', pg: 3, t: 'Osmosis  moves\nwater', c: 'g', r: [[0.1, 0.2, 0.3, 0.02]], at: 5 },
    { id: 'a', pg: 1, t: 'Mitochondria make energy', c: 'y', r: [[0.1, 0.5, 0.3, 0.02]], at: 9 },
    { id: 'c', pg: 1, t: 'Title line', c: 'b', r: [[0.1, 0.1, 0.3, 0.02]], at: 1 },
  ];
  const vault = highlightsNote({
    src: { path: 'Bio/Readings/Cell handout.pdf', name: 'Cell handout.pdf' },
    highlights: hs,
    today: '2026-03-04'
  });
  assert.equal(vault.name, 'Cell handout highlights');
  assert.equal(vault.text, [
    '---',
    'type: highlights',
    'source: "[[Bio/Readings/Cell handout.pdf]]"',
    'created: 2026-03-04',
    '---',
    '# Cell handout highlights',
    '',
    'From [[Bio/Readings/Cell handout.pdf]]',
    '',
    '## Page 1',
    '',
    '> Title line',
    '> [[Bio/Readings/Cell handout.pdf#page=1|p. 1]]',
    '',
    '> Mitochondria make energy',
    '> [[Bio/Readings/Cell handout.pdf#page=1|p. 1]]',
    '',
    '## Page 3',
    '',
    '> Osmosis moves water',
    '> [[Bio/Readings/Cell handout.pdf#page=3|p. 3]]',
    '',
  ].join('\n'));
  const local = highlightsNote({ src: { path: '', name: 'scan "1".pdf' }, highlights: [hs[0]], today: '2026-03-04' });
  assert.match(local.text, /^source: "scan \\"1\\".pdf"$/m);
  assert.match(local.text, /^From scan "1".pdf$/m);
  assert.match(local.text, /^> p\. 3$/m);
  assert.deepEqual(
      [1, 2, 3].map((k) => attemptName('x highlights', k)), ['x highlights', 'x highlights 2', 'x highlights 3']);
  assert.deepEqual(
      [noteFolder({ path: 'A/B/x.pdf' }), noteFolder({ path: 'x.pdf' }), noteFolder({ path: '' })],
      ['A/B', '00 Inbox', '00 Inbox']);
});

test('highlights from the settings are checked entry by entry', () => {
  const good = { id: 'k1abc', pg: 2, t: 'text', c: 'p', r: [[0.123456, 0.5, 2, -1]], at: 7, card: 1 };
  const got = checkHighlights([
    good,
    {...good, id: '' },
    {...good, pg: 0 },
    {...good, pg: 1.5 },
    {...good, t: 5 },
    null,
    'x',
    {...good, id: 'c', c: 'red; background:url(x)' },
    {...good, id: 'r', r: [[1, 2], 'a', [0, 0, 0, NaN]] },
    {...good, id: 'long', t: 'x'.repeat(5000), card: 2 },
  ]);
  assert.deepEqual(got.map((h) => h.id), ['k1abc', 'c', 'r', 'long']);
  assert.deepEqual(got[0], { id: 'k1abc', pg: 2, t: 'text', c: 'p', r: [[0.1235, 0.5, 1, 0]], at: 7, card: 1 });
  assert.equal(got[1].c, 'y', 'an unknown colour becomes yellow');
  assert.deepEqual(got[2].r, []);
  assert.equal(got[3].t.length, 1200);
  assert.equal('card' in got[3], false);
  assert.deepEqual(checkHighlights({ a: 1 }), []);
});

test('cards from highlights: key, duplicates, the last 600, and cards from all', () => {
  // The shared string hash, as the page's flashcards compute it (its published values).
  assert.deepEqual(
      ['a', 'b', 'revenge', 'revenue'].map((s) => cyrb53(s)),
      [7929297801672961, 8684336938537663, 4051478007546757, 8309097637345594]);
  assert.equal(
      cardKey('Bio/x.pdf', 'What is Osmosis?'), cyrb53('pdf\u0001Bio/x.pdf\u0001what is osmosis?').toString(36));
  const card = pdfCard(
      { pdfKey: 'Bio/x.pdf', page: 3, front: ' What is Osmosis? ', back: 'water moving', notePath: 'Bio/Cells' });
  assert.deepEqual(card, {
    k: cardKey('Bio/x.pdf', 'What is Osmosis?'),
    f: 'What is Osmosis?',
    b: 'water moving',
    p: 'Bio/Cells',
    pdf: 'Bio/x.pdf',
    pg: 3
  });
  assert.equal(pdfCard({ pdfKey: 'k', page: 1, front: 'f', back: '  ', notePath: 'n' }), null);
  const same = pdfCard({ pdfKey: 'Bio/x.pdf', page: 4, front: 'WHAT IS OSMOSIS?', back: 'b', notePath: 'n' });
  assert.equal(addCard([card], same).added, false, 'the front in other letter case is the same card');
  const other = pdfCard({ pdfKey: 'Bio/y.pdf', page: 3, front: 'What is Osmosis?', back: 'b', notePath: 'n' });
  assert.equal(addCard([card], other).added, true, 'the same front from another PDF is another card');
  const full = Array.from({ length: MAX_CLOZE }, (_, k) => ({ k: `c${k}` }));
  const r = addCard(full, card);
  assert.equal(r.list.length, MAX_CLOZE);
  assert.equal(r.list[0].k, 'c1');
  assert.equal(r.list.at(-1), card);

  const hs = [
    { id: 'a', pg: 1, t: 'Osmosis is the movement of water across a membrane.' },
    { id: 'b', pg: 1, t: 'about which would' }, // no back: skipped
    { id: 'c', pg: 2, t: 'Diffusion spreads particles', card: 1 }, // has a card already
    { id: 'd', pg: 2, t: 'Osmosis is the movement of water across a membrane.' }, // same card as a
  ];
  const all = cardsFromAll({ highlights: hs, cloze: [], pdfKey: 'P', notePath: 'Bio/Cells', noteName: 'Cells' });
  assert.deepEqual(all.made, ['a']);
  assert.equal(all.cloze.length, 1);
  assert.equal(all.message, 'Made 1 card in the Cells flashcards. Edit them anytime in Flashcards.');
  const two = cardsFromAll(
      { highlights: [hs[0], {...hs[2], card: 0, id: 'e' }], cloze: [], pdfKey: 'P', notePath: 'n', noteName: 'Cells' });
  assert.equal(two.message, 'Made 2 cards in the Cells flashcards. Edit them anytime in Flashcards.');
  const again =
      cardsFromAll({ highlights: hs, cloze: all.cloze, pdfKey: 'P', notePath: 'Bio/Cells', noteName: 'Cells' });
  assert.deepEqual([again.made, again.message], [[], 'Every highlight already has a card.']);
});

test('links, pages, zoom and the list', () => {
  const list = [{ p: 'A/B/handout.pdf' }, { p: 'A/handout.pdf' }, { p: 'C/Handout.PDF' }, { p: 'X/Other.pdf' }];
  const cases = [
    ['exact path, any case', 'c/handout.pdf', 'C/Handout.PDF'],
    ['by name: the shortest path', 'handout.pdf', 'A/handout.pdf'],
    ['backslashes and slashes around', '\\X\\Other.pdf/', 'X/Other.pdf'],
    ['without the extension', 'X/Other', 'X/Other.pdf'],
    ['not in the vault', 'missing.pdf', null],
    ['empty', '  ', null],
  ];
  for (const [name, target, want] of cases) assert.equal(resolvePdf(list, target)?.p ?? null, want, name);
  assert.deepEqual(
      ['page=3', 'PAGE=12', ' page=1 ', 'page=0', 'page=x', 'p=3', '', undefined].map(linkPage),
      [3, 12, 1, null, null, null, null, null]);
  assert.deepEqual(
      [fitScale(1000, 612), fitScale(100, 612), fitScale(5000, 612), fitScale(400, 0)],
      [(1000 - 32) / 612, 0.4, 2.2, 1]);
  assert.equal(fitScale(200, 500), 240 / 500, 'at least 240 pixels wide');
  assert.deepEqual(
      [viewScale(1, 0), viewScale(1, 1.44), viewScale(1, 9), viewScale(1, 0.1), viewScale(2, NaN)],
      [1, 1.44, 4, 0.4, 2]);
  assert.deepEqual(
      [
        currentPage([0, 900, 1800], 800), currentPage([-900, 250, 1150], 800), currentPage([-1800, -900, 270], 800),
        currentPage([-1800, -900, 290], 800), currentPage([], 800)
      ],
      [1, 2, 3, 2, 1], 'the last page whose top is above 35 % of the view');
  const many = Array.from({ length: 500 }, (_, k) => ({ p: `F${k % 2}/doc ${k}.pdf` }));
  assert.equal(filterPdfs(many, '').length, 400);
  assert.equal(filterPdfs(many, 'f1/').length, 250);
  assert.deepEqual(filterPdfs(many, 'DOC 49').map((x) => x.p).slice(0, 2), ['F1/doc 49.pdf', 'F0/doc 490.pdf']);
  assert.equal(lastFolders('S/G/F/Bio/Readings/x.pdf'), 'F/Bio/Readings');
  const hl = { id: 'i', pg: 1, t: 't', r: [] };
  assert.deepEqual(
      recentlyHighlighted({
        a: [{...hl, at: 5 }],
        b: [],
        c: [{...hl, at: 9 }, {...hl, at: 1 }],
        d: 'x',
        e: [{...hl, at: 2 }],
        f: [{...hl, at: 3 }],
        g: [{...hl, at: 4 }]
      }).map((r) => r.key),
      ['c', 'a', 'g', 'f']);
  assert.match(highlightId(36 ** 3, () => 0.999), /^1000zzz$/);
});

test('the reader library is imported from the engine, retried at fresh addresses, then refused', async () => {
  const tried = [];
  await assert.rejects(
      loadPdfjs(async (url) => {
        tried.push(url);
        throw new TypeError('Failed to fetch dynamically imported module');
      }),
      ReaderNotReady);
  assert.deepEqual(tried, ['/pdfjs/pdf.min.mjs', '/pdfjs/pdf.min.mjs?r=1', '/pdfjs/pdf.min.mjs?r=2']);
  const lib = { getDocument() {}, GlobalWorkerOptions: {} };
  let calls = 0;
  const got = await loadPdfjs(async () => (++calls === 1 ? Promise.reject(new Error('503')) : lib));
  assert.equal(got, lib);
  assert.equal(lib.GlobalWorkerOptions.workerSrc, '/pdfjs/pdf.worker.min.mjs');
  assert.equal(await loadPdfjs(async () => assert.fail('loaded twice')), lib, 'kept once loaded');
});
