// Habits, rediscover, the daily rules (timer, breathing, themes, streak reminder, recap),
// assignment steps, the brain pet and the sound maths. Fixed zone with a clock change.
process.env.TZ = 'America/New_York';
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Graph} from '../../engine/page/src/graph.js';
import {dayNumber, keyOfDay} from '../../engine/page/src/study/log.js';
import {readStudy} from '../../engine/page/src/study/state.js';
import {cleanHabits, toggleHabit, habitStreak, lastWeek, ALL_DONE} from '../../engine/page/src/extras/habits.js';
import {rediscoverPool, pickRediscover, cleanRedisc, teaserLine, ageText} from '../../engine/page/src/extras/rediscover.js';
import {customTimer, breathAt, themeAt, turnOnAuto, autoOnText, seasonalTheme, streakWarning, recapDue, recapLine, recapNumbers, recapAgenda, cleanAuto} from '../../engine/page/src/extras/daily.js';
import {stepsKey, cleanSteps, addStep, toggleStep, progress, cleanEntry} from '../../engine/page/src/extras/steps.js';
import {petStage, petShape, petMood, petLine, petName, dueCards, STAGES} from '../../engine/page/src/extras/pet.js';
import {pingFrequency, brownNoise, pinkNoise, crossfadeLoop, wantedSound, cleanAmb, cleanSounds} from '../../engine/page/src/extras/sounds.js';
import {spawnConfetti, stepConfetti, confettiAlpha, PIECES} from '../../engine/page/src/extras/confetti.js';
import {L} from './layers.js';

const active = {
  c: 5
};
// A log with active days `back` days before `today` (0 = today).
function logWith(today, back, rec = active) {
  const log = {};
  for (const b of back) log[keyOfDay(today - b)] = {...rec };
  return log;
}

// --- habits ----------------------------------------------------------------------------------

test('habit names are cleaned: strings, trimmed, at most 40 characters, no repeats, at most 10', () => {
  const long = 'x'.repeat(50);
  assert.deepEqual(cleanHabits(['  Read  20 min ', 7, null, '', 'Read 20 min', long]), ['Read 20 min', 'x'.repeat(40)]);
  assert.equal(cleanHabits(Array.from({ length: 15 }, (_, k) => `h${k}`)).length, 10);
  assert.deepEqual(cleanHabits('not a list'), []);
});

test('ticking habits: points, unticking, the all-done message only with more than one habit', () => {
  const now = new Date(2026, 2, 8, 10); // the day clocks spring forward
  const cases = [
    ['the only habit', ['Read'], [['Read', true, 3, false]]],
    ['two habits, both', ['Read', 'Walk'], [['Read', true, 3, false], ['Walk', true, 3, true]]],
    [
      'tick, untick, tick earns once per habit', ['Read', 'Walk'],
      [
        ['Read', true, 3, false], ['Read', false, 0, false], ['Read', true, 3, false], ['Read', false, 0, false],
        ['Read', true, 0, false]
      ]
    ],
  ];
  for (const [name, habits, steps] of cases) {
    const log = {};
    for (const [h, on, points, allDone] of steps) {
      const r = toggleHabit(log, habits, h, now);
      assert.deepEqual([r.on, r.points, r.allDone], [on, points, allDone], `${name}: ${h}`);
    }
  }
  const log = {};
  toggleHabit(log, ['Read'], 'Read', now);
  assert.deepEqual(log['2026-03-08'].hb, ['Read']);
  assert.equal(ALL_DONE, 'Every habit done today. Nice.');
});

test('habit streaks count back from today, or from yesterday while today is open', () => {
  const today = dayNumber(new Date(2026, 2, 8, 10));
  const withTicks = (back) => {
    const log = {};
    for (const b of back) log[keyOfDay(today - b)] = { hb: ['Read'] };
    return log;
  };
  const cases = [
    ['today and 2 before', [0, 1, 2], 3],
    ['yesterday back, today open', [1, 2, 3, 4], 4],
    ['gap two days ago', [0, 2, 3], 1],
    ['nothing', [], 0],
    ['only two days ago', [2], 0],
  ];
  for (const [name, back, want] of cases) assert.equal(habitStreak(withTicks(back), 'Read', today), want, name);
  assert.deepEqual(lastWeek(withTicks([0, 2, 6, 7]), 'Read', today), [true, false, false, false, true, false, true]);
  assert.equal(habitStreak({ [keyOfDay(today)]: { hb: ['Walk'] } }, 'Read', today), 0);
});

