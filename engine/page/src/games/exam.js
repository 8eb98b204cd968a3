// Practice exams: presets, the AP course tables, how questions are split over units, the
// question banks, the written section, the clock, scoring per unit and what comes after
// (review reminders, the results note, the record kept in settings). Pure: the page hands in
// the material and the clock.
import {courseKind as coreCourseKind} from '../study/quiz.js';
import {shuffle, plural, num, isPlainObject} from './common.js';

const PRESETS = {
  bio: [
    { id: 'mini', label: 'Mini exam', mc: 15, w: 1, min: 25, desc: '15 multiple choice and 1 free response' },
    { id: 'half', label: 'Half exam', mc: 30, w: 2, min: 55, desc: '30 multiple choice and 2 free responses' },
    {
      id: 'long',
      label: 'Long multiple choice',
      mc: 60,
      w: 0,
      min: 90,
      desc: '60 multiple choice questions in 90 minutes'
    },
  ],
  world: [
    { id: 'mini', label: 'Mini exam', mc: 15, w: 1, min: 25, desc: '15 multiple choice and 1 short answer' },
    { id: 'half', label: 'Half exam', mc: 30, w: 2, min: 50, desc: '30 multiple choice and 2 short answers' },
    {
      id: 'long',
      label: 'Long multiple choice',
      mc: 55,
      w: 0,
      min: 55,
      desc: '55 multiple choice questions in 55 minutes'
    },
  ],
  other: [
    { id: 'quick', label: 'Quick check', mc: 10, w: 0, min: 12, desc: '10 questions in 12 minutes' },
    { id: 'unit', label: 'Unit test', mc: 20, w: 1, min: 30, desc: '20 questions and 1 written answer' },
    { id: 'final', label: 'Final review', mc: 40, w: 2, min: 60, desc: '40 questions and 2 written answers' },
  ],
};

export function presetsFor(kind) {
  return PRESETS[kind === 'bio' || kind === 'world' ? kind : 'other'];
}

export const CUSTOM = Object.freeze({mc: [5, 80], w: [0, 4], min: [5, 180]});

// A custom exam's numbers, each brought into its range (whole numbers).
export function customPreset(mc, w, min) {
  const fit = (v, [lo, hi]) => Math.min(hi, Math.max(lo, Math.round(Number.isFinite(+v) ? +v : lo)));
  return { id: 'custom', label: 'Custom exam', mc: fit(mc, CUSTOM.mc), w: fit(w, CUSTOM.w), min: fit(min, CUSTOM.min) };
}

export const EXAM_COURSES = Object.freeze({
  bio: {
    name: 'AP Biology',
    date: '2027-05-03',
    time: '12:00',
    units: {
      1: ['Chemistry of Life', 8, 11],
      2: ['Cell Structure and Function', 10, 13],
      3: ['Cellular Energetics', 12, 16],
      4: ['Cell Communication and Cell Cycle', 10, 15],
      5: ['Heredity', 8, 11],
      6: ['Gene Expression and Regulation', 12, 16],
      7: ['Natural Selection', 13, 20],
      8: ['Ecology', 10, 15],
    },
  },
  world: {
    name: 'AP World History: Modern',
    date: '2027-05-06',
    time: '08:00',
    units: {
      1: ['The Global Tapestry', 8, 10],
      2: ['Networks of Exchange', 8, 10],
      3: ['Land-Based Empires', 12, 15],
      4: ['Transoceanic Interconnections', 12, 15],
      5: ['Revolutions', 12, 15],
      6: ['Consequences of Industrialization', 12, 15],
      7: ['Global Conflict', 8, 10],
      8: ['Cold War and Decolonization', 8, 10],
      9: ['Globalization', 8, 10],
    },
  },
});

export const NO_UNITS = "I didn't find unit notes to build an exam from (notes in a Units folder).";
export const TOO_LITTLE =
    "There isn't enough in these unit notes to make an exam yet. Notes with vocabulary tables, term: definition lines, or quiz notes work best.";
