// London: its winter noon is 12:00 UTC exactly, where a day number rounded from local noon
// would give two dates across the spring change the same number.
process.env.TZ = 'Europe/London';
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {dateKey, dayNumber, dayOfKey, keyOfDay, isDateKey, levelOf, levelName, levelPoints, isActive, streak, bestStreak, mastery, logAct, ACTS, goalMet, newAchievements, masteryFacts, catchUpAchievements, seedLog, ACHIEVEMENTS} from '../../engine/page/src/study/log.js';
import {readStudy} from '../../engine/page/src/study/state.js';

test('the zone is really the fixed one', () => {
  assert.equal(new Date(2025, 0, 15).getTimezoneOffset(), 0);
  assert.equal(new Date(2025, 6, 15).getTimezoneOffset(), -60);
});

test('day numbers count calendar days through both daylight-saving changes', () => {
  const days = [];
  for (let d = 25; d <= 31; d++) days.push(dayNumber(new Date(2025, 2, d, 0, 30)));
  for (let d = 24; d <= 31; d++) days.push(dayNumber(new Date(2025, 9, d, 23, 30)));
  for (let k = 1; k < 7; k++) assert.equal(days[k] - days[k - 1], 1, `March ${25 + k}`);
  for (let k = 8; k < days.length; k++) assert.equal(days[k] - days[k - 1], 1, `October ${24 + k - 7}`);
  // The whole of one date is one day number, whatever the hour.
  for (const h of [0, 1, 2, 3, 12, 23])
    assert.equal(dayNumber(new Date(2025, 2, 30, h, 59)), dayNumber(new Date(2025, 2, 30, 12)));
  assert.equal(keyOfDay(dayNumber(new Date(2025, 2, 30, 1, 30))), '2025-03-30');
  assert.equal(dayOfKey('2025-03-30'), dayNumber(new Date(2025, 2, 30)));
  assert.equal(dateKey(new Date(2025, 2, 30, 0, 10)), '2025-03-30');
});

test('date keys are real dates', () => {
  const cases = [
    ['2025-02-28', true], ['2024-02-29', true], ['2025-02-29', false], ['2025-13-01', false], ['2025-1-01', false],
    ['x2025-01-01', false], ['__proto__', false]
  ];
  for (const [k, want] of cases) assert.equal(isDateKey(k), want, k);
});

test('levels and their names', () => {
  const cases = [
    [0, 1, 'Spark'], [99, 1, 'Spark'], [100, 2, 'Neuron'], [299, 2, 'Neuron'], [300, 3, 'Synapse'], [600, 4, 'Circuit'],
    [levelPoints(10), 10, 'Big Brain'], [levelPoints(11) - 1, 10, 'Big Brain'], [levelPoints(11), 11, 'Big Brain 2'],
    [levelPoints(40), 40, 'Big Brain 31'], [-5, 1, 'Spark'], [NaN, 1, 'Spark']
  ];
  for (const [xp, lvl, name] of cases) {
    assert.equal(levelOf(xp), lvl, `xp ${xp}`);
    assert.equal(levelName(levelOf(xp)), name);
  }
});

const fresh = (extra = {}) => ({...readStudy({}), ...extra });

test('a day counts for the streak with a focus session, 5 cards, a quiz or the question of the day', () => {
  const cases = [
    [{ c: 4 }, false], [{ c: 5 }, true], [{ f: 1 }, true], [{ q: 1 }, true], [{ qd: 1 }, true],
    [{ x: 50, r: 3, g: 2 }, false], [null, false]
  ];
  for (const [rec, want] of cases) assert.equal(isActive(rec), want, JSON.stringify(rec));
});