test('ticked habits survive the study state cleaning; junk in them does not', () => {
  const st = readStudy({
    log: { '2026-03-08': { c: 2, hb: ['Read', 5, 'x'.repeat(41), 'Walk'], hp: 2 }, '2026-03-09': { hb: 'Read' } }
  });
  assert.deepEqual(st.log['2026-03-08'], { c: 2, hb: ['Read', 'Walk'], hp: 2 });
  assert.deepEqual(st.log['2026-03-09'], {});
});

// --- rediscover ------------------------------------------------------------------------------

const DAY = 86400;
function notesGraph(notes) {
  return new Graph({
    groups: [{ name: 'Bio' }],
    nodes: notes.map(([n, l, age, x]) => ({ n, g: 0, l: L[l], p: `B/${n}`, m: 1e9 - age * DAY, x: x ? 1 : 0 }))
  });
}

test('the rediscover pool: old material notes, else the least recently edited fifth', () => {
  const now = 1e9;
  const old = notesGraph([
    ['A', 'Units', 40],
    ['B', 'Concepts', 31],
    ['C', 'Life', 90],
    ['D', 'Other', 35],
    ['E', 'Units', 60],
    ['Fresh', 'Units', 2],
    ['Hub', 'Hubs', 90],
    ['Old quiz', 'Units', 90],
    ['Reminders', 'Other', 90],
    ['Gone', 'Units', 90, true],
  ]);
  assert.deepEqual(rediscoverPool(old, now).map((i) => old.nodes[i].n), ['A', 'B', 'C', 'D', 'E']);
  // Only 2 old notes out of 30: the 6 least recently edited.
  const young = notesGraph(
      [['Old1', 'Units', 50], ['Old2', 'Units', 45], ...Array.from({ length: 28 }, (_, k) => [`N${k}`, 'Units', k])]);
  assert.deepEqual(
      rediscoverPool(young, now).map((i) => young.nodes[i].n).sort(), ['N24', 'N25', 'N26', 'N27', 'Old1', 'Old2']);
  // Fewer than 5 notes in all: all of them.
  assert.equal(rediscoverPool(notesGraph([['X', 'Units', 1], ['Y', 'Units', 1]]), now).length, 2);
});

test('rediscover picks are fixed by day and skips, and move on with each skip', () => {
  const pool = [10, 11, 12, 13, 14, 15, 16, 17];
  const day = 20500;
  assert.equal(pickRediscover(pool, day, 0), pickRediscover(pool, day, 0));
  const picks = new Set(Array.from({ length: 8 }, (_, s) => pickRediscover(pool, day, s)));
  assert.ok(picks.size >= 3, 'skips reach other notes');
  for (const p of picks) assert.ok(pool.includes(p));
  assert.equal(pickRediscover([], day, 0), -1);
  assert.deepEqual(cleanRedisc({ d: '2026-03-08', p: 'B/A', n: 2 }, '2026-03-08'), { d: '2026-03-08', p: 'B/A', n: 2 });
  assert.deepEqual(cleanRedisc({ d: '2026-03-07', p: 'B/A', n: 2 }, '2026-03-08'), { d: '2026-03-08', p: '', n: 0 });
  assert.deepEqual(cleanRedisc({ d: '2026-03-08', p: 'B/A', n: -1 }, '2026-03-08').n, 0);
});

test('the rediscover card line skips front matter, short lines and AI credit lines', () => {
  const text =
      `---\ntitle: a very long front matter line that goes past thirty\n---\n# Short\n_Written by Claude from [[X]]. Check it against the original._\n- Cells divide by mitosis, which copies every chromosome once.\n`;
  assert.equal(teaserLine(text), 'Cells divide by mitosis, which copies every chromosome once.');
  assert.equal(teaserLine(`${'word '.repeat(60)}`).length, 170);
  assert.equal(teaserLine('tiny'), '');
  assert.deepEqual(
      [ageText(1e9 - 40 * DAY, 1e9), ageText(1e9 - 100 * DAY, 1e9), ageText(1e9, 1e9)],
      ['40 days ago', '3 months ago', 'today']);
});

// --- timer, breathing, themes ----------------------------------------------------------------

test('the custom timer rounds and bounds its minutes', () => {
  const cases = [
    [25, 5, 25, 5],
    ['45.6', '7.4', 46, 7],
    [0, 0, 1, 1],
    [500, 90, 180, 60],
    ['', 'x', 25, 5],
    [-3, 61, 1, 60],
  ];
  for (const [f, b, wf, wb] of cases) {
    const r = customTimer(f, b);
    assert.deepEqual([r.focus, r.brk], [wf, wb], `${f}/${b}`);
  }
  assert.equal(customTimer(30, 10).text, 'Timer set to 30 minutes of focus and 10 minutes of break.');
});