export const LEAVE_ASK = 'Leave the exam? Your answers will be lost.';
export const TIME_UP =
    "Time's up. Submit now, or keep going: the extra time is shown in red and noted on your results.";
export const TICK_HELP = 'Check each point your answer earned. Be honest; this is what a grader would look for.';
export const RECALL_PART = 'Write what you remember. Be specific.';

export function shorterToast(n) {
  return `Your notes had enough for ${n} questions, so the exam is a little shorter.`;
}

// --- classes and units --------------------------------------------------------------------

// The course kind from a class and note name: "bio", "world", "ap" or "" (the core's rule).
export function courseKind(group, name) {
  return coreCourseKind(group || '', name || '') || '';
}

// A unit number from a note name such as "U3" or "Unit 3 Cells", or null.
export function unitOfName(name) {
  const m = /(?:^|[^A-Za-z0-9])(?:unit\s*|u)(\d{1,2})(?![0-9])/i.exec(String(name || ''));
  return m ? Number(m[1]) : null;
}

// `notes`: [{i, name, path, group, layer, dead, quiz}]. Classes are the groups with unit notes
// (live, layer "Units", not quiz notes), each with its unit notes by unit number (none last),
// then name; the course kind is its first unit note's.
export function examClasses(notes) {
  const by = new Map();
  for (const n of notes) {
    if (!n || n.dead || n.quiz || n.layer !== 'Units') continue;
    if (!by.has(n.group)) by.set(n.group, []);
    by.get(n.group).push({...n, unit: n.unit ?? unitOfName(n.name) });
  }
  const out = [];
  for (const [group, units] of by) {
    units.sort((a, b) => (a.unit ?? Infinity) - (b.unit ?? Infinity) || a.name.localeCompare(b.name));
    out.push({ group, kind: courseKind(group, units[0].name), units });
  }
  return out;
}

// Which class opens: the selected note's when it has unit notes, else the last used, else the
// first with a course kind, else the first.
export function pickClass(classes, selectedGroup, lastGroup) {
  return classes.find((c) => c.group === selectedGroup) || classes.find((c) => c.group === lastGroup) ||
      classes.find((c) => c.kind) || classes[0] || null;
}

function courseUnit(kind, unit) {
  const c = EXAM_COURSES[kind];
  return c && unit !== null && unit !== undefined ? c.units[unit] || null : null;
}

export function unitLabel(kind, note) {
  const u = courseUnit(kind, note.unit);
  return u ? `Unit ${note.unit}: ${u[0]}` : note.name;
}

// The key a unit's score is kept under: its number, else the note's name.
export function unitKey(note) {
  return note.unit !== null && note.unit !== undefined ? String(note.unit) : note.name;
}

export function unitWeight(kind, unit) {
  const u = courseUnit(kind, unit);
  return u ? (u[1] + u[2]) / 2 : 10;
}

// Splits `total` in proportion to `weights`: each the whole part of its share, then one more
// for the largest remainders (earlier first on a tie) until the total is reached.
export function splitCounts(total, weights) {
  const sum = weights.reduce((a, b) => a + b, 0);
  if (!weights.length || sum <= 0) return weights.map(() => 0);
  const share = weights.map((w) => (total * w) / sum);
  const out = share.map(Math.floor);
  let left = total - out.reduce((a, b) => a + b, 0);
  const order = share.map((s, i) => [s - Math.floor(s), i]).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  for (let k = 0; left > 0; k = (k + 1) % order.length, left--) out[order[k][1]]++;
  return out;
}

export function footerText(mc, w, minutes, units) {
  return `${mc} questions${w ? ` + ${w} written` : ''} · ${minutes} minutes · ${plural(units, 'unit')}`;
}

// --- building -------------------------------------------------------------------------------