test('streaks count back from today, or from yesterday while today is quiet', () => {
  const today = dayOfKey('2025-03-31');
  const log = {
    '2025-03-27': { c: 9 },
    '2025-03-28': { f: 1 },
    '2025-03-29': { q: 1 },
    '2025-03-30': { c: 5 },
    '2025-03-31': { c: 2 }
  };
  assert.equal(streak(log, today), 4, 'today not active yet: from yesterday');
  log['2025-03-31'].c = 5;
  assert.equal(streak(log, today), 5);
  assert.equal(streak(log, today + 2), 0, 'a gap of a day ends it');
  log['2025-03-20'] = { f: 2 };
  log['2025-03-21'] = { f: 2 };
  assert.equal(bestStreak(log), 5);
  assert.equal(
      bestStreak({ '2025-12-31': { q: 1 }, '2026-01-01': { q: 1 }, '2026-01-02': { c: 4 } }), 2,
      'runs across a new year');
});

test('mastery from a note\'s last result', () => {
  const cases = [
    [{ r: 9, t: 10 }, 0], [{ r: 7, t: 10 }, 1], [{ r: 5, t: 10 }, 2], [{ r: 4.9, t: 10 }, 3], [null, 4],
    [{ r: 0, t: 0 }, 4]
  ];
  for (const [e, want] of cases) assert.equal(mastery(e), want, JSON.stringify(e));
});

test('logging activities: counters, points, night owl and early bird', () => {
  const st = fresh({ goals: { focus: 0, cards: 0, newCards: 15 } });
  const at = (h) => new Date(2025, 4, 6, h, 15);
  const cases = [
    [ACTS.card({ c: 1, ok: 1, n: 1 }, 3), 10, { c: 1, ok: 1, n: 1, x: 3 }],
    [ACTS.quiz(86, 10), 12, { q: 1, qp: 86, x: 19 }],
    [ACTS.quiz(100, 5), 21, { q: 1, qp: 100, ace: 1, x: 20 }],
    [ACTS.quiz(100, 4), 3, { q: 1, qp: 100, x: 20 }],
    [ACTS.exam(100, 10), 5, { q: 1, qp: 100, ace: 1, x: 40, bird: 1 }],
    [ACTS.exam(100, 9), 2, { q: 1, qp: 100, x: 40, owl: 1 }],
    [ACTS.focus(25, 'Biology'), 22, { f: 1, m: 25, fc: { Biology: 25 }, x: 20, owl: 1 }],
    [ACTS.reminder(), 23, { r: 1, x: 5 }], // not study: no night owl,
    [ACTS.match(true), 23, { g: 1, gm: 1, x: 15 }],
    [ACTS.speed(55), 23, { g: 1, gm: 1, x: 40 }],
    [ACTS.teach(40), 6, { tb: 1, x: 8 }],
  ];
  for (const [act, hour, want] of cases) {
    const s = fresh({ goals: st.goals });
    logAct(s, act, { now: at(hour) });
    const rec = s.log['2025-05-06'];
    // Achievements add their own points; compare the activity's part only.
    assert.equal(s.xp - Object.keys(s.ach).length * 30, want.x, JSON.stringify(act));
    assert.deepEqual({...rec, x: rec.x - Object.keys(s.ach).length * 30 }, want, JSON.stringify(act));
  }
});

test('the daily goal: met once, 25 points, only with a goal set', () => {
  assert.equal(goalMet({ f: 5, c: 100 }, { focus: 0, cards: 0 }), false);
  assert.equal(goalMet({ f: 2, c: 19 }, { focus: 2, cards: 20 }), false);
  assert.equal(goalMet({ f: 0, c: 20 }, { focus: 0, cards: 20 }), true);
  const st = fresh({ goals: { focus: 1, cards: 2, newCards: 15 } });
  const now = new Date(2025, 4, 6, 12);
  assert.equal(logAct(st, ACTS.card({ c: 1 }, 2), { now }).goal, false);
  assert.equal(logAct(st, ACTS.card({ c: 1 }, 2), { now }).goal, false, 'focus still missing');
  const r = logAct(st, ACTS.focus(25, ''), { now });
  assert.equal(r.goal, true);
  assert.equal(st.log['2025-05-06'].goal, 1);
  assert.ok(r.earned.some((a) => a.id === 'goal'));
  assert.equal(logAct(st, ACTS.card({ c: 1 }, 2), { now }).goal, false, 'once a day');
  assert.equal(st.xp, 2 + 2 + 20 + 25 + 30 * Object.keys(st.ach).length + 2);
  assert.equal(st.log['2025-05-06'].x, st.xp);
});

