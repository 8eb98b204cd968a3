// Due marks: for every note, how pressing its dated work is, from the calendar items of kind
// "due" or "task" that name it. They colour the network by due date and drive `is:due`.
//   0 an open task dated within the last 30 days (overdue; outranks everything)
//   1 due today, 2 within 3 days, 3 within 7 days, 4 later (the nearest open future item)
//   5 only done items or other past items
//   6 no dated item
import {dayNumber, dayOfKey, isDateKey} from '../study/log.js';

export const DUE_LABELS =
    Object.freeze(['Overdue', 'Due today', 'Next 3 days', 'This week', 'Later', 'Past', 'No due date']);
export const NO_DUE = 6;
const OVERDUE_DAYS = 30;

function markOfDays(days) {
  return days === 0 ? 1 : days <= 3 ? 2 : days <= 7 ? 3 : 4;
}

// Map note index -> { mark, days, done } for every note with a dated item; notes without one
// (mark 6) are left out. `days` is the item's day minus today's (the deciding item's);
// `done` is true for mark 5. The colour buckets read `days` and `done`, the filters `mark`.
// `g` (optional): the graph, to leave out items of notes that aren't live.
export function dueMarks(items, g = null, now = new Date()) {
  const today = dayNumber(now instanceof Date ? now : new Date(now));
  const best = new Map(); // i -> {overdue: days or null, next: days or null}
  for (const it of Array.isArray(items) ? items : []) {
    if (!it || typeof it !== 'object' || (it.k !== 'due' && it.k !== 'task')) continue;
    const i = it.i;
    if (!Number.isInteger(i) || i < 0) continue;
    if (g && (i >= g.n || g.dead[i])) continue;
    if (!isDateKey(it.d)) continue;
    const day = dayOfKey(it.d);
    const days = day - today;
    let b = best.get(i);
    if (!b) best.set(i, b = { overdue: null, next: null });
    if (it.done === true) continue;
    if (days >= 0) {
      if (b.next === null || days < b.next) b.next = days;
    } else if (it.k === 'task' && days >= -OVERDUE_DAYS) {
      if (b.overdue === null || days > b.overdue) b.overdue = days;
    }
  }
  const out = new Map();
  for (const [i, b] of best) {
    if (b.overdue !== null) out.set(i, { mark: 0, days: b.overdue, done: false });
    else if (b.next !== null) out.set(i, { mark: markOfDays(b.next), days: b.next, done: false });
    else out.set(i, { mark: 5, days: -1, done: true });
  }
  return out;
}

// A note's mark from dueMarks' map.
export function markOf(marks, i) {
  const m = marks && marks.get(i);
  return m ? m.mark : NO_DUE;
}

// `is:due`: overdue, today, or within the week.
export function isDueSoon(marks, i) {
  return markOf(marks, i) <= 3;
}