const plainText = (s) => String(s ?? '').replace(/<[^>]*>/g, '').toLowerCase().replace(/\s+/g, ' ').trim();
const BANK_MAX = 200;
const EXTRA_PASSES = 6;

// A unit's bank: multiple choice first, then typed and fill-in, true-or-false last, each kind
// shuffled; at most 200.
export function orderBank(questions, rand = Math.random) {
  const kinds = { choice: [], typed: [], tf: [] };
  for (const q of questions)
    if (q && kinds[q.kind]) kinds[q.kind].push(q);
  return [...shuffle(kinds.choice, rand), ...shuffle(kinds.typed, rand), ...shuffle(kinds.tf, rand)].slice(0, BANK_MAX);
}

// Takes each unit's allocation from its bank (no question text twice), then up to six passes
// of one more per unit while questions are missing; the result is shuffled. `banks`:
// [{unit, questions}], `alloc`: counts in the same order.
export function takeQuestions(banks, alloc, rand = Math.random) {
  const want = alloc.reduce((a, b) => a + b, 0);
  const seen = new Set();
  const pos = banks.map(() => 0);
  const out = [];
  const takeOne = (k) => {
    const bank = banks[k].questions;
    while (pos[k] < bank.length) {
      const q = bank[pos[k]++];
      const t = plainText(q.text);
      if (seen.has(t)) continue;
      seen.add(t);
      out.push({...q, unit: banks[k].unit });
      return true;
    }
    return false;
  };
  banks.forEach((_, k) => {
    for (let n = 0; n < alloc[k] && takeOne(k); n++)
      ;
  });
  for (let pass = 0; pass < EXTRA_PASSES && out.length < want; pass++)
    for (let k = 0; k < banks.length && out.length < want; k++) takeOne(k);
  return shuffle(out, rand);
}

// The written section: the units' free-response questions once each (by title and stem),
// the quiz notes' own first, then by the unit's last Test me score (untested 0.5), ties at
// random; "Explain from memory" questions fill up. `units`: [{unit, frqs, recalls, score}].
export function writtenSection(units, count, rand = Math.random) {
  if (count <= 0) return [];
  const seen = new Set();
  const all = [];
  for (const u of units) {
    const score = num(u.score, 0.5);
    for (const f of u.frqs || []) {
      const id = `${plainText(f.title)}\u0001${plainText(f.stem)}`;
      if (seen.has(id)) continue;
      seen.add(id);
      all.push({ q: {...f, unit: u.unit }, own: f.own ? 0 : 1, score, r: rand() });
    }
  }
  all.sort((a, b) => a.own - b.own || a.score - b.score || a.r - b.r);
  const out = all.slice(0, count).map((x) => x.q);
  for (const u of units) {
    for (const r of u.recalls || []) {
      if (out.length >= count) break;
      const items = (r.items || []).slice(0, 4);
      if (!items.length) continue;
      out.push({
        title: `Explain from memory: ${r.heading}`,
        stem: '',
        unit: u.unit,
        src: r.src,
        parts: [{ prompt: RECALL_PART, points: items.map((it) => `1 pt: Mentions ${it}`) }],
      });
    }
  }
  return out.slice(0, count);
}

// --- running --------------------------------------------------------------------------------

// The exam clock: paused time is never counted. Times in milliseconds from any steady source.
export class ExamClock {
  constructor(limitSeconds, now) {
    this.limit = limitSeconds;
    this.startedAt = now;
    this.pausedAt = null;
    this.pausedMs = 0;
  }

  get paused() {
    return this.pausedAt !== null;
  }

  pause(now) {
    if (this.pausedAt === null) this.pausedAt = now;
  }

  resume(now) {
    if (this.pausedAt === null) return;
    this.pausedMs += now - this.pausedAt;
    this.pausedAt = null;
  }

  elapsedMs(now) {
    const end = this.pausedAt ?? now;
    return Math.max(0, end - this.startedAt - this.pausedMs);
  }

