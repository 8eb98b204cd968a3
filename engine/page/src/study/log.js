// The activity log: one record of counters per local date, experience points, levels, active
// days and streaks, the daily goal and achievements. `st` is the study state (state.js):
// {log, xp, ach, goals, quiz}, changed in place; callers save it.

const DAY_MS = 86400000;

const pad = (n) => String(n).padStart(2, '0');

// The local date of a moment as YYYY-MM-DD.
export function dateKey(d = new Date()) {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// A local date's day number: the calendar date counted in whole days, so neither a
// daylight-saving change nor the time zone's offset can make two dates share a number.
export function dayNumber(d = new Date()) {
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / DAY_MS);
}

const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/;

export function isDateKey(s) {
  const m = DATE_RE.exec(String(s));
  if (!m) return false;
  const t = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
  return t.getUTCMonth() === +m[2] - 1 && t.getUTCDate() === +m[3];
}

export function dayOfKey(key) {
  const m = DATE_RE.exec(String(key));
  return m ? Math.round(Date.UTC(+m[1], +m[2] - 1, +m[3]) / DAY_MS) : NaN;
}

export function keyOfDay(n) {
  const d = new Date(n * DAY_MS);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
}

// --- levels ----------------------------------------------------------------------------------

const LEVEL_NAMES =
    ['Spark', 'Neuron', 'Synapse', 'Circuit', 'Network', 'Cortex', 'Scholar', 'Mastermind', 'Polymath', 'Big Brain'];

// Points needed for level n.
export function levelPoints(n) {
  return 50 * n * (n - 1);
}

export function levelOf(xp) {
  const x = Math.max(0, Number(xp) || 0);
  // 50 n (n - 1) <= x, solved for n, then nudged past rounding.
  let n = Math.max(1, Math.floor((1 + Math.sqrt(1 + (4 * x) / 50)) / 2));
  while (levelPoints(n + 1) <= x) n++;
  while (n > 1 && levelPoints(n) > x) n--;
  return n;
}

export function levelName(n) {
  return n <= 10 ? LEVEL_NAMES[Math.max(1, n) - 1] : `Big Brain ${n - 9}`;
}

// --- days and streaks ------------------------------------------------------------------------

export function isActive(rec) {
  if (!rec || typeof rec !== 'object') return false;
  return (rec.f || 0) >= 1 || (rec.c || 0) >= 5 || (rec.q || 0) >= 1 || (rec.qd || 0) >= 1;
}

// Active days in a row, back from today (or from yesterday while today isn't active yet).
export function streak(log, today = dayNumber()) {
  let d = isActive(log[keyOfDay(today)]) ? today : today - 1;
  let n = 0;
  while (isActive(log[keyOfDay(d)])) {
    n++;
    d--;
  }
  return n;
}

export function bestStreak(log) {
  const days =
      Object.keys(log).filter((k) => isActive(log[k])).map(dayOfKey).filter(Number.isFinite).sort((a, b) => a - b);
  let best = 0;
  let run = 0;
  for (let k = 0; k < days.length; k++) {
    run = k > 0 && days[k] === days[k - 1] + 1 ? run + 1 : 1;
    best = Math.max(best, run);
  }
  return best;
}

export function totals(log) {
  const t = {};
  for (const rec of Object.values(log)) {
    if (!rec || typeof rec !== 'object') continue;
    for (const [k, v] of Object.entries(rec))
      if (typeof v === 'number' && Number.isFinite(v)) t[k] = (t[k] || 0) + v;
  }
  return t;
}

// --- mastery ---------------------------------------------------------------------------------

// 0 (90 %+) … 3 (below half); 4 never tested.
export function mastery(entry) {
  if (!entry || !(entry.t > 0)) return 4;
  const r = entry.r / entry.t;
  return r >= 0.9 ? 0 : r >= 0.7 ? 1 : r >= 0.5 ? 2 : 3;
}

// --- achievements ----------------------------------------------------------------------------

