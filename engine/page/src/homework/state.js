// The homework helper's page settings (`hw`): the question being worked on and the last 12
// questions, read defensively (a hostile or old value never breaks the window).
import {KINDS} from './kinds.js';

export const MAX_QUESTION = 8000;
export const MAX_DRAFT = 20000;
export const RECENT = 12;

const str = (v, n) => (typeof v === 'string' ? v.slice(0, n) : '');

export function readHw(v) {
  const o = v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  const c = o.cur && typeof o.cur === 'object' && !Array.isArray(o.cur) ? o.cur : {};
  const type = typeof c.type === 'string' && Object.prototype.hasOwnProperty.call(KINDS, c.type) ? c.type : '';
  const recent = Array.isArray(o.recent) ?
      [
        ...new Set(o.recent.filter((q) => typeof q === 'string' && q.trim()).map((q) => q.slice(0, MAX_QUESTION)))
      ].slice(0, RECENT) :
      [];
  return { cur: { q: str(c.q, MAX_QUESTION), a: str(c.a, MAX_DRAFT), type, from: str(c.from, 400) }, recent };
}

// The recent list with `q` first, each question once.
export function remember(recent, q) {
  const t = String(q || '').trim();
  if (!t) return recent;
  return [t, ...recent.filter((x) => x.trim() !== t)].slice(0, RECENT);
}
