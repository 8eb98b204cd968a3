// The week planner's rows, Monday to Sunday: each day's open due dates, tasks and events (tests
// marked), its open reminders by time, "Free" for an empty day to come, and the study done.
import {dayOfKey, weekKeys, dayName} from './dates.js';
import {entryOrder, isTestText, logRecord} from './entries.js';
import {REPEAT_LABELS} from './moves.js';

const WORK = new Set(['due', 'task', 'event']);

// "2 focus · 20 cards · 1 quiz", from a day record of the activity log.
export function studyLine(rec) {
  if (!rec || typeof rec !== 'object') return '';
  const n = (v) => Math.max(0, Math.floor(Number(v) || 0));
  const f = n(rec.f), c = n(rec.c), q = n(rec.q);
  const out = [];
  if (f) out.push(`${f} focus`);
  if (c) out.push(`${c} cards`);
  if (q) out.push(`${q} ${q > 1 ? 'quizzes' : 'quiz'}`);
  return out.join(' · ');
}

function remRow(r) {
  return {
    raw: r.raw,
    t: String(r.text ?? ''),
    tm: typeof r.tm === 'string' ? r.tm : '',
    d: r.d,
    i: Number.isInteger(r.i) && r.i >= 0 ? r.i : null,
    rep: typeof r.rep === 'string' ? r.rep : '',
    repLabel: REPEAT_LABELS[r.rep] || '',
    test: isTestText(r.text),
  };
}

// The seven rows of the week starting `start` (a Monday).
export function weekRows(start, {items = [], rems = [], log = null, today}) {
  const keys = weekKeys(start);
  const inWeek = new Set(keys);
  const work = new Map(keys.map((k) => [k, []]));
  for (const it of Array.isArray(items) ? items : []) {
    if (!it || typeof it !== 'object' || it.rem === true || it.done === true || !WORK.has(it.k) || !inWeek.has(it.d))
      continue;
    const t = String(it.t ?? '');
    work.get(it.d).push({
      t,
      tm: typeof it.tm === 'string' ? it.tm : '',
      d: it.d,
      k: it.k,
      i: Number.isInteger(it.i) && it.i >= 0 ? it.i : null,
      test: isTestText(t),
    });
  }
  const remsBy = new Map(keys.map((k) => [k, []]));
  for (const r of Array.isArray(rems) ? rems : [])
    if (r && typeof r.raw === 'string' && !r.done && inWeek.has(r.d)) remsBy.get(r.d).push(remRow(r));
  return keys.map((key) => {
    const past = dayOfKey(key) < dayOfKey(today);
    const w = work.get(key).sort(entryOrder);
    const rs = remsBy.get(key).sort(entryOrder);
    return {
      key,
      label: dayName(key, today),
      past,
      today: key === today,
      work: w,
      rems: rs,
      free: !past && !w.length && !rs.length,
      study: past || key === today ? studyLine(logRecord(log, key)) : '',
    };
  });
}

// Open reminders without a date, waiting to be dropped on a day.
export function trayOf(rems) {
  return (Array.isArray(rems) ? rems : []).filter((r) => r && typeof r.raw === 'string' && !r.done && !r.d).map(remRow);
}
