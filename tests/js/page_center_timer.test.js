import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StudyTimer, clock, countLine, todayCount, countedLog, recordFocus, minutes } from '../../engine/page/src/tools/timer/timer.js';

const name = (i) => ['Cells', 'Atoms'][i] ?? '?';

test('start, pause with the seconds left rounded up, resume, reset', () => {
  const t = new StudyTimer({ focus: 25, brk: 5 });
  assert.deepEqual([t.mode, t.left, t.running, t.buttonLabel()], ['focus', 1500, false, 'Start']);
  t.start(1000, 1);
  assert.equal(t.note, 1, 'the selected note becomes the studied one');
  assert.equal(t.tick(1000 + 10400), null);
  assert.equal(t.left, 1490, 'ceiling of the ms left');
  t.pause(1000 + 10400);
  assert.deepEqual([t.left, t.running, t.midway(), t.buttonLabel()], [1490, false, true, 'Resume']);
  t.start(50000, 0);
  assert.equal(t.note, 1, 'a studied note stays through a pause');
  assert.equal(t.end, 50000 + 1490 * 1000);
  assert.equal(t.buttonLabel(), 'Pause');
  t.reset();
  assert.deepEqual([t.mode, t.left, t.running, t.note], ['focus', 1500, false, -1]);
});

test('a focus session ends once and starts the break, even after a long sleep; the break ends stopped', () => {
  const t = new StudyTimer({ focus: 25, brk: 5 });
  t.start(0, -1);
  // The page slept three hours: one tick sees the end.
  const late = 3 * 3600 * 1000;
  assert.equal(t.tick(late), 'focus-done');
  assert.deepEqual([t.mode, t.running, t.left], ['break', true, 300]);
  assert.equal(t.tick(late + 500), null, 'it is counted once');
  assert.equal(t.label(-1, name), 'Break. Stretch, drink water.');
  assert.equal(t.tick(late + 300 * 1000), 'break-done');
  assert.deepEqual([t.mode, t.running, t.left, t.buttonLabel()], ['focus', false, 1500, 'Start']);
  assert.equal(t.tick(late + 400 * 1000), null, 'a stopped timer does nothing');
});

test('presets reset the time left only while stopped', () => {
  const cfg = { focus: 25, brk: 5 };
  const t = new StudyTimer(cfg);
  t.preset(50, 10);
  assert.deepEqual([cfg.focus, cfg.brk, t.left], [50, 10, 3000]);
  t.start(0);
  t.preset(15, 3);
  assert.equal(t.left, 3000, 'running: the session goes on');
  assert.deepEqual(minutes({ focus: -1, brk: 'x' }), { focus: 25, brk: 5 });
});

test('labels, glow on even seconds, and the record the mini window gets', () => {
  const t = new StudyTimer({ focus: 25, brk: 5 });
  assert.equal(t.label(-1, name), 'Focus. Select a note to study it');
  assert.equal(t.label(0, name), 'Will study Cells');
  t.start(0, 1);
  assert.equal(t.label(0, name), 'Studying Atoms');
  t.tick(1000);
  assert.equal(t.left, 1499);
  assert.equal(t.glows(), false);
  t.tick(2000);
  assert.equal(t.glows(), true);
  assert.deepEqual(t.record(name), { left: 1498, mode: 'focus', running: true, note: 'Atoms', focus: 25, brk: 5 });
  t.reset();
  assert.equal(t.record(name).note, '');
  t.mode = 'break';
  assert.equal(t.buttonLabel(), 'Start break');
});

test('clock, count line, and the log of today only', () => {
  assert.deepEqual([clock(0), clock(59), clock(1500), clock(-3), clock(3600)], ['00:00', '00:59', '25:00', '00:00', '60:00']);
  assert.deepEqual([countLine(0), countLine(1), countLine(2)], ['0 focus sessions today', '1 focus session today', '2 focus sessions today']);
  assert.deepEqual(countedLog({ '2026-03-10': 4 }, '2026-03-11'), { '2026-03-11': 1 }, 'yesterday is replaced, not kept');
  assert.deepEqual(countedLog({ '2026-03-11': 2 }, '2026-03-11'), { '2026-03-11': 3 });
  assert.equal(todayCount({ '2026-03-11': 'lots' }, '2026-03-11'), 0);
  assert.equal(todayCount(null, '2026-03-11'), 0);
});

test('a finished focus session goes into the study log with its minutes, class and points', () => {
  const cfg = { log: { '2026-03-11': { f: 1, m: 25, fc: { Biology: 25 }, x: 20 } }, xp: 100 };
  recordFocus(cfg, '2026-03-11', 50, 'Biology', new Date(2026, 2, 11, 23, 0));
  recordFocus(cfg, '2026-03-11', 25, '', new Date(2026, 2, 11, 12, 0));
  assert.deepEqual(cfg.log['2026-03-11'], { f: 3, m: 100, fc: { Biology: 75, 'No note': 25 }, x: 60, owl: 1 });
  assert.equal(cfg.xp, 140);
  const big = { log: {} };
  for (let k = 0; k < 421; k++) big.log[`2025-${String(1 + Math.floor(k / 28) % 12).padStart(2, '0')}-${String(1 + (k % 28)).padStart(2, '0')}-${k}`] = { f: 1 };
  recordFocus(big, '2099-01-01', 25, '', new Date(2026, 2, 11, 5, 0));
  assert.equal(Object.keys(big.log).length, 400, 'the oldest days go past 420');
  assert.equal(big.log['2099-01-01'].bird, 1);
});
