// What the month calendar and the week planner show: the calendar items of the engine and the
// student's reminders as one list of entries with a kind, tests found by their words, each
// day's load, the heads-up about a busy stretch and the study done on a day. No DOM here.
import {addDays, daysBetween, dayOfKey, isDateKey, shortDay} from './dates.js';

export const KINDS = Object.freeze([
  {id: 'due', label: 'Due', color: '#ff8a8a'},
  {id: 'test', label: 'Tests', color: '#ff5e7e'},
  {id: 'rem', label: 'Reminders', color: '#ffd166'},
  {id: 'task', label: 'Tasks', color: '#ffbe6b'},
  {id: 'event', label: 'Events', color: '#7fe7ff'},
  {id: 'study', label: 'Study sessions', color: '#4fffb0'},
  {id: 'news', label: 'Announcements', color: '#b8c0d6'},
  {id: 'daily', label: 'Daily notes', color: '#ff7ab6'},
]);
export const KIND_BY_ID = new Map(KINDS.map((k) => [k.id, k]));
export const DEFAULT_SHOWN = Object.freeze(['due', 'test', 'rem', 'task', 'event', 'study']);
// Groups that hold no class work, left out of the class choice.
export const NOT_CLASSES = new Set(['diary', 'inbox', 'life', 'ideas']);
export const CELL_SHOWN = 4;
export const COMING_UP = 6;
export const HEADS_UP_DAYS = 14;
export const HEADS_UP_SPAN = 5;
export const HEADS_UP_MIN = 5;

// The kinds the student chose to see (settings `bcShow`): known ids only, else the default.
export function cleanShow(v) {
  if (!Array.isArray(v)) return [...DEFAULT_SHOWN];
  return KINDS.map((k) => k.id).filter((id) => v.includes(id));
}

const TEST_WORDS = /(?<![\p{L}\p{N}])(?:test|quiz|exam|midterm|final|assessment|ap\s+exam)(?![\p{L}\p{N}])/iu;
const TEST_ME = /(?<![\p{L}\p{N}])test\s+me(?![\p{L}\p{N}])/giu;
const STUDY_SESSION = /^\s*study\s+session\b/i;
const STUDY_SESSION_N = /^\s*study\s+session\s*\d/i;

// A text about a test: one of the test words as a whole word ("test me" doesn't count), and
// not a planned study session ("Study session 2/4 for Biology: final review").
export function isTestText(text) {
  const s = String(text ?? '');
  if (STUDY_SESSION_N.test(s)) return false;
  return TEST_WORDS.test(s.replace(TEST_ME, ' '));
}

// Minutes after midnight of a time as the engine gives it ("9:05", "16:00", "11:59 PM"); null
// when there is none or it can't be read.
export function timeMinutes(tm) {
  const m = /^\s*(\d{1,2}):(\d{2})\s*([ap]\.?m\.?)?\s*$/i.exec(String(tm ?? ''));
  if (!m) return null;
  let h = +m[1];
  const min = +m[2];
  if (min > 59) return null;
  if (m[3]) {
    if (h < 1 || h > 12) return null;
    h = (h % 12) + (/^p/i.test(m[3]) ? 12 : 0);
  } else if (h > 23) return null;
  return h * 60 + min;
}

const OPEN_WORK = new Set(['due', 'task', 'event']);

function entryOfItem(it) {
  if (!it || typeof it !== 'object' || it.rem === true || !isDateKey(it.d)) return null;
  const k = String(it.k ?? '');
  if (!KIND_BY_ID.has(k) || k === 'test' || k === 'rem' || k === 'study') return null;
  const t = String(it.t ?? '');
  const done = it.done === true;
  const kind = OPEN_WORK.has(k) && !done && isTestText(t) ? 'test' : k;
  return {
    src: 'item',
    kind,
    k,
    d: it.d,
    tm: typeof it.tm === 'string' ? it.tm : '',
    t,
    i: Number.isInteger(it.i) && it.i >= 0 ? it.i : null,
    done,
  };
}

export function remKind(text) {
  if (STUDY_SESSION.test(String(text ?? ''))) return 'study';
  return isTestText(text) ? 'test' : 'rem';
}

function entryOfRem(r) {
  if (!r || typeof r !== 'object' || typeof r.raw !== 'string' || !isDateKey(r.d)) return null;
  const t = String(r.text ?? '');
  return {
    src: 'rem',
    kind: remKind(t),
    k: 'rem',
    d: r.d,
    tm: typeof r.tm === 'string' ? r.tm : '',
    t,
    i: Number.isInteger(r.i) && r.i >= 0 ? r.i : null,
    done: r.done === true,
    raw: r.raw,
    rep: typeof r.rep === 'string' ? r.rep : '',
  };
}

// Untimed entries go after timed ones on their day.
export function entryOrder(a, b) {
  if (a.d !== b.d) return a.d < b.d ? -1 : 1;
  const ta = timeMinutes(a.tm), tb = timeMinutes(b.tm);
  if (ta !== tb) {
    if (ta === null) return 1;
    if (tb === null) return -1;
    return ta - tb;
  }
  return a.t < b.t ? -1 : a.t > b.t ? 1 : 0;
}

