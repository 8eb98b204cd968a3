// Runs in a fixed zone with daylight saving, so schedules are checked across a change.
process.env.TZ = 'America/New_York';
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {srsNext, intervalLabel, newAllowed, startCards, Session, gradeCard, addMistake, finishLine, dueBy, AGAIN, HARD, GOOD, EASY, MISS_MAX} from '../../engine/page/src/study/srs.js';
import {dayNumber} from '../../engine/page/src/study/log.js';
import {seededRandom} from '../../engine/page/src/hash.js';

const T = 20000;

test('schedules after each grade', () => {
  const run = (grades, start = null) => {
    let s = start;
    let day = T;
    const out = [];
    for (const g of grades) {
      s = srsNext(s, g, day);
      out.push(s.slice());
      day = s[0];
    }
    return out;
  };
  const cases = [
    ['new card, Good', [GOOD], [[T + 1, 1, 250, 1, 0]]],
    ['new card, Good twice: 1 then 3 days', [GOOD, GOOD], [[T + 1, 1, 250, 1, 0], [T + 4, 3, 250, 2, 0]]],
    ['new card, Easy: 4 days, ease up', [EASY], [[T + 4, 4, 265, 1, 0]]],
    ['new card, Hard: 1 day, ease down', [HARD], [[T + 1, 1, 235, 1, 0]]],
    ['second review Hard and Easy', [GOOD, HARD], [[T + 1, 1, 250, 1, 0], [T + 3, 2, 235, 2, 0]]],
    ['second review Easy', [GOOD, EASY], [[T + 1, 1, 250, 1, 0], [T + 7, 6, 265, 2, 0]]],
    [
      'third Good multiplies by the ease', [GOOD, GOOD, GOOD],
      [[T + 1, 1, 250, 1, 0], [T + 4, 3, 250, 2, 0], [T + 12, 8, 250, 3, 0]]
    ],
    ['Again on a new card: no lapse', [AGAIN], [[T, 0, 230, 0, 0]]],
    ['Again after a repetition: a lapse, back to zero', [GOOD, AGAIN], [[T + 1, 1, 250, 1, 0], [T + 1, 0, 230, 0, 1]]],
  ];
  for (const [name, grades, want] of cases) assert.deepEqual(run(grades), want, name);
  // Hard grows by 1.2 but at least one day; Easy by ease × 1.3.
  assert.deepEqual(srsNext([T, 10, 250, 3, 0], HARD, T), [T + 12, 12, 235, 4, 0]);
  assert.deepEqual(srsNext([T, 2, 130, 3, 0], HARD, T), [T + 3, 3, 130, 4, 0]);
  assert.deepEqual(srsNext([T, 10, 250, 3, 0], EASY, T), [T + 33, 33, 265, 4, 0]);
  // Ease stays within 130 and 350.
  assert.equal(srsNext([T, 0, 140, 0, 0], AGAIN, T)[2], 130);
  assert.equal(srsNext([T, 10, 345, 3, 0], EASY, T)[2], 350);
});

test('no interval passes a year', () => {
  let s = null;
  for (let k = 0; k < 30; k++) s = srsNext(s, EASY, T);
  assert.equal(s[1], 365);
  assert.deepEqual(srsNext([T, 300, 350, 9, 0], EASY, T).slice(0, 2), [T + 365, 365]);
});

test('interval labels', () => {
  const cases = [
    [0, 'again soon'], [1, '1 day'], [2, '2 days'], [29, '29 days'], [30, '1 mo'], [45, '2 mo'], [364, '12 mo'],
    [365, '1 year']
  ];
  for (const [d, want] of cases) assert.equal(intervalLabel(d), want);
});

test('a card due a week ahead stays due on its date across the spring change', () => {
  const before = new Date(2025, 2, 3, 23, 30); // Monday, before the change on Sunday 9 March
  const s = srsNext([dayNumber(before), 6, 250, 2, 0], GOOD, dayNumber(before));
  assert.equal(s[1], 15);
  const dueDate = new Date(2025, 2, 18, 0, 5); // 15 calendar days later, just past midnight
  assert.equal(dayNumber(dueDate), s[0]);
  assert.equal(dayNumber(new Date(2025, 2, 17, 23, 55)), s[0] - 1);
});

test('new cards allowed today', () => {
  const cases = [
    [30, { newCards: 15 }, {}, 15],
    [30, { newCards: 15 }, { n: 15 }, 0],
    [30, { newCards: 15 }, { n: 20 }, 0],
    [4, { newCards: 15 }, { n: 3 }, 4],
    [30, { newCards: 15 }, { n: 10 }, 5],
    [30, {}, {}, 0],
  ];
  for (const [deck, goals, rec, want] of cases)
    assert.equal(newAllowed(deck, goals, rec), want, JSON.stringify([deck, goals, rec]));
});

const cards = (n, prefix = 'c') =>
    Array.from({ length: n }, (_, k) => ({ key: `${prefix}${k}`, front: `F${k}`, back: `B${k}`, p: `n${k % 3}` }));

test('a session holds the due cards by due day, then new cards weakest note first', () => {
  const deck = cards(8);
  const srs = {
    c0: [T + 1, 1, 250, 1, 0],
    c1: [T, 1, 250, 1, 0],
    c2: [T - 3, 1, 250, 1, 0],
    c3: [T - 1, 1, 250, 1, 0]
  };
  const m = { n0: 0, n1: 3, n2: 4 }; // mastery by note
  const { queue, practice } =
      startCards(deck, srs, T, { allowance: 3, masteryOf: (c) => m[c.p], rand: seededRandom(5) });
  assert.equal(practice, false);
  assert.deepEqual(
      queue.slice(0, 3).map((c) => c.key), ['c2', 'c3', 'c1'], 'due ones, most overdue first; c0 is not due');
  const fresh = queue.slice(3);
  assert.equal(fresh.length, 3, 'cut to the allowance');
  const ranks = fresh.map((c) => ({ n1: 0, n2: 1, n0: 2 }[c.p]));
  assert.deepEqual(ranks, ranks.slice().sort(), 'mastery 3 before never tested before mastered');
});