  // What the clock shows: the time left (amber under 5 minutes, red under 1), then "+" and the
  // time over.
  view(now) {
    const left = this.limit * 1000 - this.elapsedMs(now);
    const mmss = (ms) => {
      const s = Math.floor(ms / 1000);
      return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
    };
    if (left > 0) {
      const tone = left < 60000 ? 'red' : left < 300000 ? 'amber' : '';
      return { text: mmss(Math.ceil(left / 1000) * 1000), tone, over: false };
    }
    return { text: `+${mmss(-left)}`, tone: 'over', over: true };
  }

  // Seconds taken and seconds over time, fixed at submit.
  finish(now) {
    const secs = Math.round(this.elapsedMs(now) / 1000);
    return { secs, over: Math.max(0, secs - this.limit) };
  }
}

export function reviewText(blank, flagged, writtenBlank) {
  let s = blank ? `${plural(blank, 'question')} left blank. ` : 'Every question answered. ';
  if (flagged) s += `${flagged} flagged. `;
  if (writtenBlank) s += `${plural(writtenBlank, 'written answer')} blank.`;
  return s.trim();
}

// --- scoring --------------------------------------------------------------------------------

function add(map, key, p, t) {
  if (key === null || key === undefined || key === '') return;
  const v = map[key] || (map[key] = [0, 0]);
  v[0] += p;
  v[1] += t;
}

// Scores a submitted exam. `questions`: [{kind, correct, answer, unit, src}]; `answers`: per
// question an option index, typed text or null; `written`: [{unit, src, parts: [{points}]}];
// `ticks`: per written question a set of "part.point" strings; `typedOk(text, q)`: the
// recheck. Units and notes are keyed by what the questions carry.
export function scoreExam({questions, answers, written = [], ticks = [], typedOk}) {
  const units = {}, notes = {};
  let mcPts = 0, wPts = 0, wMax = 0;
  const missed = [];
  const results = questions.map((q, k) => {
    const a = answers[k];
    let ok = false;
    if (q.kind === 'typed') ok = typeof a === 'string' && a.trim() !== '' && !!typedOk(a, q);
    else ok = Number.isInteger(a) && a === q.correct;
    const p = ok ? 1 : 0;
    mcPts += p;
    add(units, q.unit, p, 1);
    add(notes, q.src, p, 1);
    if (!ok) missed.push(k);
    return ok;
  });
  written.forEach((w, k) => {
    const got = ticks[k] instanceof Set ? ticks[k] : new Set(ticks[k] || []);
    let p = 0, t = 0;
    w.parts.forEach((part, pi) => (part.points || []).forEach((_, i) => {
      t++;
      if (got.has(`${pi}.${i}`)) p++;
    }));
    wPts += p;
    wMax += t;
    add(units, w.unit, p, t);
    add(notes, w.src, p, t);
  });
  const pts = mcPts + wPts, max = questions.length + wMax;
  return {
    pts,
    max,
    pct: max ? Math.round((pts / max) * 100) : 0,
    mc: [mcPts, questions.length],
    wr: [wPts, wMax],
    units,
    notes,
    results,
    missed,
  };
}

// The rough AP band of a percentage.
export function apBand(pct) {
  return pct >= 72 ? 5 : pct >= 58 ? 4 : pct >= 45 ? 3 : pct >= 32 ? 2 : 1;
}

// The two weakest units under 80%: [{key, pct}], weakest first.
export function weakUnits(units) {
  return Object.entries(units)
      .filter(([, [, t]]) => t > 0)
      .map(([key, [p, t]]) => ({ key, pct: Math.round((p / t) * 100) }))
      .filter((u) => u.pct < 80)
      .sort((a, b) => a.pct - b.pct)
      .slice(0, 2);
}

export function retakeMinutes(count) {
  return Math.max(3, Math.ceil(1.2 * count));
}