// Calendar items (reminders among them left out: they come from the reminders list, which
// knows their raw lines) and dated reminders, as entries sorted by day and time.
export function buildEntries(items, rems) {
  const out = [];
  for (const it of Array.isArray(items) ? items : []) {
    const e = entryOfItem(it);
    if (e) out.push(e);
  }
  for (const r of Array.isArray(rems) ? rems : []) {
    const e = entryOfRem(r);
    if (e) out.push(e);
  }
  return out.sort(entryOrder);
}

// Open work that weighs on a day: due dates, tests and tasks not done.
export const isLoad = (e) => !e.done && (e.kind === 'due' || e.kind === 'test' || e.kind === 'task');

export const dayLoad = (list) => list.reduce((n, e) => n + (isLoad(e) ? 1 : 0), 0);

export const shade = (load) => Math.min(1, Math.max(0, load) / 4);

export function byDay(entries) {
  const m = new Map();
  for (const e of entries) {
    let l = m.get(e.d);
    if (!l) m.set(e.d, l = []);
    l.push(e);
  }
  return m;
}

// The first `max` entries of a day and how many more there are.
export function cellEntries(list, max = CELL_SHOWN) {
  const l = list || [];
  return { shown: l.slice(0, max), more: Math.max(0, l.length - max) };
}

// What a pill says: tests as "TEST" ahead of their title.
export const pillText = (e) => (e.kind === 'test' ? `TEST ${e.t}` : e.t);

function groupOf(e, g) {
  if (!g || e.i === null || e.i >= g.n || g.dead[e.i]) return null;
  const k = g.grp[e.i];
  return Number.isInteger(k) && g.groups[k] ? k : null;
}

// An entry's colour: its note's group colour, else its kind's.
export function entryColor(e, g) {
  const k = groupOf(e, g);
  const c = k !== null ? g.groups[k].color : '';
  return /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(c) ? c : KIND_BY_ID.get(e.kind).color;
}

export const classOf = (e, g) => groupOf(e, g);

// The classes to choose from: groups with dated entries, without Diary, Inbox, Life and Ideas.
export function classChoices(entries, g) {
  const seen = new Set();
  for (const e of entries) {
    const k = groupOf(e, g);
    if (k !== null && !NOT_CLASSES.has(g.groups[k].name.trim().toLowerCase())) seen.add(k);
  }
  return [...seen].map((k) => ({ k, name: g.groups[k].name })).sort((a, b) => a.name.localeCompare(b.name));
}

// The entries the chips (`show`: kind ids) and the class choice (`cls`: group or null) let through.
export function filterEntries(entries, {show = DEFAULT_SHOWN, cls = null} = {}, g = null) {
  const kinds = new Set(show);
  return entries.filter((e) => kinds.has(e.kind) && (cls === null || groupOf(e, g) === cls));
}

// Among the next 14 days, the 5-day stretch with the most load (the earliest of equals),
// when it holds at least 5: { n, from, to }; else null.
export function headsUp(entries, today) {
  const loads = new Map();
  for (const e of entries)
    if (isLoad(e)) loads.set(e.d, (loads.get(e.d) || 0) + 1);
  let best = null;
  for (let s = 0; s + HEADS_UP_SPAN <= HEADS_UP_DAYS; s++) {
    let n = 0;
    for (let k = 0; k < HEADS_UP_SPAN; k++) n += loads.get(addDays(today, s + k)) || 0;
    if (!best || n > best.n) best = { n, from: addDays(today, s), to: addDays(today, s + HEADS_UP_SPAN - 1) };
  }
  return best && best.n >= HEADS_UP_MIN ? best : null;
}

// The heads-up as text parts ({b} in bold).
export function headsUpParts(h) {
  return ['Heads up: ', { b: `${h.n} things due` }, ` between ${shortDay(h.from)} and ${shortDay(h.to)}.`];
}

// The mark of the study done on a day (past days and today): focus minutes + "m", or "✓" for
// cards or quizzes without focus time; "" for none or a day still to come.
export function studyMark(rec, key, today) {
  if (!rec || typeof rec !== 'object' || daysBetween(today, key) > 0) return '';
  const m = Number(rec.m) || 0;
  if (m > 0) return `${Math.round(m)}m`;
  return (Number(rec.c) || 0) > 0 || (Number(rec.q) || 0) > 0 ? '✓' : '';
}

// A day's record of the activity log (settings `log`), or null.
export function logRecord(log, key) {
  return log && typeof log === 'object' && Object.prototype.hasOwnProperty.call(log, key) ? log[key] : null;
}

export const NOTHING_WAS_DUE = 'Nothing was due.';
export const FREE_DAY = 'Nothing due. A free day.';
export const emptyDayText = (key, today) => (dayOfKey(key) < dayOfKey(today) ? NOTHING_WAS_DUE : FREE_DAY);

// After a day: up to 6 later open tests and due dates.
export function comingUp(entries, key, max = COMING_UP) {
  return entries.filter((e) => e.d > key && !e.done && (e.kind === 'test' || e.kind === 'due')).slice(0, max);
}

// An open test, dated today or later, can get a study plan.
export const canPlan = (e, today) => e.kind === 'test' && !e.done && e.d >= today;