test('box breathing: four phases of 4 seconds, four rounds, then done', () => {
  const cases = [
    [0, 'Breathe in', 1],
    [4, 'Hold', 1],
    [8.5, 'Breathe out', 1],
    [12, 'Hold', 1],
    [16, 'Breathe in', 2],
    [63.9, 'Hold', 4],
  ];
  for (const [t, phase, round] of cases) {
    const b = breathAt(t);
    assert.deepEqual([b.phase, b.round, b.label], [phase, round, `Round ${round} of 4`], String(t));
  }
  assert.deepEqual([breathAt(64).done, breathAt(64).label], [true, 'Nice. You can stop here.']);
});

test('auto theme: day theme from `from` until `to`, night otherwise; turning on keeps the current theme', () => {
  const a = { on: true, day: 'paper', night: 'bio', from: 7, to: 19 };
  const cases = [[6, 'bio'], [7, 'paper'], [12, 'paper'], [18, 'paper'], [19, 'bio'], [23, 'bio']];
  for (const [h, want] of cases) assert.equal(themeAt(a, h), want, `${h}:00`);
  // Hours across midnight.
  assert.equal(themeAt({...a, from: 20, to: 6 }, 23), 'paper');
  assert.equal(themeAt({...a, from: 20, to: 6 }, 12), 'bio');
  assert.deepEqual(
      cleanAuto({ on: 'yes', day: 'nope', from: 25 }), { on: false, day: 'paper', night: 'bio', from: 7, to: 19 });
  const dark = turnOnAuto(undefined, { palette: 'neon' });
  assert.deepEqual([dark.on, dark.day, dark.night], [true, 'paper', 'neon']);
  const light = turnOnAuto(undefined, { palette: 'sepia' });
  assert.deepEqual([light.day, light.night], ['sepia', 'bio']);
  assert.equal(
      autoOnText({ day: 'paper', night: 'bio', from: 7, to: 19 }),
      'Auto theme on: Paper from 7 AM, Bioluminescent from 7 PM.');
});

test('seasonal themes by month', () => {
  const want = [
    'winter', 'winter', 'spring', 'spring', 'spring', 'ocean', 'ocean', 'ocean', 'autumn', 'spooky', 'winter', 'winter'
  ];
  assert.deepEqual(Array.from({ length: 12 }, (_, m) => seasonalTheme(m)), want);
});

// --- streak reminder and recap ---------------------------------------------------------------

test('the streak reminder: from 20:00, once a day, today idle and a streak of 2 or more to yesterday', () => {
  const at = (h, m = 0) => new Date(2026, 2, 8, h, m);
  const today = dayNumber(at(12));
  const cases = [
    ['evening, streak 3', logWith(today, [1, 2, 3]), '', at(20, 5), 'Keep your 3-day streak going'],
    ['before 20:00', logWith(today, [1, 2, 3]), '', at(19, 59), null],
    ['already warned today', logWith(today, [1, 2, 3]), '2026-03-08', at(21), null],
    ['today already active', logWith(today, [0, 1, 2]), '', at(21), null],
    ['streak of 1', logWith(today, [1]), '', at(21), null],
  ];
  for (const [name, log, warned, now, want] of cases)
    assert.equal(streakWarning(log, warned, now)?.title ?? null, want, name);
  assert.equal(
      streakWarning(logWith(today, [1, 2]), '', at(22)).body,
      'Five flashcards or one focus session keeps it alive. Press D.');
});

test('the recap: due from 20:30 once a day; its lines and numbers', () => {
  const cases = [
    [20, 29, '', false], [20, 30, '', true], [23, 59, '', true], [21, 0, '2026-03-08', false],
    [21, 0, '2026-03-07', true]
  ];
  for (const [h, m, day, want] of cases)
    assert.equal(recapDue(day, new Date(2026, 2, 8, h, m)), want, `${h}:${m} ${day}`);
  assert.equal(recapLine({ f: 1 }, 4), "That's a study day. Streak: 4 days.");
  assert.equal(
      recapLine({ c: 2 }, 0), 'No studying logged today yet. Five flashcards before bed keeps your streak going.');
  assert.deepEqual(
      recapNumbers({ m: 50, f: 2, c: 8, ok: 6, q: 1, x: 70 }),
      { minutes: 50, sessions: 2, cards: 8, right: 75, quizzes: 1, games: 0, points: 70 });
  assert.equal(recapNumbers(null).right, 0);
});