export const ACHIEVEMENTS = Object.freeze([
  ['focus1', 'First focus', 'Finish a focus session', (t) => t.f >= 1],
  ['focus10', 'In the zone', 'Finish 10 focus sessions', (t) => t.f >= 10],
  ['focus50', 'Deep worker', 'Finish 50 focus sessions', (t) => t.f >= 50],
  ['hours10', 'Ten hours', 'Focus for 10 hours in total', (t) => t.m >= 600],
  ['streak3', 'On a roll', 'Study 3 days in a row', (t, x) => x.best >= 3],
  ['streak7', 'Week streak', 'Study 7 days in a row', (t, x) => x.best >= 7],
  ['streak30', 'Unstoppable', 'Study 30 days in a row', (t, x) => x.best >= 30],
  ['cards100', 'Card shark', 'Review 100 flashcards', (t) => t.c >= 100],
  ['cards500', 'Memory palace', 'Review 500 flashcards', (t) => t.c >= 500],
  ['quiz1', 'First test', 'Finish a Test me quiz', (t) => t.q >= 1],
  ['quiz25', 'Test machine', 'Finish 25 Test me quizzes', (t) => t.q >= 25],
  ['ace', 'Ace', 'Score 100% on a quiz with 5+ questions', (t) => t.ace >= 1],
  ['master5', 'Mastery', 'Master 5 notes (90%+ on Test me)', (t, x) => x.mastered >= 5],
  ['classes', 'Well rounded', 'Test yourself in every class', (t, x) => x.classes],
  ['goal', 'Goal crusher', 'Hit your daily goal', (t) => t.goal >= 1],
  ['goal10', 'Consistent', 'Hit your daily goal 10 times', (t) => t.goal >= 10],
  ['qotd7', 'Daily question', 'Answer 7 questions of the day', (t) => t.qd >= 7],
  ['planner', 'Planner', 'Make a study plan', (t) => t.plan >= 1],
  ['sheet', 'Cheat sheet', 'Make a cheat sheet', (t) => t.sheet >= 1],
  ['rem20', 'Done and done', 'Check off 20 reminders', (t) => t.r >= 20],
  ['owl', 'Night owl', 'Study after 10 PM', (t) => t.owl >= 1],
  ['bird', 'Early bird', 'Study before 7 AM', (t) => t.bird >= 1],
].map(([id, name, text, test]) => Object.freeze({id, name, text, test})));

// Achievements newly earned now. `extra`: {mastered, classes} from the notes (see
// masteryFacts); without it those two are never earned here.
export function newAchievements(st, extra = {}) {
  const t = new Proxy(totals(st.log), { get: (o, k) => o[k] || 0 });
  const x = { best: bestStreak(st.log), mastered: extra.mastered || 0, classes: !!extra.classes };
  return ACHIEVEMENTS.filter((a) => !Object.prototype.hasOwnProperty.call(st.ach, a.id) && a.test(t, x));
}

// Mastered notes and whether every class (2 or more with notes in "Units") has a tested note.
// `notes`: [{p, group, units}] of live notes, `units` true for the layer "Units".
export function masteryFacts(quiz, notes) {
  let mastered = 0;
  const classes = new Map(); // group -> tested?
  for (const n of notes) {
    const e = Object.prototype.hasOwnProperty.call(quiz, n.p) ? quiz[n.p] : null;
    if (mastery(e) === 0) mastered++;
    if (n.units && !classes.has(n.group)) classes.set(n.group, false);
  }
  for (const n of notes)
    if (classes.has(n.group) && mastery(Object.prototype.hasOwnProperty.call(quiz, n.p) ? quiz[n.p] : null) < 4)
      classes.set(n.group, true);
  return { mastered, classes: classes.size >= 2 && [...classes.values()].every(Boolean) };
}

// --- activities ------------------------------------------------------------------------------

// What each activity counts and earns. `study`: a focus session, card or quiz (night owl and
// early bird).
export const ACTS = Object.freeze({
  focus: (mins, group) => ({add: {f: 1, m: mins, fc: {[group || 'No note']: mins}}, xp: 20, study: true}),
  quiz: (pct, questions) =>
      ({add: {q: 1, qp: pct, ace: pct === 100 && questions >= 5 ? 1 : 0}, xp: 10 + Math.round(pct / 10), study: true}),
  exam: (pct, questions) =>
      ({add: {q: 1, qp: pct, ace: pct === 100 && questions >= 10 ? 1 : 0}, xp: 20 + Math.round(pct / 5), study: true}),
  card: (counters, xp) => ({add: counters, xp, study: true}),
  learnAnswer: (ok) => ({add: {c: 1, ok: ok ? 1 : 0}, xp: ok ? 2 : 1}),
  learnDone: () => ({add: {ln: 1}, xp: 10}),
  reminder: () => ({add: {r: 1}, xp: 5}),
  qotd: () => ({add: {qd: 1}, xp: 5}),
  sheet: () => ({add: {sheet: 1}, xp: 5}),
  plan: () => ({add: {plan: 1}, xp: 10}),
  match: (beatBest) => ({add: {g: 1}, xp: beatBest ? 15 : 10, game: true}),
  speed: (score) => ({add: {g: 1}, xp: Math.max(0, Math.min(40, Math.round(score) || 0)), game: true}),
  teach: (pct) => ({add: {tb: 1}, xp: pct >= 50 ? 15 : 8}),
  reread: () => ({add: {rr: 1}, xp: 3}),
  writing: () => ({add: {aw: 1}, xp: 20}),
  habit: () => ({add: {}, xp: 3}),
  steps: () => ({add: {}, xp: 10}),
});

