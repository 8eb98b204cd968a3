// The question of the day: one flashcard a day from the weakest study notes, the same all day
// on every device (a random source seeded by the day), kept in the `qotd` settings key.
import {fract} from '../hash.js';
import {isStudyNote} from '../study/deck.js';
import {cardsOf} from '../study/deck.js';
import {materialOf} from '../study/notes.js';
import {KEY_RE} from '../study/keys.js';
import {isDateKey} from '../study/log.js';
import {dayRandom} from './planner.js';

export const CANDIDATES = 10;
const FIELD_MAX = 4000;

// Weakest first: mastery 3, never tested (4), 2, then 0 and 1 alike.
const RANK = [3, 3, 2, 0, 1];

export function dayHash(i, day) {
  return fract(Math.sin(12.9898 * i + 78.233 * day) * 43758.5453);
}

// Study notes of the layers "Units" and "Concepts", weakest first, ties by the day's hash.
export function qotdCandidates(g, masteryOf, day, limit = CANDIDATES) {
  const out = [];
  for (let i = 0; i < g.n; i++) {
    const layer = g.layerName(i);
    if ((layer === 'Units' || layer === 'Concepts') && isStudyNote(g, i))
      out.push({ i, r: RANK[masteryOf(i)] ?? 3, h: dayHash(i, day) });
  }
  out.sort((a, b) => a.r - b.r || a.h - b.h || a.i - b.i);
  return out.slice(0, limit).map((x) => x.i);
}

export function qotdFront(card) {
  return card.kind === 'term' ? `What does “${card.front}” mean?` : card.front;
}

// The day's question: the first candidate whose text yields cards gives a card picked by the
// day's random source. `text(i)`: the note's text or null (may be async).
export async function pickQuestion(g, {masteryOf, day, dateKey, text}) {
  const rand = dayRandom(day);
  for (const i of qotdCandidates(g, masteryOf, day)) {
    const t = await text(i);
    if (typeof t !== 'string') continue;
    const cards = cardsOf(materialOf(g.nodes[i].n, t, i), g.nodes[i].p, i, new Set());
    if (!cards.length) continue;
    const c = cards[Math.floor(rand() * cards.length)];
    return {
      d: dateKey,
      front: c.front,
      back: c.back,
      src: g.nodes[i].n,
      p: c.p,
      key: c.key,
      kind: c.kind,
      ans: null,
      open: false
    };
  }
  return null;
}

const str = (v) => typeof v === 'string' && v.length <= FIELD_MAX;

// `qotd` from settings: the stored question, or null when any field is off.
export function cleanQotd(v) {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  if (!isDateKey(v.d) || !str(v.front) || !v.front || !str(v.back) || !str(v.src) || !str(v.p) ||
      typeof v.key !== 'string' || !KEY_RE.test(v.key) || (v.kind !== 'term' && v.kind !== 'q'))
    return null;
  const ans = v.ans === 0 || v.ans === 1 ? v.ans : null;
  return {
    d: v.d,
    front: v.front,
    back: v.back,
    src: v.src,
    p: v.p,
    key: v.key,
    kind: v.kind,
    ans,
    open: v.open === true
  };
}
