import {test} from 'node:test';
import assert from 'node:assert/strict';
import {seededRandom} from '../../engine/page/src/hash.js';
import {findWord, mask, TermIndex} from '../../engine/page/src/study/words.js';
import {parseNote, noteSteps, quizSteps, parseQuizNote, STEP_LINES} from '../../engine/page/src/study/notes.js';
import {Slicer} from '../../engine/page/src/study/slices.js';
import {buildCards} from '../../engine/page/src/study/deck.js';
import {qzCollect} from '../../engine/page/src/study/quiz.js';
import {Graph} from '../../engine/page/src/graph.js';

// What the word search must answer: the Unicode whole-word pattern, ignoring case.
const reference = (text, term) => {
  const esc = term.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const m = new RegExp(`(?<![\\p{L}\\p{N}])${esc}(?![\\p{L}\\p{N}])`, 'iu').exec(text);
  return m ? m.index : -1;
};
const refMask = (text, term) => {
  const esc = term.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return text.replace(new RegExp(`(?<![\\p{L}\\p{N}])${esc}(?![\\p{L}\\p{N}])`, 'giu'), '_____');
};

const CASES = [
  // text, term, where
  ['Osmosis moves water', 'osmosis', 0],
  ['a cellular cell', 'cell', 11],
  ['cells, cell.', 'CELL', 7],
  ['no match in cellular', 'cell', -1],
  ['DNA (C++) test', 'C++', 5],
  ['the 2nd law', '2nd law', 4],
  ['law2 law', 'law', 5],
  ['Ökonomie und ökonomie', 'ÖKONOMIE', 0],
  ['café society', 'CAFÉ', 0],
  ['cafés', 'café', -1],
  // Outside Latin: the pattern's case folding decides (final sigma, Kelvin sign, long s).
  ['ΟΔΟΣ τέλος', 'οδος', 0],
  ['ΟΔΟΣ', 'οδοσ', 0],
  ['the ſun', 'sun', 4],
  ['5 \u212Aelvin', 'kelvin', 2],
  ['İstanbul today', 'istanbul', reference('İstanbul today', 'istanbul')],
  ['日本語の本', '本', reference('日本語の本', '本')],
  ['', 'x', -1],
];

test('a term is found as a whole word ignoring case, as the Unicode pattern finds it', () => {
  for (const [text, term, want] of CASES) {
    assert.equal(findWord(text, term), want, `${text} / ${term}`);
    assert.equal(findWord(text, term), reference(text, term), `reference: ${text} / ${term}`);
    assert.equal(mask(text, term), refMask(text, term), `mask: ${text} / ${term}`);
  }
  assert.equal(findWord('cell cell', 'cell', 1), 5, 'from a position');
  assert.equal(mask('abc', ''), 'abc');
});

test('word search and masking agree with the pattern on random Latin and Greek texts', () => {
  const rand = seededRandom(5);
  const alphabet = ['a', 'B', 'c', 'é', 'É', ' ', '-', '1', 'σ', 'Σ', 'ς', '.', 'ab', 'AB'];
  const pick = (n) => Array.from({ length: n }, () => alphabet[Math.floor(rand() * alphabet.length)]).join('');
  for (let k = 0; k < 3000; k++) {
    const text = pick(1 + Math.floor(rand() * 14));
    const term = pick(1 + Math.floor(rand() * 3)).trim();
    if (!term) continue;
    assert.equal(findWord(text, term), reference(text, term), JSON.stringify([text, term]));
    assert.equal(mask(text, term), refMask(text, term), JSON.stringify([text, term]));
  }
});

test('the term index answers the first listed term a text holds', () => {
  const terms = ['cell wall', 'Cell', 'wall', '(a) thing', 'οδος', 'ATP'];
  const ix = new TermIndex(terms);
  const cases = [
    ['The cell wall is stiff.', 0], ['A CELL divides.', 1], ['A wall only.', 2], ['Walls and cells.', -1],
    ['See (a) thing here.', 3], ['Η ΟΔΟΣ είναι', 4], ['ATP-rich', 5], ['', -1]
  ];
  for (const [text, want] of cases) assert.equal(ix.first(text), want, text);
  // A term the caller turns down is passed over for the next one.
  assert.equal(ix.first('The cell wall is stiff.', (k) => k !== 0), 1);
  assert.equal(ix.first('The cell wall is stiff.', () => false), -1);
});

const longNote = (lines) => ['# Reading',
                             ...Array.from(
                                 { length: lines },
                                 (_, k) => k % 50 === 0 ? `- Term ${k}: the definition of term ${k}` :
                                                          'A sentence of the pasted reading, long enough to count.')]
                                .join('\n');

test('notes read in steps give what reading at once gives', () => {
  const text = longNote(1000);
  let steps = 0;
  const gen = noteSteps(text, 3);
  let r;
  while (!(r = gen.next()).done) steps++;
  assert.ok(steps >= Math.floor(1000 / STEP_LINES), `${steps} steps`);
  assert.deepEqual(r.value, parseNote(text, 3));
  assert.equal(r.value.pairs.length, 20);
  const quiz = Array.from({ length: 300 }, (_, k) => `${k + 1}. Q${k}?\n- [x] yes\n- [ ] no`).join('\n');
  const qs = quizSteps(`## Multiple choice\n${quiz}`);
  let n = 0;
  while (!(r = qs.next()).done) n++;
  assert.ok(n >= 4);
  assert.equal(r.value.mcq.length, 300);
  assert.deepEqual(r.value, parseQuizNote(`## Multiple choice\n${quiz}`));
});

test('a long note is read across slices: the thread is handed back inside it', async () => {
  const g =
      new Graph({ groups: [{ name: 'Bio' }], nodes: [{ n: 'Reading', g: 0, l: 0, p: 'Bio/Reading' }], links: [] });
  const text = longNote(4000);
  for (const build
           of [(opts) => buildCards(g, [0], async () => text, opts),
              (opts) => qzCollect(g, [0], 0, async () => text, opts),
  ]) {
    let clock = 0;
    let yields = 0;
    // Every step costs 3 ms of the clock: an 8 ms slice holds about three of them.
    const out = await build({ now: () => (clock += 3), yieldTask: async () => yields++ });
    // 20 steps of 3 ms in 8 ms slices: handed back about every third step, not once per note.
    assert.ok(yields >= 4000 / STEP_LINES / 4, `yielded ${yields} times`);
    assert.equal((out.pairs || out).length, 80);
  }
});

test('the slicer hands the thread back only once a slice has run its time', async () => {
  let clock = 0;
  let yields = 0;
  const s = new Slicer({ ms: 8, now: () => clock, yieldTask: async () => yields++ });
  clock = 8;
  await s.pause();
  assert.equal(yields, 0, 'not at exactly its time');
  clock = 9;
  await s.pause();
  assert.equal(yields, 1);
  await s.pause();
  assert.equal(yields, 1, 'a new slice starts after handing back');
  clock = 30;
  s.restart();
  await s.pause();
  assert.equal(yields, 1, 'restart begins a new slice');
});