const LOG_KEEP = 400;
const LOG_MAX = 420;

function record(log, key) {
  let rec = Object.prototype.hasOwnProperty.call(log, key) ? log[key] : null;
  if (!rec || typeof rec !== 'object' || Array.isArray(rec)) {
    rec = {};
    Object.defineProperty(log, key, { value: rec, enumerable: true, writable: true, configurable: true });
  }
  return rec;
}

function addCounters(rec, add) {
  for (const [k, v] of Object.entries(add)) {
    if (k === 'fc') {
      const fc = rec.fc && typeof rec.fc === 'object' && !Array.isArray(rec.fc) ? rec.fc : {};
      for (const [g, mins] of Object.entries(v)) {
        const was = Object.prototype.hasOwnProperty.call(fc, g) ? Number(fc[g]) || 0 : 0;
        Object.defineProperty(fc, g, { value: was + mins, enumerable: true, writable: true, configurable: true });
      }
      rec.fc = fc;
    } else if (v) {
      rec[k] = (Number(rec[k]) || 0) + v;
    }
  }
}

export function goalMet(rec, goals) {
  const focus = Number(goals?.focus) || 0;
  const cards = Number(goals?.cards) || 0;
  if (!focus && !cards) return false;
  return (!focus || (rec.f || 0) >= focus) && (!cards || (rec.c || 0) >= cards);
}

// Adds points to the total and to today's record.
function gain(st, rec, pts) {
  if (!pts) return;
  st.xp = (Number(st.xp) || 0) + pts;
  rec.x = (Number(rec.x) || 0) + pts;
}

// Records one activity. Returns what happened for the page to show: {goal, level (the new
// level when one was reached, else 0), earned (achievements)}.
export function logAct(st, act, {now = new Date(), extra = {}} = {}) {
  const key = dateKey(now);
  const rec = record(st.log, key);
  addCounters(rec, act.add || {});
  if (act.game) rec.gm = 1;
  if (act.study) {
    const h = now.getHours();
    if (h >= 22 || h < 3) rec.owl = 1;
    if (h >= 4 && h < 7) rec.bird = 1;
  }
  const levelBefore = levelOf(st.xp);
  let goal = false;
  if (!rec.goal && goalMet(rec, st.goals)) {
    rec.goal = 1;
    goal = true;
    gain(st, rec, 25);
  }
  const days = Object.keys(st.log);
  if (days.length > LOG_MAX) {
    days.sort();
    for (const d of days.slice(0, days.length - LOG_KEEP)) delete st.log[d];
  }
  gain(st, rec, Number(act.xp) || 0);
  const earned = newAchievements(st, extra);
  const at = Math.floor(now.getTime() / 1000);
  for (const a of earned) {
    Object.defineProperty(st.ach, a.id, { value: at, enumerable: true, writable: true, configurable: true });
    gain(st, rec, 30);
  }
  const levelAfter = levelOf(st.xp);
  return { goal, level: levelAfter > levelBefore ? levelAfter : 0, earned };
}

// Achievements already deserved are recorded without notifications or points (start-up).
export function catchUpAchievements(st, extra = {}, now = new Date()) {
  const at = Math.floor(now.getTime() / 1000);
  const earned = newAchievements(st, extra);
  for (const a of earned)
    Object.defineProperty(st.ach, a.id, { value: at, enumerable: true, writable: true, configurable: true });
  return earned;
}

// First start with an empty log: focus sessions from the timer's per-day log and each saved
// quiz result as one quiz on its day. Returns whether anything was taken.
export function seedLog(st, timerLog) {
  if (Object.keys(st.log).length) return false;
  let any = false;
  if (timerLog && typeof timerLog === 'object')
    for (const [d, n] of Object.entries(timerLog)) {
      const c = Math.floor(Number(n));
      if (isDateKey(d) && c > 0) {
        record(st.log, d).f = c;
        any = true;
      }
    }
  for (const e of Object.values(st.quiz)) {
    if (!(e?.at > 0)) continue;
    const rec = record(st.log, dateKey(new Date(e.at * 1000)));
    rec.q = (rec.q || 0) + 1;
    if (e.t > 0) rec.qp = (rec.qp || 0) + Math.round((e.r / e.t) * 100);
    any = true;
  }
  return any;
}