function dayText(d) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// One reminder per weak unit on the following days (tomorrow, the day after) at `planTime`,
// as the engine's reminder operations. `weak`: [{label, pct, note}].
export function reviewReminders(weak, now, planTime = '16:30') {
  const time = /^([01]?\d|2[0-3]):[0-5]\d$/.test(String(planTime)) ? String(planTime) : '16:30';
  return weak.map((u, k) => {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + k + 1, 12);
    return {
      op: 'add',
      text: `Review ${u.label} (practice exam: ${u.pct}%)`,
      date: dayText(d),
      time,
      note: u.note || null,
    };
  });
}

// --- what is kept -----------------------------------------------------------------------------

const EXAMS_KEPT = 60;

function cleanRecord(r) {
  if (!isPlainObject(r) || num(r.at) === null || typeof r.g !== 'string') return null;
  const units = {};
  if (isPlainObject(r.units))
    for (const [k, v] of Object.entries(r.units))
      if (Array.isArray(v) && num(v[0]) !== null && num(v[1]) !== null) units[k] = [v[0], v[1]];
  return {
    at: r.at,
    g: r.g,
    kind: typeof r.kind === 'string' ? r.kind : '',
    title: typeof r.title === 'string' ? r.title : 'Custom exam',
    pct: num(r.pct, 0),
    pts: num(r.pts, 0),
    max: num(r.max, 0),
    n: num(r.n, 0),
    secs: num(r.secs, 0),
    over: num(r.over, 0),
    units,
  };
}

// The stored records, read defensively (anything malformed is left out).
export function examHistory(stored) {
  return (Array.isArray(stored) ? stored : []).map(cleanRecord).filter(Boolean);
}

// The list with `rec` added, the last 60 kept.
export function addExamRecord(stored, rec) {
  return [...examHistory(stored), rec].slice(-EXAMS_KEPT);
}

// --- the results note -------------------------------------------------------------------------

