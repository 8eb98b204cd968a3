// Spaced repetition: a card's schedule after a grade, the day's allowance of new cards, the
// order of a session, and the Mistakes deck. Schedules are [due day, interval in days,
// ease × 100, repetitions, lapses]; days are day numbers (log.js), never clock times.
import {clip} from './notes.js';

export const AGAIN = 1;
export const HARD = 2;
export const GOOD = 3;
export const EASY = 4;
export const GRADES = Object.freeze([
  {g: AGAIN, label: 'Again'},
  {g: HARD, label: 'Hard'},
  {g: GOOD, label: 'Good'},
  {g: EASY, label: 'Easy'},
]);

export const MAX_INTERVAL = 365;
export const MISS_MAX = 150;
export const MISS_FRONT = 300;
export const MISS_BACK = 500;
// A card graded Again this often in one session stops coming back in it.
const REQUEUE_LIMIT = 4;
const REQUEUE_GAP = 4;

export function newSchedule(today) {
  return [today, 0, 250, 0, 0];
}

// The schedule after grade g (1 Again … 4 Easy) on day `today`.
export function srsNext(sched, g, today) {
  const s = Array.isArray(sched) && sched.length === 5 ? sched : newSchedule(today);
  let [, ivl, ease, reps, lapses] = s;
  if (g === AGAIN) return [today, 0, Math.max(130, ease - 20), 0, lapses + (reps > 0 ? 1 : 0)];
  if (reps === 0) ivl = g === EASY ? 4 : 1;
  else if (reps === 1 && ivl < 3) ivl = g === HARD ? 2 : g === GOOD ? 3 : 6;
  else {
    const f = g === HARD ? 1.2 : g === GOOD ? ease / 100 : (ease / 100) * 1.3;
    ivl = Math.max(ivl + 1, Math.round(ivl * f));
  }
  if (g === HARD) ease = Math.max(130, ease - 15);
  if (g === EASY) ease = Math.min(350, ease + 15);
  ivl = Math.min(MAX_INTERVAL, ivl);
  return [today + ivl, ivl, ease, reps + 1, lapses];
}

// The label on a grade button: the interval it would give.
export function intervalLabel(days) {
  if (days <= 0) return 'again soon';
  if (days === 1) return '1 day';
  if (days < 30) return `${days} days`;
  if (days < 365) return `${Math.round(days / 30)} mo`;
  return '1 year';
}

// New cards the student may still see today.
export function newAllowed(newInDeck, goals, todayRecord) {
  const seen = Number(todayRecord?.n) || 0;
  return Math.max(0, Math.min(newInDeck, (Number(goals?.newCards) || 0) - seen));
}

export function shuffle(list, rand = Math.random) {
  const a = list.slice();
  for (let k = a.length - 1; k > 0; k--) {
    const j = Math.floor(rand() * (k + 1));
    [a[k], a[j]] = [a[j], a[k]];
  }
  return a;
}

// Weakest first: mastery 3, 2, never tested (4), then 0 and 1.
const WEAK_RANK = [3, 3, 1, 0, 2];

// A session's queue: due cards by due day, then the allowed new cards weakest note first;
// with nothing to do, a practice round of 15 random cards.
// `masteryOf(card)`: the card's note's mastery (0 to 4).
export function startCards(cards, srs, today, {allowance = Infinity, masteryOf = () => 4, rand = Math.random} = {}) {
  const due = [];
  const fresh = [];
  for (const c of cards) {
    const s = srs[c.key];
    if (!Array.isArray(s)) fresh.push(c);
    else if (s[0] <= today) due.push(c);
  }
  const dueQ = shuffle(due, rand).sort((a, b) => srs[a.key][0] - srs[b.key][0]);
  const newQ = shuffle(fresh, rand)
                   .map((c) => ({ c, r: WEAK_RANK[masteryOf(c)] ?? 2 }))
                   .sort((a, b) => a.r - b.r)
                   .map((x) => x.c)
                   .slice(0, Math.max(0, allowance));
  const queue = [...dueQ, ...newQ];
  if (queue.length) return { queue, practice: false };
  return { queue: shuffle(cards, rand).slice(0, 15), practice: true };
}

