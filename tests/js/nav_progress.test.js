// The progress window's figures: day scores, the heatmap, the ring, per-class scores and the
// weekly report, on small logs.
process.env.TZ = 'America/New_York';
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {dayScore, dayLevel, dayTip, heatmap, weekday, ringFigures, focusTime, weekBars, classScores, focusByClass, weeklyReport, reportNoteText, tiles} from '../../engine/page/src/nav/progress.js';
import {dayOfKey, keyOfDay} from '../../engine/page/src/study/log.js';

test('day scores, levels and tips', () => {
  const cases = [
    [{}, 0, 0, 'nothing'],
    [{ f: 2 }, 6, 2, '2 focus'],
    [{ c: 8 }, 1, 1, '8 cards'],
    [{ q: 1 }, 3, 2, '1 quiz'],
    [{ q: 2, r: 2 }, 7, 3, '2 quizzes, 2 reminders done'],
    [{ f: 4, c: 16 }, 14, 4, '4 focus, 16 cards'],
    [{ qd: 1, r: 1 }, 1.5, 1, '1 reminders done'],
    [{ qd: 2 }, 2, 1, 'nothing'],
    [{ f: 'x', c: -0 }, 0, 0, 'nothing'],
  ];
  for (const [rec, score, level, tip] of cases) {
    assert.equal(dayScore(rec), score, JSON.stringify(rec));
    assert.equal(dayLevel(dayScore(rec)), level, JSON.stringify(rec));
    assert.equal(dayTip('Dec 1', rec), `Dec 1: ${tip}`);
  }
  assert.equal(dayLevel(20, true), -1);
  assert.equal(dayScore(null), 0);
});

test('the heatmap: 20 Sunday-to-Saturday weeks ending with this week, future days empty', () => {
  // Wednesday 2026-12-09.
  const today = dayOfKey('2026-12-09');
  assert.equal(weekday(today), 3);
  assert.equal(weekday(dayOfKey('2026-12-06')), 0);
  const log = { '2026-12-09': { f: 2 }, '2026-12-06': { c: 120 }, '2026-08-02': { q: 1 }, '2026-08-01': { q: 9 } };
  const map = heatmap(log, today);
  assert.equal(map.cols.length, 20);
  assert.ok(map.cols.every((c) => c.days.length === 7 && weekday(c.days[0].day) === 0));
  const last = map.cols[19].days;
  assert.deepEqual(last.map((d) => d.level), [4, 0, 0, 2, -1, -1, -1]);
  assert.equal(last[3].today, true);
  assert.equal(last[3].tip, 'Dec 9: 2 focus');
  // The first column starts on Sunday 2026-07-26; 2026-08-01 (Saturday) is in it.
  assert.equal(map.cols[0].days[0].key, '2026-07-26');
  assert.equal(map.cols[0].month, 'Aug');
  assert.equal(map.cols[1].month, '');
  assert.equal(map.cols.filter((c) => c.month).map((c) => c.month).join(' '), 'Aug Sep Oct Nov Dec');
  assert.equal(map.studied, 4);
});

test('the level ring and focus time', () => {
  const cases = [
    [0, { level: 1, name: 'Spark', share: 0, need: 100, next: 2, points: 0 }],
    [150, { level: 2, name: 'Neuron', share: 0.25, need: 150, next: 3, points: 150 }],
    [300, { level: 3, name: 'Synapse', share: 0, need: 300, next: 4, points: 300 }],
    [-5, { level: 1, name: 'Spark', share: 0, need: 100, next: 2, points: 0 }],
  ];
  for (const [xp, want] of cases) assert.deepEqual(ringFigures(xp), want, `${xp} XP`);
  assert.deepEqual([0, 59, 60, 61, 150, 600].map(focusTime), ['0 min', '59 min', '1 h', '1 h 1 min', '2 h 30 min', '10 h']);
});

test('this week\'s bars scale to at least 25 minutes and 20 cards', () => {
  const today = dayOfKey('2026-12-09');
  const bars = weekBars({ '2026-12-09': { m: 50, c: 10 }, '2026-12-08': { m: 10 }, '2026-12-01': { m: 500 } }, today);
  assert.equal(bars.length, 7);
  assert.equal(bars[6].focusShare, 1);
  assert.equal(bars[5].focusShare, 0.2);
  assert.equal(bars[6].cardShare, 0.5);
  const quiet = weekBars({ '2026-12-09': { m: 5, c: 4 } }, today);
  assert.equal(quiet[6].focusShare, 0.2);
  assert.equal(quiet[6].cardShare, 0.2);
});