const oneLine = (s) => String(s ?? '').replace(/[\r\n\t]+/g, ' ').replace(/\s+/g, ' ').trim();
const cell = (s) => oneLine(s).replace(/\|/g, '\\|');
// A note name inside [[...]]: no brackets, bar or line break can close the link early.
const linkName = (s) => oneLine(s).replace(/[[\]|#^]/g, ' ').replace(/\s+/g, ' ').trim();

export function resultTitle(group, date) {
  return `Practice exam ${oneLine(group)} ${dayText(date)}`;
}

// The results as a note. `units`: [{name (the unit note's name), label, p, t}]; `missed`:
// [{text, answer}] with plain texts.
export function resultNote({pct, pts, max, minutes, units, missed}) {
  const lines = [`**Score:** ${pct}% (${pts} / ${max} points) · ${plural(minutes, 'minute')}`, '', '## By unit', ''];
  lines.push('| Unit | Score |', '|---|---|');
  for (const u of units) {
    const link = u.name ? `[[${linkName(u.name)}\\|${cell(u.label).replace(/[[\]]/g, '')}]]` : cell(u.label);
    const upct = u.t ? Math.round((u.p / u.t) * 100) : 0;
    lines.push(`| ${link} | ${u.p}/${u.t} (${upct}%) |`);
  }
  lines.push('', '## Missed', '');
  if (!missed.length) lines.push('Nothing missed.');
  for (const m of missed) lines.push(`- ${oneLine(m.text)}`, `    Answer: ${oneLine(m.answer)}`);
  return lines.join('\n') + '\n';
}

// --- AP readiness ---------------------------------------------------------------------------

export const NO_AP_UNITS = "I didn't find AP unit notes (named like “AP Biology U3 …”).";
export const READINESS_HINT =
    'Readiness is a study guide built from your Test me scores and flashcards, not a score prediction.';
const LONG_INTERVAL = 3;
const CARDS_COUNTED = 3;

// The AP unit notes of each exam course: kind -> Map(unit -> note), the first note per unit.
// `notes` as for examClasses; only live unit notes whose name gives a unit the course lists.
export function apUnitNotes(notes) {
  const out = {};
  for (const n of notes) {
    if (!n || n.dead || n.quiz || n.layer !== 'Units') continue;
    const kind = courseKind(n.group, n.name);
    if (!Object.prototype.hasOwnProperty.call(EXAM_COURSES, kind)) continue;
    const unit = unitOfName(n.name);
    if (unit === null || !EXAM_COURSES[kind].units[unit]) continue;
    const units = (out[kind] ||= new Map());
    if (!units.has(unit)) units.set(unit, n);
  }
  return out;
}

// A note's flashcards against their schedules: {total, sched (cards with a schedule), long
// (interval of 3 days or more)}. `srs`: card key -> [due, interval, ease, reps, lapses].
export function cardStanding(keys, srs) {
  let sched = 0;
  let long = 0;
  for (const k of keys) {
    const s = srs && Object.prototype.hasOwnProperty.call(srs, k) ? srs[k] : null;
    if (!Array.isArray(s) || s.length !== 5) continue;
    sched++;
    if (Number(s[1]) >= LONG_INTERVAL) long ++;
  }
  return { total: keys.length, sched, long };
}

// A unit's score from its last Test me share and its cards' share (each null when unknown).
export function unitReadiness(quiz, cards) {
  if (quiz !== null && cards !== null) return 0.6 * quiz + 0.4 * cards;
  if (quiz !== null) return quiz;
  if (cards !== null) return 0.8 * cards;
  return 0;
}

// Readiness for one course. `byUnit`: unit -> {note, quiz: {r, t} | null, cards: cardStanding
// | null}. Every unit of the course table counts with its weight, a unit without a note as 0.
export function apReadiness(kind, byUnit) {
  const course = EXAM_COURSES[kind];
  if (!course) return null;
  let sum = 0;
  let weights = 0;
  let win = null;
  const units = Object.entries(course.units).map(([u, [name, low, high]]) => {
    const unit = Number(u);
    const e = byUnit.get(unit) || null;
    const q = e && e.quiz && e.quiz.t > 0 ? Math.min(1, Math.max(0, e.quiz.r / e.quiz.t)) : null;
    const c = e && e.cards && e.cards.sched >= CARDS_COUNTED && e.cards.total > 0 ? e.cards.long / e.cards.total : null;
    const score = e ? unitReadiness(q, c) : 0;
    const weight = (low + high) / 2;
    sum += score * weight;
    weights += weight;
    const row = { unit, name, low, high, weight, score, quiz: q, cards: c, note: e ? e.note : null };
    if (!win || weight * (1 - score) > win.weight * (1 - win.score)) win = row;
    return row;
  });
  return {
    kind,
    name: course.name,
    date: course.date,
    time: course.time,
    pct: weights ? Math.round((sum / weights) * 100) : 0,
    units,
    win: win && win.score < 0.9 ? win : null,
  };
}

export function biggestWinText(win) {
  return `Biggest win: Unit ${win.unit}, ${win.name} (${win.low}–${win.high}% of the exam, you're at ${
      Math.round(win.score * 100)}%)`;
}

// Whole days from `now`'s day to the exam's day (local calendar days, so a clock change in
// between doesn't shift it), and the exam's moment as a Date.
export function examCountdown(course, now = new Date()) {
  const [y, m, d] = course.date.split('-').map(Number);
  const [hh, mm] = course.time.split(':').map(Number);
  const at = new Date(y, m - 1, d, hh, mm);
  const days = Math.round((Date.UTC(y, m - 1, d) - Date.UTC(now.getFullYear(), now.getMonth(), now.getDate())) / 864e5);
  return { at, days };
}

export function countdownText(course, now = new Date()) {
  const { at, days } = examCountdown(course, now);
  const day = at.toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' });
  const left = days > 1 ? `${days} days left` : days === 1 ? 'tomorrow' : days === 0 ? 'today' : 'already past';
  return `${course.name}: ${day} at ${course.time} · ${left}`;
}
