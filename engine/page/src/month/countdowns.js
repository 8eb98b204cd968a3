// Test countdowns: the student's pinned countdowns (settings `cd`: `t` text, `d` date, `p` note
// path), open reminders about a test and open due dates, tasks and events about a test, each
// once by text and date, from today to 30 days ahead, soonest first, at most 3.
import {daysBetween, isDateKey} from './dates.js';
import {isTestText} from './entries.js';

export const AHEAD_DAYS = 30;
export const SHOWN = 3;
export const SOON_DAYS = 2;
export const TEXT_MAX = 200;
export const PINNED_MAX = 50;

const WORK = new Set(['due', 'task', 'event']);

// The pinned countdowns as saved: well-formed entries only (the settings come from every device).
export function cleanPinned(cd) {
  const out = [];
  for (const c of Array.isArray(cd) ? cd : []) {
    if (!c || typeof c !== 'object' || typeof c.t !== 'string' || !isDateKey(c.d)) continue;
    const t = c.t.replace(/\s+/g, ' ').trim().slice(0, TEXT_MAX);
    if (!t) continue;
    out.push({ t, d: c.d, p: typeof c.p === 'string' ? c.p.slice(0, 1000) : '' });
    if (out.length >= PINNED_MAX) break;
  }
  return out;
}

// The list with one more pinned countdown; throws a sentence for the student when it can't be.
export function addPinned(cd, {t, d, p = ''}, today) {
  const text = String(t ?? '').replace(/\s+/g, ' ').trim().slice(0, TEXT_MAX);
  if (!text) throw new Error('Name the test first.');
  if (!isDateKey(d)) throw new Error('Pick the test\'s date.');
  if (daysBetween(today, d) < 0) throw new Error('That date has passed.');
  const list = cleanPinned(cd);
  if (list.some((c) => sameKey(c, { t: text, d }))) return list;
  if (list.length >= PINNED_MAX) throw new Error(`You can pin up to ${PINNED_MAX} countdowns.`);
  return [...list, { t: text, d, p: typeof p === 'string' ? p : '' }];
}

export function removePinned(cd, c) {
  return cleanPinned(cd).filter((x) => !sameKey(x, c));
}

const keyOf = (c) => `${c.d}|${c.t.replace(/\s+/g, ' ').trim().toLowerCase()}`;
const sameKey = (a, b) => keyOf(a) === keyOf(b);

// The countdowns to show: [{ t, d, days, soon, pinned, i, p, raw }].
export function countdowns({pinned = [], rems = [], items = [], today}) {
  const seen = new Set();
  const out = [];
  const take = (c) => {
    const days = daysBetween(today, c.d);
    if (!(days >= 0 && days <= AHEAD_DAYS)) return;
    const k = keyOf(c);
    if (seen.has(k)) return;
    seen.add(k);
    out.push({...c, days, soon: days <= SOON_DAYS });
  };
  for (const c of cleanPinned(pinned)) take({ t: c.t, d: c.d, p: c.p, i: null, raw: '', pinned: true });
  for (const r of Array.isArray(rems) ? rems : []) {
    if (!r || typeof r.raw !== 'string' || r.done || !isDateKey(r.d) || !isTestText(r.text)) continue;
    take({
      t: String(r.text),
      d: r.d,
      p: '',
      i: Number.isInteger(r.i) && r.i >= 0 ? r.i : null,
      raw: r.raw,
      tm: typeof r.tm === 'string' ? r.tm : '',
      pinned: false
    });
  }
  for (const it of Array.isArray(items) ? items : []) {
    if (!it || it.rem === true || it.done === true || !WORK.has(it.k) || !isDateKey(it.d) || !isTestText(it.t))
      continue;
    take({
      t: String(it.t),
      d: it.d,
      p: '',
      i: Number.isInteger(it.i) && it.i >= 0 ? it.i : null,
      raw: '',
      k: it.k,
      tm: typeof it.tm === 'string' ? it.tm : '',
      pinned: false
    });
  }
  // Stable: equal days keep pinned, then reminders, then calendar items.
  return out.sort((a, b) => a.days - b.days).slice(0, SHOWN);
}

export const daysLeftText = (days) => (days === 0 ? 'Today' : days === 1 ? '1 day' : `${days} days`);

// The last Test me score of a note path (settings `quiz`), as a whole percentage, or null.
export function lastScore(quiz, path) {
  if (!quiz || typeof quiz !== 'object' || typeof path !== 'string') return null;
  if (!Object.prototype.hasOwnProperty.call(quiz, path)) return null;
  const e = quiz[path];
  if (!e || !(Number(e.t) > 0) || !Number.isFinite(Number(e.r))) return null;
  return Math.max(0, Math.min(100, Math.round((Number(e.r) / Number(e.t)) * 100)));
}
