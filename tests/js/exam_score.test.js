import {test} from 'node:test';
import assert from 'node:assert/strict';
import {
  ExamClock, scoreExam, apBand, weakUnits, retakeMinutes, reviewReminders, resultNote, resultTitle, addExamRecord,
  examHistory,
} from '../../engine/page/src/games/exam.js';

test('the clock counts down, warns, runs over, and never counts paused time', () => {
  const c = new ExamClock(25 * 60, 1000);
  const cases = [
    [1000, '25:00', ''],
    [1000 + 500, '25:00', ''],
    [1000 + 1000, '24:59', ''],
    [1000 + 20 * 60000 + 1, '5:00', 'amber'],
    [1000 + 24 * 60000 + 1, '1:00', 'red'],
    [1000 + 25 * 60000, '+0:00', 'over'],
    [1000 + 26 * 60000 + 5000, '+1:05', 'over'],
  ];
  for (const [now, text, tone] of cases) assert.deepEqual([c.view(now).text, c.view(now).tone], [text, tone], `at ${now}`);

  // Five minutes of pause in the middle are not counted.
  const p = new ExamClock(600, 0);
  p.pause(60000);
  assert.equal(p.elapsedMs(200000), 60000, 'the clock is frozen while paused');
  p.pause(100000); // a second pause while paused changes nothing
  p.resume(360000);
  assert.deepEqual(p.finish(420000), {secs: 120, over: 0});
  // Submitting after the clock ran out records the overtime.
  const late = new ExamClock(60, 0);
  assert.deepEqual(late.finish(95400), {secs: 95, over: 35});
});

test('scoring: choices, typed answers through the recheck, written points; per unit and note', () => {
  const questions = [
    {kind: 'choice', correct: 2, unit: '1', src: 'Bio/U1'},
    {kind: 'choice', correct: 0, unit: '1', src: 'Bio/Osmosis'},
    {kind: 'typed', answer: 'osmosis', unit: '2', src: 'Bio/U2'},
    {kind: 'typed', answer: 'mitosis', unit: '2', src: 'Bio/U2'},
    {kind: 'tf', correct: 1, unit: '2', src: 'Bio/U2'},
  ];
  const answers = [2, 1, 'Osmosis', '   ', null];
  const written = [{unit: '1', src: 'Bio/U1', parts: [{points: ['a', 'b']}, {points: ['c']}]}];
  const seen = [];
  const r = scoreExam({questions, answers, written, ticks: [['0.1', '1.0', '7.7']], typedOk: (a, q) => {
    seen.push(a);
    return a.toLowerCase() === q.answer;
  }});
  assert.deepEqual(r.results, [true, false, true, false, false]);
  assert.deepEqual(seen, ['Osmosis'], 'a blank typed answer is wrong without a check');
  assert.deepEqual([r.pts, r.max, r.pct], [4, 8, 50]);
  assert.deepEqual(r.mc, [2, 5]);
  assert.deepEqual(r.wr, [2, 3], 'a tick naming no point counts nothing');
  assert.deepEqual(r.units, {1: [3, 5], 2: [1, 3]});
  assert.deepEqual(r.notes, {'Bio/U1': [3, 4], 'Bio/Osmosis': [0, 1], 'Bio/U2': [1, 3]});
  assert.deepEqual(r.missed, [1, 3, 4]);
  const none = scoreExam({questions: [], answers: [], typedOk: () => true});
  assert.deepEqual([none.pct, none.max], [0, 0]);
});

test('AP bands and weak units', () => {
  const bands = [[100, 5], [72, 5], [71, 4], [58, 4], [57, 3], [45, 3], [44, 2], [32, 2], [31, 1], [0, 1]];
  for (const [pct, want] of bands) assert.equal(apBand(pct), want, `${pct}%`);
  assert.deepEqual(weakUnits({1: [4, 5], 2: [1, 4], 3: [3, 4], 4: [0, 0], 5: [2, 4]}), [{key: '2', pct: 25}, {key: '5', pct: 50}]);
  assert.deepEqual(weakUnits({1: [4, 5]}), [], 'nothing under 80%');
  const retake = [[1, 3], [2, 3], [3, 4], [10, 12], [11, 14]];
  for (const [n, want] of retake) assert.equal(retakeMinutes(n), want);
});

test('review reminders fall on the following days at the planned time', () => {
  const now = new Date(2026, 11, 31, 22, 15); // New Year's Eve, late
  const got = reviewReminders([{label: 'Unit 3: Cellular Energetics', pct: 40, note: 'Bio/U3'}, {label: 'Unit 1: Chemistry of Life', pct: 62, note: 'Bio/U1'}], now, '16:30');
  assert.deepEqual(got, [
    {op: 'add', text: 'Review Unit 3: Cellular Energetics (practice exam: 40%)', date: '2027-01-01', time: '16:30', note: 'Bio/U3'},
    {op: 'add', text: 'Review Unit 1: Chemistry of Life (practice exam: 62%)', date: '2027-01-02', time: '16:30', note: 'Bio/U1'},
  ]);
  assert.equal(reviewReminders([{label: 'x', pct: 1}], now, '25:99; rm')[0].time, '16:30', 'a bad planned time falls back');
});

test('the results note: score line, a table by unit, missed questions with answers', () => {
  const md = resultNote({
    pct: 72, pts: 18, max: 25, minutes: 14,
    units: [{name: 'AP Biology U3 Energetics', label: 'Unit 3: Cellular Energetics', p: 3, t: 4},
      {name: 'Odd | name]]', label: 'Odd', p: 0, t: 2}],
    missed: [{text: 'What is\nATP?', answer: 'energy | currency'}],
  });
  assert.equal(md, [
    '**Score:** 72% (18 / 25 points) · 14 minutes',
    '',
    '## By unit',
    '',
    '| Unit | Score |',
    '|---|---|',
    '| [[AP Biology U3 Energetics\\|Unit 3: Cellular Energetics]] | 3/4 (75%) |',
    '| [[Odd name\\|Odd]] | 0/2 (0%) |',
    '',
    '## Missed',
    '',
    '- What is ATP?',
    '    Answer: energy | currency',
    '',
  ].join('\n'));
  assert.equal(resultTitle('Biology', new Date(2026, 4, 3, 9)), 'Practice exam Biology 2026-05-03');
});

test('exam records: the last 60 kept, malformed ones dropped', () => {
  const rec = (at) => ({at, g: 'Biology', kind: 'bio', title: 'Mini exam', pct: 50, pts: 5, max: 10, n: 10, secs: 60, over: 0, units: {1: [5, 10]}});
  let list = [];
  for (let k = 0; k < 61; k++) list = addExamRecord(list, rec(k));
  assert.equal(list.length, 60);
  assert.equal(list[0].at, 1, 'the oldest went first');
  const hostile = [null, 'x', {at: 'soon', g: 'B'}, {at: 5}, {at: 6, g: 'B', units: {1: 'all', 2: [1, 2], 3: [null, 1]}}];
  assert.deepEqual(examHistory(hostile).map((r) => [r.at, r.units]), [[6, {2: [1, 2]}]]);
  assert.deepEqual(examHistory({not: 'a list'}), []);
});
