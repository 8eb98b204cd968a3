// Habits: up to 10 names in the settings; today's ticks live in the day's record (`hb`) of the
// activity log, so streaks and the last week read the same log the study tools write.
import {dateKey, keyOfDay, dayNumber} from '../study/log.js';

export const MAX_HABITS = 10;
export const NAME_MAX = 40;
export const ALL_DONE = 'Every habit done today. Nice.';

const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

export function cleanHabits(v) {
  const out = [];
  for (const x of Array.isArray(v) ? v : []) {
    if (typeof x !== 'string') continue;
    const s = x.replace(/\s+/g, ' ').trim().slice(0, NAME_MAX).trim();
    if (s && !out.includes(s)) out.push(s);
    if (out.length >= MAX_HABITS) break;
  }
  return out;
}

export function ticks(log, key) {
  const rec = own(log, key) ? log[key] : null;
  return rec && Array.isArray(rec.hb) ? rec.hb : [];
}

export function ticked(log, name, day) {
  return ticks(log, keyOfDay(day)).includes(name);
}

// Ticks or unticks a habit for today. Returns {on, points, allDone}: points only for the first
// ticks of the day up to the number of habits, so ticking the same one on and off earns nothing.
export function toggleHabit(log, habits, name, now = new Date()) {
  const key = dateKey(now);
  if (!own(log, key) || !log[key] || typeof log[key] !== 'object')
    Object.defineProperty(log, key, { value: {}, enumerable: true, writable: true, configurable: true });
  const rec = log[key];
  const list = Array.isArray(rec.hb) ? rec.hb.filter((h) => habits.includes(h)) : [];
  const on = !list.includes(name);
  rec.hb = on ? [...list, name] : list.filter((h) => h !== name);
  let points = 0;
  if (on && (Number(rec.hp) || 0) < habits.length) {
    rec.hp = (Number(rec.hp) || 0) + 1;
    points = 3;
  }
  const allDone = on && habits.length > 1 && habits.every((h) => rec.hb.includes(h));
  return { on, points, allDone };
}

// Days in a row back from today, or from yesterday while today isn't ticked.
export function habitStreak(log, name, today = dayNumber()) {
  let d = ticked(log, name, today) ? today : today - 1;
  let n = 0;
  while (ticked(log, name, d)) {
    n++;
    d--;
  }
  return n;
}

// The last 7 days, oldest first.
export function lastWeek(log, name, today = dayNumber()) {
  const out = [];
  for (let d = today - 6; d <= today; d++) out.push(ticked(log, name, d));
  return out;
}