test('the recap agenda: tomorrow across the clock change, tests of the next 7 days', () => {
  const now = new Date(2026, 2, 7, 21); // Saturday; clocks change on Sunday
  const cal = [
    { k: 'due', t: 'Essay draft', d: '2026-03-08' },
    { k: 'task', t: 'Done thing', d: '2026-03-08', done: true },
    { k: 'event', t: 'Bio unit 3 test', d: '2026-03-10' },
    { k: 'due', t: 'History quiz', d: '2026-03-14' },
    { k: 'due', t: 'Final exam', d: '2026-03-15' },
    { k: 'due', t: 'Past test', d: '2026-03-07' },
    { k: 'due', t: 'Contest entry', d: '2026-03-09' },
  ];
  const rems = [{ text: 'Call Sam', d: '2026-03-08' }, { text: 'Later', d: '2026-03-09' }];
  const ag = recapAgenda(cal, rems, now);
  assert.equal(ag.tomorrow, '2026-03-08');
  assert.deepEqual(ag.due.map((x) => x.text), ['Essay draft', 'Call Sam']);
  assert.deepEqual(ag.tests.map((x) => x.t), ['Bio unit 3 test', 'History quiz']);
});

// --- steps -----------------------------------------------------------------------------------

test('assignment steps: keys, progress, finishing the last step, cleaning', () => {
  assert.equal(stepsKey({ path: 'Bio/Assignments/Lab', text: 'x' }), 'Bio/Assignments/Lab');
  assert.equal(stepsKey({ text: `Finish THE ${'lab '.repeat(30)}` }), `t:finish the ${'lab '.repeat(30)}`.slice(0, 82));
  const e = cleanEntry({});
  assert.equal(progress(e).text, 'break it into steps');
  assert.ok(addStep(e, '  Read the   prompt '));
  assert.ok(!addStep(e, '   '));
  addStep(e, 'x'.repeat(200));
  assert.equal(e.s[1].t.length, 120);
  addStep(e, 'Write it');
  const cases = [
    [0, false, '33% · 1 of 3 steps'], [1, false, '67% · 2 of 3 steps'], [2, true, '100% · 3 of 3 steps'],
    [2, false, '67% · 2 of 3 steps']
  ];
  for (const [k, finished, text] of cases) {
    assert.equal(toggleStep(e, k), finished, `step ${k}`);
    assert.equal(progress(e).text, text);
  }
  assert.equal(toggleStep(e, 9), false);
  const all = cleanSteps(
      { a: { s: [{ t: 'ok', d: 1 }, { t: 5 }, null], est: 5000, spent: -3 }, b: 'junk', ['__proto__']: { s: [] } });
  assert.deepEqual(all.a, { s: [{ t: 'ok', d: false }], est: 1000, spent: 0 });
  assert.deepEqual(all.b, { s: [], est: 0, spent: 0 });
  assert.equal(Object.getPrototypeOf(all), Object.prototype);
});

// --- brain pet -------------------------------------------------------------------------------

test('pet stages by level, with dendrites, body and crown', () => {
  const cases = [
    [0, 0, 3],
    [1, 0, 3],
    [2, 0, 3],
    [3, 1, 5],
    [4, 1, 5],
    [5, 2, 7],
    [6, 2, 7],
    [7, 3, 9],
    [8, 3, 9],
    [9, 4, 11],
    [30, 4, 11],
  ];
  for (const [level, stage, dendrites] of cases) {
    assert.equal(petStage(level), stage, `level ${level}`);
    const sh = petShape(stage, 'happy');
    assert.equal(sh.dendrites.length, dendrites, `level ${level}`);
    assert.equal(sh.body, 22 + 2 * stage);
    assert.equal(sh.crown, stage === 4);
  }
  const sh = petShape(2, 'sleepy');
  assert.deepEqual(sh.dendrites.slice(0, 3).map((d) => d.length), [20, 24, 20]);
  assert.ok(sh.zs);
  assert.deepEqual(STAGES, ['Spark', 'Baby neuron', 'Neuron', 'Big neuron', 'Brainiac']);
});

