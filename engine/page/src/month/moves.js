// Moving a reminder to another day. The month calendar keeps its time and only changes the date
// (the engine's "move"); the week planner sets day and time (its "snooze" until that day at the
// reminder's own time, or 16:00 without one). A past day, a done reminder or a day the reminder
// is already on gives nothing to send.
import {dayOfKey, isDateKey, shortDay} from './dates.js';

export const DEFAULT_TIME = '16:00';
export const REPEAT_LABELS = Object.freeze(
    {day: 'every day', weekday: 'weekdays', week: 'every week', '2 weeks': 'every 2 weeks', month: 'every month'});

function movable(rem, key, today) {
  return !!rem && typeof rem.raw === 'string' && rem.raw !== '' && rem.done !== true && isDateKey(key) &&
      isDateKey(today) && dayOfKey(key) >= dayOfKey(today);
}

// "9:05" -> "09:05"; null for anything else.
export function padTime(tm) {
  const m = /^(\d{1,2}):(\d{2})$/.exec(String(tm ?? '').trim());
  if (!m || +m[1] > 23 || +m[2] > 59) return null;
  return `${m[1].padStart(2, '0')}:${m[2]}`;
}

// The body for POST /reminders that moves `rem` to `key` in the month calendar, or null.
export function moveBody(rem, key, today) {
  if (!movable(rem, key, today) || rem.d === key) return null;
  return { op: 'move', raw: rem.raw, date: key };
}

// The body that moves `rem` to `key` in the week planner, or null.
export function weekDropBody(rem, key, today) {
  if (!movable(rem, key, today)) return null;
  const tm = padTime(rem.tm) || DEFAULT_TIME;
  if (rem.d === key && padTime(rem.tm) === tm) return null;
  return { op: 'snooze', raw: rem.raw, until: `${key} ${tm}` };
}

export const movedText = (key) => `Moved to ${shortDay(key)}.`;
