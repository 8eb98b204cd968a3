// The small daily rules: the custom timer, box breathing, the automatic and seasonal themes,
// the streak reminder and the end-of-day recap.
import {luminance, THEMES} from '../colors.js';
import {dateKey, dayNumber, isActive, keyOfDay, streak} from '../study/log.js';

// --- custom timer ----------------------------------------------------------------------------

const bound = (v, lo, hi, d) => {
  const n = Math.round(Number(v));
  return Number.isFinite(n) && String(v).trim() !== '' ? Math.max(lo, Math.min(hi, n)) : d;
};

export function customTimer(focus, brk) {
  const f = bound(focus, 1, 180, 25), b = bound(brk, 1, 60, 5);
  return { focus: f, brk: b, text: `Timer set to ${f} minutes of focus and ${b} minutes of break.` };
}

// --- box breathing ---------------------------------------------------------------------------

export const BREATH_PHASES = Object.freeze(['Breathe in', 'Hold', 'Breathe out', 'Hold']);
export const PHASE_S = 4;
export const ROUNDS = 4;
export const BREATH_DONE = 'Nice. You can stop here.';

// Where breathing stands `t` seconds in: {phase, round, left, done, label}.
export function breathAt(t) {
  const k = Math.floor(Math.max(0, t) / PHASE_S);
  if (k >= ROUNDS * 4) return { done: true, label: BREATH_DONE, round: ROUNDS, phase: '', left: 0 };
  return {
    done: false,
    phase: BREATH_PHASES[k % 4],
    round: Math.floor(k / 4) + 1,
    label: `Round ${Math.floor(k / 4) + 1} of ${ROUNDS}`,
    left: PHASE_S - (Math.max(0, t) - k * PHASE_S)
  };
}

// --- themes ----------------------------------------------------------------------------------

export const AUTO_DEFAULT = Object.freeze({on: false, day: 'paper', night: 'bio', from: 7, to: 19});

export function cleanAuto(v) {
  const o = v && typeof v === 'object' ? v : {};
  const theme = (t, d) => (typeof t === 'string' && Object.prototype.hasOwnProperty.call(THEMES, t) ? t : d);
  const hour = (h, d) => (Number.isInteger(h) && h >= 0 && h <= 23 ? h : d);
  return {
    on: o.on === true,
    day: theme(o.day, AUTO_DEFAULT.day),
    night: theme(o.night, AUTO_DEFAULT.night),
    from: hour(o.from, AUTO_DEFAULT.from),
    to: hour(o.to, AUTO_DEFAULT.to)
  };
}

// The theme for an hour: the day theme from `from` o'clock until `to` o'clock.
export function themeAt(auto, hour) {
  const a = cleanAuto(auto);
  const day = a.from <= a.to ? hour >= a.from && hour < a.to : hour >= a.from || hour < a.to;
  return day ? a.day : a.night;
}

const themeBg = (name, cfg) => THEMES[name]?.bg ?? cfg?.bg ?? '#05070e';

// Turning auto theme on keeps the current theme as the night theme when its background is
// dark, else as the day theme.
export function turnOnAuto(auto, cfg) {
  const a = cleanAuto(auto);
  a.on = true;
  const cur = Object.prototype.hasOwnProperty.call(THEMES, cfg.palette) ? cfg.palette : null;
  if (cur) {
    if (luminance(themeBg(cur, cfg)) <= 0.5) a.night = cur;
    else a.day = cur;
  }
  return a;
}

export function hourText(h) {
  return `${h % 12 === 0 ? 12 : h % 12} ${h < 12 ? 'AM' : 'PM'}`;
}

export function autoOnText(a) {
  const name = (t) => THEMES[t]?.name ?? t;
  return `Auto theme on: ${name(a.day)} from ${hourText(a.from)}, ${name(a.night)} from ${hourText(a.to)}.`;
}

// The season's theme for a month (0 = January).
export function seasonalTheme(month) {
  if (month === 9) return 'spooky';
  if (month >= 10 || month <= 1) return 'winter';
  if (month <= 4) return 'spring';
  if (month <= 7) return 'ocean';
  return 'autumn';
}

// --- streak reminder and recap ---------------------------------------------------------------

// {title, body} when the saved page should warn now, else null.
export function streakWarning(log, warned, now = new Date()) {
  if (now.getHours() < 20 || warned === dateKey(now)) return null;
  const today = dayNumber(now);
  if (isActive(log[keyOfDay(today)])) return null;
  const n = streak(log, today - 1);
  if (n < 2) return null;
  return {
    title: `Keep your ${n}-day streak going`,
    body: 'Five flashcards or one focus session keeps it alive. Press D.'
  };
}

export const RECAP_TITLE = 'Your day in review';
export const RECAP_BODY = "Open the command palette (Ctrl+K) and pick \u201cToday's recap\u201d, or press Y.";

export function recapDue(recapDay, now = new Date()) {
  return now.getHours() * 60 + now.getMinutes() >= 20 * 60 + 30 && recapDay !== dateKey(now);
}

export function recapLine(rec, streakDays) {
  return isActive(rec) ? `That's a study day. Streak: ${streakDays} days.` :
                         'No studying logged today yet. Five flashcards before bed keeps your streak going.';
}

// Today's numbers: focus minutes and sessions, cards and the share right, quizzes and more.
export function recapNumbers(rec) {
  const r = rec && typeof rec === 'object' ? rec : {};
  const c = Number(r.c) || 0;
  return {
    minutes: Number(r.m) || 0,
    sessions: Number(r.f) || 0,
    cards: c,
    right: c ? Math.round((100 * (Number(r.ok) || 0)) / c) : 0,
    quizzes: Number(r.q) || 0,
    games: Number(r.g) || 0,
    points: Number(r.x) || 0
  };
}

const TEST_WORDS = /(?<![\p{L}\p{N}])(?:test|quiz|exam|midterm|final)s?(?![\p{L}\p{N}])/iu;

// What the recap lists: tomorrow's open calendar items and reminders, and the tests of the
// coming 7 days (calendar items named like a test), soonest first.
export function recapAgenda(calendar, rems, now = new Date()) {
  const today = dayNumber(now);
  const tomorrow = keyOfDay(today + 1);
  const items = (Array.isArray(calendar) ? calendar : []).filter((x) => x && typeof x.d === 'string' && !x.done);
  const due = items.filter((x) => x.d === tomorrow).map((x) => ({ kind: x.k || 'event', text: String(x.t ?? '') }));
  for (const r of Array.isArray(rems) ? rems : [])
    if (r && r.d === tomorrow && !r.done) due.push({ kind: 'reminder', text: String(r.text ?? '') });
  const last = keyOfDay(today + 7);
  const tests = items.filter((x) => x.d > keyOfDay(today) && x.d <= last && TEST_WORDS.test(String(x.t ?? '')))
                    .sort(
                        (a, b) =>
                            (a.d < b.d     ? -1 :
                                 a.d > b.d ? 1 :
                                             0));
  return { tomorrow, due, tests };
}
