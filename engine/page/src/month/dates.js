// Calendar dates as the month calendar and the week planner count them: "YYYY-MM-DD" keys and
// whole-day numbers (study/log.js), never local midnights plus 24 hours, so a daylight-saving
// change (even one at midnight, where a local midnight doesn't exist) can't skip or repeat a day.
import {dateKey, dayOfKey, keyOfDay, isDateKey} from '../study/log.js';

export const WEEKDAYS = Object.freeze(['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat']);
export const MONTHS =
    Object.freeze(['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']);
export const MONTH_NAMES = Object.freeze([
  'January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November',
  'December'
]);

export {isDateKey, dayOfKey, keyOfDay};

// Today's local date key.
export const todayKey = (now = new Date()) => dateKey(now instanceof Date ? now : new Date(now));

// 0 Sunday … 6 Saturday; day 0 (1970-01-01) was a Thursday.
export function weekdayOf(key) {
  return (((dayOfKey(key) + 4) % 7) + 7) % 7;
}

export function addDays(key, n) {
  return keyOfDay(dayOfKey(key) + n);
}

// Whole days from `from` to `to`.
export function daysBetween(from, to) {
  return dayOfKey(to) - dayOfKey(from);
}

export function parts(key) {
  const [y, m, d] = key.split('-').map(Number);
  return { y, m, d };
}

// The month `n` months from (year, month 1-12).
export function shiftMonth(y, m, n) {
  const t = y * 12 + (m - 1) + n;
  return { y: Math.floor(t / 12), m: (((t % 12) + 12) % 12) + 1 };
}

const pad = (n) => String(n).padStart(2, '0');
export const monthKey = (y, m, d = 1) => `${String(y).padStart(4, '0')}-${pad(m)}-${pad(d)}`;

// The 6 × 7 grid of a month: 42 day keys from the `weekStart` day (0 Sunday) on or before the
// 1st, with the weekday heads in that order.
export function monthGrid(y, m, weekStart = 0) {
  const first = monthKey(y, m);
  const back = (weekdayOf(first) - weekStart + 7) % 7;
  const start = dayOfKey(first) - back;
  const days = [];
  for (let k = 0; k < 42; k++) {
    const key = keyOfDay(start + k);
    const p = parts(key);
    days.push({ key, day: p.d, inMonth: p.m === m && p.y === y });
  }
  const heads = [];
  for (let k = 0; k < 7; k++) heads.push(WEEKDAYS[(weekStart + k) % 7]);
  return { days, heads };
}

// The first day of the week holding `key` (`weekStart` 1: Monday).
export function weekStartOf(key, weekStart = 1) {
  return addDays(key, -((weekdayOf(key) - weekStart + 7) % 7));
}

export function weekKeys(startKey) {
  return Array.from({ length: 7 }, (_, k) => addDays(startKey, k));
}

// "Dec 14 – 20"; the last day carries its month when it differs: "Dec 28 – Jan 3".
export function weekTitle(startKey) {
  const a = parts(startKey), b = parts(addDays(startKey, 6));
  const last = a.m === b.m ? String(b.d) : `${MONTHS[b.m - 1]} ${b.d}`;
  return `${MONTHS[a.m - 1]} ${a.d} – ${last}`;
}

export function monthTitle(y, m) {
  return `${MONTH_NAMES[m - 1]} ${y}`;
}

// "Wed, Dec 16".
export function shortDay(key) {
  const p = parts(key);
  return `${WEEKDAYS[weekdayOf(key)]}, ${MONTHS[p.m - 1]} ${p.d}`;
}

// "Today", "Tomorrow", "Yesterday" or the short day.
export function dayName(key, today) {
  const n = daysBetween(today, key);
  if (n === 0) return 'Today';
  if (n === 1) return 'Tomorrow';
  if (n === -1) return 'Yesterday';
  return shortDay(key);
}