// `count` random cards ("Practice 10 more").
export function practiceRound(cards, count = 10, rand = Math.random) {
  return shuffle(cards, rand).slice(0, count);
}

// The Mistakes deck: a card goes in (newest last, one entry per key, oldest out past 150).
export function addMistake(miss, {k, f, b, p = '', t}) {
  const list = Array.isArray(miss) ? miss.filter((m) => m.k !== k) : [];
  list.push({ k, f: clip(f, MISS_FRONT), b: clip(b, MISS_BACK), p: String(p ?? ''), t: Math.floor(t) });
  while (list.length > MISS_MAX) list.shift();
  return list;
}

export function removeMistake(miss, k) {
  return Array.isArray(miss) ? miss.filter((m) => m.k !== k) : [];
}

// Cards of the Mistakes deck.
export function mistakeCards(miss, indexOfPath = () => -1) {
  return (Array.isArray(miss) ? miss : []).map((m) => ({
                                                 key: m.k,
                                                 front: m.f,
                                                 back: m.b,
                                                 src: m.p ? indexOfPath(m.p) : -1,
                                                 p: m.p,
                                                 kind: 'q',
                                                 quiz: !m.p,
                                               }));
}

// One review session: the queue, what was graded, and the put-back rule for Again.
export class Session {
  constructor(queue, { practice = false } = {}) {
    this.queue = queue.slice();
    this.practice = practice;
    this.pos = 0;
    this.again = new Map(); // card key -> times graded Again here
    this.first = new Map(); // card key -> first grade here
  }

  get card() {
    return this.queue[this.pos] || null;
  }

  get done() {
    return this.pos >= this.queue.length;
  }

  get left() {
    return Math.max(0, this.queue.length - this.pos);
  }

  // Records grade g for the current card and moves on; an Again card comes back 4 places
  // later (or at the end) until it was graded Again 4 times.
  grade(g) {
    const c = this.card;
    if (!c) return null;
    if (!this.first.has(c.key)) this.first.set(c.key, g);
    this.pos++;
    if (g === AGAIN) {
      const n = (this.again.get(c.key) || 0) + 1;
      this.again.set(c.key, n);
      if (n < REQUEUE_LIMIT) this.queue.splice(Math.min(this.queue.length, this.pos + REQUEUE_GAP - 1), 0, c);
    }
    return c;
  }

  // Share of first grades that were Good or Easy, and how many cards went round again.
  summary() {
    const firsts = [...this.first.values()];
    const ok = firsts.filter((g) => g >= GOOD).length;
    return {
      graded: firsts.length,
      pct: firsts.length ? Math.round((ok / firsts.length) * 100) : 0,
      again: this.again.size
    };
  }
}

export function finishLine({graded, pct, again}) {
  if (!graded) return 'Nothing to review right now.';
  return `You knew ${pct}% on the first try${again ? `, and went over ${again} again` : ''}`;
}

// Stores a grade: the new schedule, the Mistakes deck. Returns what the log counts.
// `st`: {srs, miss} (plain data, changed in place); `card`: {key, front, back, p}.
export function gradeCard(st, card, g, today, nowSeconds) {
  const old = st.srs[card.key];
  const isNew = !Array.isArray(old);
  const next = srsNext(old, g, today);
  Object.defineProperty(st.srs, card.key, { value: next, enumerable: true, writable: true, configurable: true });
  if (g === AGAIN)
    st.miss = addMistake(st.miss, { k: card.key, f: card.front, b: card.back, p: card.p || '', t: nowSeconds });
  else if (g >= GOOD) st.miss = removeMistake(st.miss, card.key);
  return {
    next,
    isNew,
    counters: { c: 1, ok: g >= GOOD ? 1 : 0, n: isNew ? 1 : 0 },
    xp: g >= GOOD ? 3 : 2,
    flash: g >= GOOD ? 0.7 : 0.35,
  };
}

// Cards due on or before `day`.
export function dueBy(cards, srs, day) {
  let n = 0;
  for (const c of cards) {
    const s = srs[c.key];
    if (Array.isArray(s) && s[0] <= day) n++;
  }
  return n;
}