test('with the day\'s new cards used up a session holds only due cards', () => {
  const deck = cards(40);
  const srs = { c0: [T, 1, 250, 1, 0], c1: [T - 2, 1, 250, 1, 0] };
  const allowance = newAllowed(38, { newCards: 15 }, { n: 15 });
  const { queue } = startCards(deck, srs, T, { allowance });
  assert.deepEqual(queue.map((c) => c.key).sort(), ['c0', 'c1']);
});

test('nothing due and nothing new gives a practice round of 15', () => {
  const deck = cards(40);
  const srs = Object.fromEntries(deck.map((c) => [c.key, [T + 5, 5, 250, 2, 0]]));
  const { queue, practice } = startCards(deck, srs, T, { allowance: 10 });
  assert.equal(practice, true);
  assert.equal(queue.length, 15);
  assert.equal(new Set(queue.map((c) => c.key)).size, 15);
  assert.equal(startCards([], {}, T).queue.length, 0);
});

test('Again puts a card back 4 places later, at most until its 4th Again', () => {
  const s = new Session(cards(6));
  assert.equal(s.grade(AGAIN).key, 'c0');
  assert.deepEqual(s.queue.slice(s.pos).map((c) => c.key), ['c1', 'c2', 'c3', 'c0', 'c4', 'c5']);
  const tail = new Session(cards(2));
  tail.grade(GOOD);
  tail.grade(AGAIN);
  assert.deepEqual(tail.queue.slice(tail.pos).map((c) => c.key), ['c1'], 'at the end when fewer follow');
  const stubborn = new Session(cards(1));
  let seen = 0;
  while (!stubborn.done) {
    stubborn.grade(AGAIN);
    seen++;
  }
  assert.equal(seen, 4);
  const sum = stubborn.summary();
  assert.deepEqual(sum, { graded: 1, pct: 0, again: 1 });
  assert.equal(finishLine(sum), 'You knew 0% on the first try, and went over 1 again');
});

test('the first grade of each card decides the first-try share', () => {
  const s = new Session(cards(4));
  s.grade(GOOD);
  s.grade(EASY);
  s.grade(AGAIN);
  s.grade(HARD);
  while (!s.done) s.grade(GOOD);
  const sum = s.summary();
  assert.deepEqual(sum, { graded: 4, pct: 50, again: 1 });
  assert.equal(finishLine({ graded: 3, pct: 100, again: 0 }), 'You knew 100% on the first try');
  assert.equal(finishLine({ graded: 0, pct: 0, again: 0 }), 'Nothing to review right now.');
});

test('grading stores the schedule, the Mistakes deck and what the log counts', () => {
  const st = { srs: {}, miss: [] };
  const card = { key: 'k1', front: 'Osmosis', back: 'water across a membrane', p: 'Bio/Cells' };
  const a = gradeCard(st, card, AGAIN, T, 1000);
  assert.deepEqual(a.counters, { c: 1, ok: 0, n: 1 });
  assert.equal(a.xp, 2);
  assert.equal(a.flash, 0.35);
  assert.deepEqual(st.miss, [{ k: 'k1', f: 'Osmosis', b: 'water across a membrane', p: 'Bio/Cells', t: 1000 }]);
  const h = gradeCard(st, card, HARD, T, 1001);
  assert.deepEqual(h.counters, { c: 1, ok: 0, n: 0 }, 'no longer new');
  assert.equal(st.miss.length, 1, 'Hard keeps it in the Mistakes deck');
  const g = gradeCard(st, card, GOOD, T, 1002);
  assert.deepEqual([g.counters.ok, g.xp, g.flash], [1, 3, 0.7]);
  assert.deepEqual(st.miss, []);
  assert.deepEqual(st.srs.k1, g.next);
  const proto = gradeCard(st, {...card, key: '__proto__' }, GOOD, T, 1);
  assert.ok(Object.prototype.hasOwnProperty.call(st.srs, '__proto__'));
  assert.equal(Object.getPrototypeOf(st.srs), Object.prototype, 'an odd key never becomes the prototype');
  assert.ok(proto.isNew);
});

test('the Mistakes deck keeps 150, newest last, one per card', () => {
  let miss = [];
  for (let k = 0; k < MISS_MAX + 1; k++) miss = addMistake(miss, { k: `m${k}`, f: `F${k}`, b: 'B', t: k });
  assert.equal(miss.length, 150);
  assert.equal(miss[0].k, 'm1', 'the 151st pushed out the oldest');
  miss = addMistake(miss, { k: 'm5', f: 'again', b: 'B', t: 999 });
  assert.equal(miss.length, 150);
  assert.equal(miss.filter((m) => m.k === 'm5').length, 1);
  assert.equal(miss.at(-1).f, 'again');
  const long = addMistake([], { k: 'x', f: 'word '.repeat(100), b: 'b '.repeat(400), t: 1 })[0];
  assert.ok(long.f.length <= 300 && long.f.endsWith('…'));
  assert.ok(long.b.length <= 500);
});

test('cards due by a day', () => {
  const deck = cards(3);
  assert.equal(dueBy(deck, { c0: [T, 1, 250, 1, 0], c1: [T + 1, 1, 250, 1, 0], c2: [T + 2, 1, 250, 1, 0] }, T + 1), 2);
});
