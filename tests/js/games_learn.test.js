import {test} from 'node:test';
import assert from 'node:assert/strict';
import {
  learnPick, LearnSession, learnEndText, learnTypedOk, LEARN_TOO_FEW,
} from '../../engine/page/src/games/learn.js';

function seeded(seed = 7) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}
const card = (front, back, kind = 'term') => ({key: front.toLowerCase(), front, back, kind});

test('learn mode picks short-backed cards, unscheduled first, then young ones, ten at most', () => {
  const cards = [];
  for (let k = 0; k < 14; k++) cards.push(card(`Term ${k}`, `meaning number ${k}`));
  cards.push(card('Long', 'x'.repeat(221)));
  const srs = {};
  // 0-3 old (interval 10), 4-7 young (interval 1), 8-13 new.
  for (let k = 0; k < 4; k++) srs[`term ${k}`] = [100, 10, 250, 3, 0];
  for (let k = 4; k < 8; k++) srs[`term ${k}`] = [100, 1, 250, 1, 0];
  srs['term 9'] = 'junk'; // a malformed schedule counts as none
  const {cards: got} = learnPick(cards, srs, seeded());
  assert.equal(got.length, 10);
  assert.ok(!got.some((c) => c.front === 'Long'), 'a back over 220 characters is left out');
  const rank = (c) => (['term 0', 'term 1', 'term 2', 'term 3'].includes(c.key) ? 2 : ['term 4', 'term 5', 'term 6', 'term 7'].includes(c.key) ? 1 : 0);
  assert.deepEqual(got.map(rank), [0, 0, 0, 0, 0, 0, 1, 1, 1, 1]);
});

test('learn mode refuses fewer than four usable cards', () => {
  const few = [card('A', 'aaa'), card('B', 'bbb'), card('C', 'ccc'), card('D', 'x'.repeat(300))];
  assert.throws(() => learnPick(few, {}), {message: LEARN_TOO_FEW});
  assert.throws(() => learnPick(null, {}), {message: LEARN_TOO_FEW});
});

test('a short term is chosen, then typed; a right answer twice learns it', () => {
  const cards = [card('Osmosis', 'water moving across a membrane'), card('Diffusion', 'particles spreading out'),
    card('Active transport', 'moving against a gradient with energy'), card('Why do cells divide?', 'to grow and repair', 'q')];
  const s = new LearnSession(cards, cards, seeded(2));
  const seen = [];
  let guard = 0;
  while (!s.done && guard++ < 50) {
    const q = s.q;
    seen.push([q.item.card.front, q.mode, q.prompt]);
    if (q.mode === 'choice') {
      assert.equal(q.options.length, 4);
      assert.equal(new Set(q.options).size, 4, 'no option twice');
      assert.equal(q.options[q.correct], q.item.card.back);
    }
    s.answer(true);
  }
  assert.equal(s.learned.length, 4);
  const forCard = (f) => seen.filter((x) => x[0] === f).map((x) => `${x[1]}: ${x[2]}`);
  assert.deepEqual(forCard('Osmosis'), ['choice: Pick the right meaning.', 'typed: Now type the term from memory.']);
  assert.deepEqual(forCard('Why do cells divide?'), ['choice: Pick the right meaning.', 'choice: Once more to lock it in.']);
  assert.equal(s.endText(), "You learned 4 cards without a miss. They're in your flashcards now, so they'll come back to review.");
});

test('a wrong answer sends the card back to its first stage, two places later', () => {
  const cards = ['A', 'B', 'C', 'D', 'E'].map((x) => card(`Term ${x}`, `meaning of ${x}`));
  const s = new LearnSession(cards, cards, seeded(4));
  const first = s.q.item;
  s.answer(true); // first -> stage 1, back at index 2
  assert.equal(s.queue[2], first);
  assert.equal(first.stage, 1);
  // Run until the first card comes up again, and miss it.
  while (s.q.item !== first) s.answer(true);
  const r = s.answer(false);
  assert.deepEqual([r.ok, r.learned], [false, false]);
  assert.equal(first.stage, 0);
  assert.equal(s.queue.indexOf(first), Math.min(2, s.queue.length - 1));
  let guard = 0;
  while (!s.done && guard++ < 100) s.answer(true);
  assert.equal(s.learned.length, 5);
  assert.equal(s.misses, 1);
  assert.match(s.endText(), /^You learned 5 cards with 1 miss along the way\./);
});

test('the closing sentence counts cards and misses', () => {
  const cases = [
    [1, 0, 'You learned 1 card without a miss.'],
    [10, 1, 'You learned 10 cards with 1 miss along the way.'],
    [10, 3, 'You learned 10 cards with 3 misses along the way.'],
  ];
  for (const [n, m, want] of cases) assert.ok(learnEndText(n, m).startsWith(want), learnEndText(n, m));
});

test('a typed term passes the plain check or, past two characters, the recheck', () => {
  const answerOk = (a, b) => a.toLowerCase() === b.toLowerCase();
  const calls = [];
  const recheck = (a, b) => {
    calls.push(a);
    return a === 'osmosys';
  };
  const cases = [
    ['Osmosis', true],
    ['osmosys', true],
    ['os', false],
    ['', false],
    ['   ', false],
    ['diffusion', false],
  ];
  for (const [typed, want] of cases) assert.equal(learnTypedOk(typed, 'Osmosis', {answerOk, recheck}), want, typed);
  assert.ok(!calls.includes('os'), 'two characters never reach the recheck');
});
