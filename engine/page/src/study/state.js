// The study keys of the page settings, read defensively and written back through the page's
// settings sync (so they reach the server and every other window). A stored value comes from
// another window, the phone or a hand-edited file: anything of the wrong shape is dropped
// entry by entry, never trusted and never allowed to break the page.
import {KEY_RE} from './keys.js';
import {isDateKey, ACHIEVEMENTS} from './log.js';
import {MISS_MAX, MISS_FRONT, MISS_BACK} from './srs.js';
import {clip} from './notes.js';

export const STUDY_KEYS = Object.freeze(['srs', 'miss', 'quiz', 'log', 'goals', 'ach', 'xp', 'cloze']);
export const DEFAULT_GOALS = Object.freeze({focus: 2, cards: 20, newCards: 15});
export const CLOZE_MAX = 600;
const PATH_MAX = 1024;
const DAY_MAX = 10_000_000;
const ACH_IDS = new Set(ACHIEVEMENTS.map((a) => a.id));

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const num = (v) => typeof v === 'number' && Number.isFinite(v);
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

// Sets an entry whose key comes from outside ("__proto__" stays a plain entry).
export function put(o, k, v) {
  Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true });
  return o;
}

export function own(o, k) {
  return isObj(o) && has(o, k) ? o[k] : undefined;
}

const str = (v, max) => (typeof v === 'string' ? v.slice(0, max) : '');

function cleanSrs(v) {
  const out = {};
  if (!isObj(v)) return out;
  for (const [k, s] of Object.entries(v)) {
    if (!KEY_RE.test(k) || !Array.isArray(s) || s.length !== 5 || !s.every(num)) continue;
    const [due, ivl, ease, reps, lapses] = s.map(Math.round);
    if (Math.abs(due) > DAY_MAX || ivl < 0 || ivl > 365 || ease < 130 || ease > 350 || reps < 0 || lapses < 0) continue;
    put(out, k, [due, ivl, ease, reps, lapses]);
  }
  return out;
}

function cleanMiss(v) {
  if (!Array.isArray(v)) return [];
  const out = [];
  for (const m of v.slice(-MISS_MAX * 2)) {
    if (!isObj(m) || typeof m.k !== 'string' || !KEY_RE.test(m.k)) continue;
    const f = str(m.f, 4 * MISS_FRONT);
    if (!f) continue;
    out.push({
      k: m.k,
      f: clip(f, MISS_FRONT),
      b: clip(str(m.b, 4 * MISS_BACK), MISS_BACK),
      p: str(m.p, PATH_MAX),
      t: num(m.t) ? Math.floor(m.t) : 0
    });
  }
  return out.slice(-MISS_MAX);
}

function cleanQuiz(v) {
  const out = {};
  if (!isObj(v)) return out;
  for (const [p, e] of Object.entries(v)) {
    if (!isObj(e) || !num(e.r) || !num(e.t) || e.t <= 0 || e.r < 0 || p.length > PATH_MAX) continue;
    put(out, p,
        { r: Math.min(e.r, e.t), t: e.t, at: num(e.at) ? e.at : 0, n: num(e.n) && e.n > 0 ? Math.floor(e.n) : 1 });
  }
  return out;
}

function cleanRecord(rec) {
  const out = {};
  if (!isObj(rec)) return out;
  for (const [k, v] of Object.entries(rec)) {
    if (k === 'fc') {
      if (!isObj(v)) continue;
      const fc = {};
      for (const [g, m] of Object.entries(v))
        if (num(m) && m >= 0 && g.length <= 200) put(fc, g, m);
      out.fc = fc;
    } else if (k === 'hb') {
      // Today's ticked habits: names, as the habits list holds them.
      if (Array.isArray(v)) out.hb = v.filter((h) => typeof h === 'string' && h && h.length <= 40).slice(0, 10);
    } else if (/^[a-z]{1,8}$/.test(k) && num(v) && v >= 0) {
      out[k] = v;
    }
  }
  return out;
}

function cleanLog(v) {
  const out = {};
  if (!isObj(v)) return out;
  for (const [d, rec] of Object.entries(v))
    if (isDateKey(d) && isObj(rec)) out[d] = cleanRecord(rec);
  return out;
}

function cleanGoals(v) {
  const out = {...DEFAULT_GOALS };
  if (!isObj(v)) return out;
  for (const k of Object.keys(DEFAULT_GOALS))
    if (num(v[k]) && v[k] >= 0 && v[k] <= 1000) out[k] = Math.floor(v[k]);
  return out;
}

function cleanAch(v) {
  const out = {};
  if (!isObj(v)) return out;
  for (const [id, t] of Object.entries(v))
    if (ACH_IDS.has(id) && num(t)) out[id] = t;
  return out;
}

function cleanCloze(v) {
  if (!Array.isArray(v)) return [];
  const out = [];
  for (const c of v.slice(-CLOZE_MAX)) {
    if (!isObj(c) || typeof c.k !== 'string' || !KEY_RE.test(c.k)) continue;
    const f = str(c.f, 2000);
    const b = str(c.b, 2000);
    if (f && b) out.push({ k: c.k, f, b, p: str(c.p, PATH_MAX) });
  }
  return out;
}

const CLEAN = {
  srs: cleanSrs,
  miss: cleanMiss,
  quiz: cleanQuiz,
  log: cleanLog,
  goals: cleanGoals,
  ach: cleanAch,
  xp: (v) => (num(v) && v >= 0 ? Math.min(v, 1e9) : 0),
  cloze: cleanCloze,
};

// The study state of one settings object, cleaned.
export function readStudy(cfg) {
  const st = {};
  for (const k of STUDY_KEYS) st[k] = CLEAN[k](isObj(cfg) ? own(cfg, k) : undefined);
  return st;
}

// The page's study state: one per page, over its settings object. Tools change `st` (the
// cleaned values, which are the very objects in the settings) and call save().
export class StudyStore {
  // `changed()`: the page's settings sync (debounced patch to the server).
  constructor(cfg, changed = () => {}) {
    this.cfg = cfg;
    this.changed = changed;
    this.listeners = new Set();
    this.reload();
  }

  // Cleans every study key in place; after a pull from another window too.
  reload() {
    this.st = readStudy(this.cfg);
    for (const k of STUDY_KEYS) this.cfg[k] = this.st[k];
    return this.st;
  }

  // Takes what another window or the phone saved.
  pulled(keys) {
    if (!keys.some((k) => STUDY_KEYS.includes(k))) return false;
    this.reload();
    this.emit(keys);
    return true;
  }

  // After a change to `st`: the values go back into the settings and the sync sends them.
  save(keys = STUDY_KEYS) {
    for (const k of STUDY_KEYS) this.cfg[k] = this.st[k];
    this.changed();
    this.emit(keys);
  }

  on(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  emit(keys) {
    for (const fn of this.listeners) {
      try {
        fn(keys);
      } catch (err) {
        console.error('Mind Atlas study listener failed:', err);
      }
    }
  }
}