test('pet mood and lines', () => {
  const today = dayNumber(new Date(2026, 2, 8, 12));
  const cases = [
    ['active today', logWith(today, [0]), 'happy'],
    ['active yesterday', logWith(today, [1]), 'waiting'],
    ['empty log', {}, 'waiting'],
    ['idle for days', logWith(today, [3]), 'sleepy'],
    ['today counted only below the bar', logWith(today, [0], { c: 4 }), 'sleepy'],
  ];
  for (const [name, log, want] of cases) assert.equal(petMood(log, today), want, name);
  assert.equal(petLine('Ridur', 'happy', { streak: 3 }), '3 days in a row! Ridur is growing.');
  assert.equal(petLine('Ridur', 'happy', { streak: 2 }), 'Ridur is happy you studied today.');
  assert.equal(petLine('Ridur', 'waiting', { due: 12 }), 'Ridur is waiting. 12 cards are due.');
  assert.equal(petLine('Ridur', 'waiting', { due: 0 }), 'Ridur is waiting. A short focus session counts.');
  assert.equal(petLine('Ridur', 'sleepy'), 'Ridur fell asleep. Study a little to wake them up.');
  assert.deepEqual(
      [petName(''), petName('  '), petName('Zed\u0000'), petName('x'.repeat(30)).length],
      ['Ridur', 'Ridur', 'Zed', 20]);
  assert.equal(dueCards({ a: [today, 1], b: [today + 1, 1], c: [today - 4, 1], d: 'junk' }, today), 2);
});

// --- sounds and confetti ---------------------------------------------------------------------

test('neuron ping pitches follow the pentatonic steps by group and index', () => {
  const cases = [
    [0, 1, 440 * 2 ** (-9 / 12)], [3, 1, 440 * 2 ** (-2 / 12)], [0, 0, 440 * 2 ** (-15 / 12)],
    [0, 2, 440 * 2 ** (-3 / 12)], [8, 1, 440 * 2 ** (-9 / 12)], [7, 2, 440 * 2 ** (13 / 12)]
  ];
  for (const [g, i, want] of cases) assert.ok(Math.abs(pingFrequency(g, i) - want) < 1e-9, `${g}/${i}`);
});

test('noise loops: brown stays bounded and slow, pink is zero-mean, the loop joins smoothly', () => {
  let s = 1;
  const rand = () => ((s = (s * 16807) % 2147483647) / 2147483647);
  const brown = brownNoise(new Float32Array(48000), rand);
  const pink = pinkNoise(new Float32Array(48000), rand);
  let jump = 0;
  for (let k = 1; k < brown.length; k++) jump = Math.max(jump, Math.abs(brown[k] - brown[k - 1]));
  assert.ok(jump < 0.08, 'brown noise moves in small steps');
  assert.ok(Math.max(...brown.map(Math.abs)) < 1.5);
  const mean = pink.reduce((a, b) => a + b, 0) / pink.length;
  assert.ok(Math.abs(mean) < 0.05 && Math.max(...pink.map(Math.abs)) < 1.5);
  const buf = Float32Array.from({ length: 100 }, (_, k) => k);
  const loop = crossfadeLoop(buf, 10);
  assert.equal(loop.length, 90);
  assert.equal(loop[0], 90); // the start is the removed tail, fading into the head
  assert.equal(loop[89], 89); // so the last sample runs straight on into it
  assert.equal(loop[20], 20);
});

test('which ambient sound plays', () => {
  const cases = [
    [{ kind: 'rain' }, { focusRunning: true }, 'rain'],
    [{ kind: 'rain' }, { focusRunning: false }, 'off'],
    [{ kind: 'rain' }, { focusRunning: false, now: 5, previewUntil: 10 }, 'rain'],
    [{ kind: 'fire', withTimer: false }, {}, 'fire'],
    [{ kind: 'off' }, { focusRunning: true }, 'off'],
    [{ kind: 'drums' }, { focusRunning: true }, 'off'],
  ];
  for (const [amb, st, want] of cases) assert.equal(wantedSound(amb, st), want, JSON.stringify([amb, st]));
  assert.deepEqual(cleanAmb({ vol: 7 }), { kind: 'off', vol: 1, withTimer: true });
  assert.deepEqual(cleanSounds({ on: 1, vol: 'x' }), { on: false, vol: 0.35 });
});

test('confetti: 140 pieces from the centre, falling under gravity, faded after 2.6 s', () => {
  const pieces = spawnConfetti(1000, 800, '#123456', () => 0.5);
  assert.equal(pieces.length, PIECES);
  assert.deepEqual([pieces[0].x, pieces[0].y, pieces[0].vx], [500, 280, 0]);
  assert.ok(pieces.some((p) => p.color === '#123456'));
  const p = pieces[0];
  const vy = p.vy;
  stepConfetti(pieces);
  assert.ok(Math.abs(p.vy - (vy + 0.38)) < 1e-9);
  assert.deepEqual([confettiAlpha(0), confettiAlpha(1300), confettiAlpha(2600)], [1, 0.5, 0]);
});
