// The study planner, the reread schedule and the question of the day's random source: pure
// rules over dates as day numbers (calendar dates, so a daylight-saving change moves nothing).
import {dayNumber, dayOfKey, keyOfDay, isDateKey} from '../study/log.js';

export const DEFAULT_PLAN_TIME = '16:30';
export const PAST_DATE = 'That date has passed.';

// Offsets (days before the test) of the sessions for a test `days` from today.
export function planOffsets(days) {
  if (days >= 7) return [-7, -4, -2, -1];
  if (days >= 5) return [-days, -3, -1];
  if (days === 4) return [-4, -2, -1];
  if (days === 3) return [-3, -1];
  if (days === 2) return [-2, -1];
  if (days === 1) return [-1];
  return [0];
}

export function sessionLabels(n, {today = false, ap = false} = {}) {
  if (n === 1)
    return [today ? 'Quick review with flashcards and Test me' : 'Review your notes, then flashcards and Test me'];
  const out = [];
  for (let k = 0; k < n; k++) {
    if (k === 0) out.push('Read through your notes and make a cheat sheet');
    else if (k === n - 1) out.push('Final review with flashcards and Test me');
    else if (k === n - 2)
      out.push(ap ? 'Practice with Test me and an AP free response' : 'Practice with Test me on the whole unit');
    else out.push('Flashcards on the key terms');
  }
  return out;
}

export function isTime(s) {
  const m = /^(\d{1,2}):(\d{2})$/.exec(String(s ?? ''));
  return !!m && +m[1] < 24 && +m[2] < 60;
}

const pad = (n) => String(n).padStart(2, '0');

// A session's date and time: the chosen time on its day, or, when that moment has passed, the
// next full hour from now plus one hour.
export function sessionMoment(dateKey, time, now = Date.now()) {
  const day = dayOfKey(dateKey);
  const d = new Date(day * 86400000);
  const [h, m] = time.split(':').map(Number);
  const at = new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), h, m);
  if (at.getTime() > now) return { date: dateKey, time: `${pad(h)}:${pad(m)}` };
  // In real hours, so a clock change in between can't make it sooner than an hour away.
  const top = new Date(now);
  top.setMinutes(0, 0, 0);
  const t = new Date(top.getTime() + 2 * 3600000);
  return { date: keyOfDay(dayNumber(t)), time: `${pad(t.getHours())}:${pad(t.getMinutes())}` };
}

// The sessions for a test: {sessions: [{date, time, label, text}]} or {error}.
// `subject`: what the test is for; `ap`: an AP course.
export function planTest({date, time = DEFAULT_PLAN_TIME, subject = '', ap = false, now = Date.now()}) {
  if (!isDateKey(date)) return { error: 'Pick the date of the test.' };
  const today = dayNumber(new Date(now));
  const days = dayOfKey(date) - today;
  if (days < 0) return { error: PAST_DATE };
  const tm = isTime(time) ? time : DEFAULT_PLAN_TIME;
  const offsets = planOffsets(days);
  const labels = sessionLabels(offsets.length, { today: days === 0, ap });
  const n = offsets.length;
  const what = String(subject).trim() || 'your test';
  const sessions = offsets.map((off, k) => {
    const key = keyOfDay(dayOfKey(date) + off);
    const at = sessionMoment(key, tm, now);
    const label = labels[k];
    return {
      ...at,
      day: key,
      label,
      text: `Study session ${k + 1}/${n} for ${what}: ${label.charAt(0).toLowerCase()}${label.slice(1)}`,
    };
  });
  return { sessions };
}

export function planToast(n) {
  return `Added ${n} study reminder${n === 1 ? '' : 's'}. They're in your Notification Center.`;
}

// The default test date: one week ahead.
export function defaultTestDate(now = Date.now()) {
  return keyOfDay(dayNumber(new Date(now)) + 7);
}

// --- reread schedule ------------------------------------------------------------------------

export const REREAD_STEPS = Object.freeze([1, 3, 7, 14, 30, 60, 120]);
export const REREAD_ADDED = 'It comes back tomorrow, then 3, 7, 14 and 30 days later.';
export const REREAD_SHOWN = 8;
const DAY_MAX = 10_000_000;

// `reread` from settings, cleaned: path -> [due day, step].
export function cleanReread(v) {
  const out = {};
  if (!v || typeof v !== 'object' || Array.isArray(v)) return out;
  for (const [p, e] of Object.entries(v)) {
    if (p.length > 1024 || !Array.isArray(e) || e.length !== 2) continue;
    const [due, step] = e;
    if (!Number.isInteger(due) || Math.abs(due) > DAY_MAX || !Number.isInteger(step) || step < 0 ||
        step >= REREAD_STEPS.length)
      continue;
    Object.defineProperty(out, p, { value: [due, step], enumerable: true, writable: true, configurable: true });
  }
  return out;
}

export function addReread(rr, path, today) {
  Object.defineProperty(rr, path, { value: [today + 1, 0], enumerable: true, writable: true, configurable: true });
  return rr[path];
}

export function markReread(rr, path, today) {
  const was = Object.prototype.hasOwnProperty.call(rr, path) ? rr[path] : [today, -1];
  const step = Math.min(REREAD_STEPS.length - 1, was[1] + 1);
  const next = [today + REREAD_STEPS[step], step];
  Object.defineProperty(rr, path, { value: next, enumerable: true, writable: true, configurable: true });
  return next;
}

// Paths due for a reread (due day <= today), most overdue first, at most 8.
export function dueRereads(rr, today, limit = REREAD_SHOWN) {
  return Object.entries(rr)
      .filter(([, e]) => e[0] <= today)
      .sort((a, b) => a[1][0] - b[1][0] || (a[0] < b[0] ? -1 : 1))
      .slice(0, limit)
      .map(([p]) => p);
}

// --- question of the day ---------------------------------------------------------------------

// The day's random source: seed <- (seed * 9301 + 49297) mod 233280, from day * 9301 + 49297.
export function dayRandom(day) {
  let seed = day * 9301 + 49297;
  return () => {
    seed = (seed * 9301 + 49297) % 233280;
    return seed / 233280;
  };
}
