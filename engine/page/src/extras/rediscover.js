// A note worth a second look, once a day: old notes of the material layers, picked by the
// page's hash of the day number and how often the student skipped today.
import {hash2} from '../hash.js';
import {isKitNote, isQuiz} from '../plan/notes.js';

export const LAYERS = Object.freeze(['Units', 'Concepts', 'Life', 'Other']);
export const OLD_DAYS = 30;
export const LINE_MAX = 170;
const DAY_S = 86400;

function candidates(g) {
  const out = [];
  for (let i = 0; i < g.n; i++) {
    if (g.dead[i] || !LAYERS.includes(g.layerName(i)) || isKitNote(g, i) || isQuiz(g, i)) continue;
    out.push(i);
  }
  return out;
}

// Notes not edited for 30 days; with fewer than 5, the least recently edited fifth (at least 5).
export function rediscoverPool(g, nowSec = Date.now() / 1000) {
  const all = candidates(g);
  const old = all.filter((i) => g.nodes[i].m <= nowSec - OLD_DAYS * DAY_S);
  if (old.length >= 5) return old;
  const n = Math.max(5, Math.ceil(all.length / 5));
  return all.sort((a, b) => g.nodes[a].m - g.nodes[b].m || a - b).slice(0, n).sort((a, b) => a - b);
}

export function pickRediscover(pool, day, skips = 0) {
  if (!pool.length) return -1;
  return pool[Math.min(pool.length - 1, Math.floor(hash2(day, skips) * pool.length))];
}

// The settings entry {d, p, n}: today's pick, kept while its day lasts.
export function cleanRedisc(v, today) {
  const ok = v && typeof v === 'object' && v.d === today && typeof v.p === 'string';
  return ok ? { d: today, p: v.p, n: Number.isInteger(v.n) && v.n >= 0 ? v.n : 0 } : { d: today, p: '', n: 0 };
}

const CREDIT = /^_?(?:written|summari[sz]ed|made|generated) by (?:claude|ai)\b/i;

// The first line of more than 30 characters that isn't front matter, a heading mark or an AI
// credit line, clipped.
export function teaserLine(text) {
  let t = String(text ?? '');
  const fm = /^\uFEFF?---\r?\n[\s\S]*?\r?\n---[ \t]*(?:\r?\n|$)/.exec(t);
  if (fm) t = t.slice(fm[0].length);
  for (const raw of t.split(/\r?\n/)) {
    const line = raw.replace(/^\s*(?:#{1,6}\s+|>\s*|[-*+]\s+)/, '').trim();
    if (line.length <= 30 || CREDIT.test(line)) continue;
    return line.length > LINE_MAX ? `${line.slice(0, LINE_MAX - 1)}…` : line;
  }
  return '';
}

export function ageText(mSec, nowSec = Date.now() / 1000) {
  const days = Math.floor((nowSec - mSec) / DAY_S);
  if (days < 1) return 'today';
  if (days < 60) return days === 1 ? 'yesterday' : `${days} days ago`;
  const months = Math.floor(days / 30);
  if (months < 24) return `${months} months ago`;
  return `${Math.floor(days / 365)} years ago`;
}