test('per-class scores: tested unit notes, average of every scored note, untested last', () => {
  const notes = [
    { p: 'Bio/U1', group: 0, units: true }, { p: 'Bio/U2', group: 0, units: true }, { p: 'Bio/Idea', group: 0, units: false },
    { p: 'Hist/U1', group: 1, units: true },
    { p: 'Chem/U1', group: 2, units: true }, { p: 'Chem/U2', group: 2, units: true },
    { p: 'Diary/x', group: 3, units: false },
  ];
  const quiz = { 'Bio/U1': { r: 5, t: 10 }, 'Bio/Idea': { r: 10, t: 10 }, 'Chem/U1': { r: 9, t: 10 }, 'Diary/x': { r: 1, t: 1 }, 'Chem/U2': { r: 1, t: 0 } };
  const names = ['Biology', 'History', 'Chemistry', 'Diary'];
  const got = classScores(notes, quiz, (g) => names[g]);
  assert.deepEqual(got.map((c) => [c.name, c.tested, c.units, c.avg === null ? null : Math.round(c.avg * 100), c.mastery]),
                   [['Chemistry', 1, 2, 90, 0], ['Biology', 1, 2, 75, 1], ['History', 0, 1, null, 4]]);
});

test('focus by class over the last 30 days, largest first', () => {
  const today = dayOfKey('2026-12-09');
  const log = { [keyOfDay(today)]: { fc: { Biology: 25, History: 10 } }, [keyOfDay(today - 29)]: { fc: { History: 30 } }, [keyOfDay(today - 30)]: { fc: { Chemistry: 99 } },
    [keyOfDay(today - 1)]: { fc: 'bad' } };
  assert.deepEqual(focusByClass(log, today), [{ name: 'History', mins: 40 }, { name: 'Biology', mins: 25 }]);
});

test('the weekly report compares with last week and lists classes and notes to review', () => {
  const today = dayOfKey('2026-12-09');
  const log = {};
  const put = (back, rec) => (log[keyOfDay(today - back)] = rec);
  put(0, { f: 2, m: 50, c: 20, ok: 15, x: 100 });
  put(1, { q: 2, qp: 150, r: 3, x: 40 });
  put(3, { c: 2 });
  put(8, { f: 5, m: 125, c: 10 });
  const classes = [{ name: 'Biology', tested: 1, units: 2, avg: 0.75 }, { name: 'History', tested: 0, units: 3, avg: null }];
  const report = weeklyReport({ log, xp: 640 }, today, classes, [{ name: 'Cells', pct: 40 }]);
  assert.equal(report, [
    '# Weekly report: Dec 3 – Dec 9',
    '',
    '_Made by Mind Atlas._',
    '',
    '- **Focus:** 2 sessions, 50 min (down from 5 last week)',
    '- **Flashcards:** 22 reviewed, 68% right (up from 10 last week)',
    '- **Test me:** 2 quizzes, average 75%',
    '- **Reminders done:** 3',
    '- **Days studied:** 2 of 7 · streak 2 (best 2)',
    '- **Level:** 4 Circuit · 640 XP (140 this week)',
    '',
    '## Classes',
    '',
    '- Biology: 1 of 2 unit notes tested · average 75%',
    '- History: 0 of 3 unit notes tested',
    '',
    '## Review next',
    '',
    '- [[Cells]] 40%',
    '',
  ].join('\n'));
  assert.ok(reportNoteText(report).startsWith('_Made by Mind Atlas._'));
  // An empty log: no comparison, no average, nothing studied.
  const empty = weeklyReport({ log: {}, xp: 0 }, today);
  assert.match(empty, /- \*\*Focus:\*\* 0 sessions, 0 min\n/);
  assert.match(empty, /- \*\*Test me:\*\* 0 quizzes\n/);
  assert.doesNotMatch(empty, /## Classes/);
});

test('tiles total the whole log', () => {
  const today = dayOfKey('2026-12-09');
  const t = tiles({ [keyOfDay(today)]: { f: 1, m: 25, c: 10, ok: 7, q: 1 }, [keyOfDay(today - 1)]: { f: 3, m: 75 } }, today);
  assert.deepEqual([t.streak, t.best, t.focus, t.sessions, t.cards, t.right, t.quizzes], [2, 2, '1 h 40 min', 4, 10, 70, 1]);
});
