import {test} from 'node:test';
import assert from 'node:assert/strict';
import {apUnitNotes, cardStanding, unitReadiness, apReadiness, biggestWinText, examCountdown, countdownText, EXAM_COURSES} from '../../engine/page/src/games/exam.js';

const note = (i, name, group, extra = {}) =>
    ({ i, name, path: `${group}/${name}.md`, group, layer: 'Units', dead: false, quiz: false, ...extra });

test('AP unit notes: the first live unit note per unit the course lists', () => {
  const notes = [
    note(0, 'AP Biology U3 Cellular Energetics', 'AP Bio'),
    note(1, 'AP Biology U3 Respiration', 'AP Bio'), // the second note of unit 3
    note(2, 'AP Bio U2 quiz', 'AP Bio', { quiz: true }),
    note(3, 'AP Bio U1 Water', 'AP Bio', { dead: true }),
    note(4, 'AP Bio U4 Signals', 'AP Bio', { layer: 'Concepts' }),
    note(5, 'AP Bio U12 Extra', 'AP Bio'), // no unit 12 in the course
    note(6, 'Cell Cycle', 'AP Bio'), // no unit number in its name
    note(7, 'U5 Revolutions', 'AP World History'),
    note(8, 'AP Calc U1 Limits', 'Calculus'), // an AP course without a table
    note(9, 'Chemistry U1 Atoms', 'Chemistry'),
    note(10, 'Unit 8 Ecology', 'AP Bio'),
  ];
  const got = apUnitNotes(notes);
  assert.deepEqual(Object.keys(got).sort(), ['bio', 'world']);
  assert.deepEqual([...got.bio].map(([u, n]) => [u, n.i]), [[3, 0], [8, 10]]);
  assert.deepEqual([...got.world].map(([u, n]) => [u, n.i]), [[5, 7]]);
  assert.deepEqual(apUnitNotes([note(9, 'Chemistry U1 Atoms', 'Chemistry')]), {});
});

test('card standing: scheduled cards and those 3 days apart or more', () => {
  const srs = {
    a: [20000, 3, 250, 2, 0], // exactly 3 days counts
    b: [20000, 2, 250, 2, 0],
    c: [20000, 40, 250, 5, 1],
    d: [20000, 9, 250], // malformed: not a schedule
    e: 'x',
  };
  const cases = [
    [['a', 'b', 'c', 'd', 'e', 'f'], { total: 6, sched: 3, long: 2 }],
    [['b'], { total: 1, sched: 1, long: 0 }],
    [[], { total: 0, sched: 0, long: 0 }],
    [['toString', 'constructor'], { total: 2, sched: 0, long: 0 }], // never read through the prototype
  ];
  for (const [keys, want] of cases) assert.deepEqual(cardStanding(keys, srs), want, keys.join());
});

test('a unit score from its quiz and its cards', () => {
  const cases = [
    [0.8, 0.4, 0.64], // both: 0.6 × quiz + 0.4 × cards
    [0.5, null, 0.5], // quiz alone
    [null, 0.75, 0.6], // cards alone count 0.8
    [null, null, 0],
    [0, 1, 0.4],
  ];
  for (const [q, c, want] of cases) assert.ok(Math.abs(unitReadiness(q, c) - want) < 1e-9, `${q} ${c}`);
});

test('readiness of a course: weighted units, cards counted from 3 schedules, the biggest win', () => {
  const n = (u) => ({ i: u, name: `AP Bio U${u}`, path: `Bio/U${u}.md` });
  const cards = (total, sched, long) => ({ total, sched, long });
  const all = (quiz) => new Map(Object.keys(EXAM_COURSES.bio.units).map((u) => [Number(u), { note: n(u), quiz, cards: null }]));
  const cases = [
    // name, units, readiness %, biggest win (unit, shown score %) or null
    ['nothing studied', new Map(), 0, [7, 0]],
    ['unit 3 with a quiz and cards', new Map([[3, { note: n(3), quiz: { r: 8, t: 10 }, cards: cards(5, 4, 2) }]]), 9, [7, 0]],
    ['cards with fewer than 3 schedules are not counted',
     new Map([
       [1, { note: n(1), quiz: { r: 1, t: 2 }, cards: cards(10, 2, 2) }],
       [2, { note: n(2), quiz: null, cards: cards(4, 3, 3) }],
     ]),
     12, [7, 0]],
    ['an untested quiz record (t = 0) is no score', new Map([[3, { note: n(3), quiz: { r: 0, t: 0 }, cards: null }]]), 0, [7, 0]],
    ['everything known', all({ r: 10, t: 10 }), 100, null],
    ['all at 95%: no win under 90%', all({ r: 19, t: 20 }), 95, null],
  ];
  for (const [name, byUnit, pct, win] of cases) {
    const r = apReadiness('bio', byUnit);
    assert.equal(r.pct, pct, name);
    assert.equal(r.units.length, 8, name);
    assert.deepEqual(r.win ? [r.win.unit, Math.round(r.win.score * 100)] : null, win, name);
  }

  // The win is the largest weight × (1 − score), not the largest weight nor the lowest score.
  const mixed = all({ r: 1, t: 1 });
  mixed.set(1, { note: n(1), quiz: { r: 0, t: 4 }, cards: null }); // weight 9.5 × 1
  mixed.set(7, { note: n(7), quiz: { r: 1, t: 2 }, cards: null }); // weight 16.5 × 0.5
  const r = apReadiness('bio', mixed);
  assert.equal(r.win.unit, 1);
  assert.equal(biggestWinText(r.win), "Biggest win: Unit 1, Chemistry of Life (8–11% of the exam, you're at 0%)");
  assert.equal(r.units.find((u) => u.unit === 2).note.path, 'Bio/U2.md');

  const world = apReadiness('world', new Map([[5, { note: n(5), quiz: { r: 3, t: 4 }, cards: null }]]));
  assert.equal(world.units.length, 9);
  assert.equal(world.pct, 10, "0.75 × 13.5 of 99 weight"); // round(10.23)
  assert.equal(apReadiness('ap', new Map()), null, 'no table, no readiness');
});

test('days to the exam count calendar days across a clock change', () => {
  const tz = process.env.TZ;
  process.env.TZ = 'America/New_York';
  try {
    const bio = EXAM_COURSES.bio; // 2027-05-03 12:00
    const cases = [
      [new Date(2027, 2, 13, 23, 30), 51, '51 days left'], // the night before clocks go forward
      [new Date(2027, 3, 2, 0, 5), 31, '31 days left'],
      [new Date(2027, 4, 2, 23, 59), 1, 'tomorrow'],
      [new Date(2027, 4, 3, 18, 0), 0, 'today'],
      [new Date(2027, 4, 4, 0, 1), -1, 'already past'],
    ];
    for (const [now, days, tail] of cases) {
      assert.equal(examCountdown(bio, now).days, days, now.toString());
      assert.ok(countdownText(bio, now).endsWith(`at 12:00 · ${tail}`), countdownText(bio, now));
    }
    assert.equal(examCountdown(bio).at.getHours(), 12);
    assert.match(countdownText(bio, new Date(2027, 0, 1)), /^AP Biology: .*May 3, 2027 at 12:00/);
  } finally {
    if (tz === undefined) delete process.env.TZ;
    else process.env.TZ = tz;
  }
});