test('reaching 100 points moves from Spark to level 2 Neuron', () => {
  const st = fresh({ xp: 97 });
  const r = logAct(st, ACTS.card({ c: 1, ok: 1 }, 3), { now: new Date(2025, 4, 6, 12) });
  assert.equal(st.xp, 100);
  assert.equal(r.level, 2);
  assert.equal(levelName(r.level), 'Neuron');
  assert.equal(logAct(st, ACTS.reminder(), { now: new Date(2025, 4, 6, 12) }).level, 0);
});

test('achievements are earned once, from the totals of every day', () => {
  const st = fresh();
  for (let d = 1; d <= 3; d++) st.log[`2025-05-0${d}`] = { c: 40, q: 1 };
  const ids = newAchievements(st).map((a) => a.id);
  assert.deepEqual(ids.sort(), ['cards100', 'quiz1', 'streak3']);
  const r = logAct(st, ACTS.reminder(), { now: new Date(2025, 4, 3, 12) });
  assert.deepEqual(r.earned.map((a) => a.id).sort(), ['cards100', 'quiz1', 'streak3']);
  assert.equal(st.xp, 5 + 90);
  assert.equal(logAct(st, ACTS.reminder(), { now: new Date(2025, 4, 3, 12) }).earned.length, 0);
  assert.equal(ACHIEVEMENTS.length, 22);
});

test('mastery and class facts for the two note-based achievements', () => {
  const notes = [
    { p: 'Bio/U1', group: 'Bio', units: true },
    { p: 'Bio/c', group: 'Bio', units: false },
    { p: 'Hist/U1', group: 'Hist', units: true },
    { p: 'Hist/c', group: 'Hist', units: false },
  ];
  const some = { 'Bio/c': { r: 9, t: 10 } };
  assert.deepEqual(masteryFacts(some, notes), { mastered: 1, classes: false });
  assert.deepEqual(masteryFacts({...some, 'Hist/U1': { r: 1, t: 10 } }, notes), { mastered: 1, classes: true });
  assert.equal(masteryFacts(some, notes.slice(0, 2)).classes, false, 'one class is not every class');
  const st = fresh();
  assert.ok(newAchievements(st, { mastered: 5, classes: true }).some((a) => a.id === 'master5'));
  assert.ok(newAchievements(st, { mastered: 4, classes: true }).every((a) => a.id !== 'master5'));
});

test('the log keeps 400 days once it passes 420', () => {
  const st = fresh();
  const start = dayOfKey('2024-01-01');
  for (let k = 0; k < 420; k++) st.log[keyOfDay(start + k)] = { r: 1 };
  logAct(st, ACTS.reminder(), { now: new Date(2025, 4, 6, 12) });
  const keys = Object.keys(st.log).sort();
  assert.equal(keys.length, 400);
  assert.equal(keys.at(-1), '2025-05-06');
  assert.equal(keys[0], keyOfDay(start + 21));
});

test('first start: the log is seeded from the timer and saved quiz results; achievements caught up quietly', () => {
  const st = fresh({ quiz: { 'Bio/Cells': { r: 8, t: 10, at: Date.UTC(2025, 3, 2, 12) / 1000, n: 1 } } });
  assert.equal(seedLog(st, { '2025-04-01': 3, 'bad': 4, '2025-04-03': -1 }), true);
  assert.deepEqual(st.log, { '2025-04-01': { f: 3 }, '2025-04-02': { q: 1, qp: 80 } });
  assert.equal(seedLog(st, { '2025-04-05': 1 }), false, 'only into an empty log');
  const earned = catchUpAchievements(st);
  assert.deepEqual(earned.map((a) => a.id).sort(), ['focus1', 'quiz1']);
  assert.equal(st.xp, 0, 'no points for catching up');
});
