// The page search box's query: filter words (class:, type:, is:, tested:, mastery:, links:,
// edited:, in:) and the rest of the text, then the notes that pass, in the box's order. A filter
// the box can't read never throws: it passes everything and says why in a hint.
import {classOfText, isAssignment, isQuiz} from './notes.js';
import {markOf} from './due.js';

export const SUGGESTED = 8;
export const PINNED_SHOWN = 10;
export const RECENT_SHOWN = 6;
export const FULLTEXT_FROM = 3;
const DAY = 86400;
const QUERY_MAX = 500;

const WORDS = ['class', 'type', 'is', 'tested', 'mastery', 'links', 'edited', 'in'];
const FILTER_RE = /(^|\s)(class|type|is|tested|mastery|links|edited|in):("[^"]*"|"[^"]*$|\S*)/g;
const IS_VALUES = new Set(['orphan', 'unlinked', 'pinned', 'new', 'due', 'hub', 'untested', 'tested', 'weak']);

// {filters: [{word, value}], rest, hints}: the lower-cased query split into filters and text.
export function parseQuery(query) {
  const q = String(query ?? '').slice(0, QUERY_MAX).toLowerCase();
  const filters = [];
  const hints = [];
  const rest = q.replace(FILTER_RE, (_, lead, word, raw) => {
    let value = raw;
    if (raw.startsWith('"')) {
      if (raw.length < 2 || !raw.endsWith('"')) {
        hints.push(`${word}: has an opening quote without a closing one; the rest of the box is read as its value.`);
        value = raw.slice(1);
      } else {
        value = raw.slice(1, -1);
      }
    }
    value = value.trim().replace(/\s+/g, ' ');
    if (!value) hints.push(`${word}: needs a value right after the colon, like ${example(word)}.`);
    else filters.push({ word, value });
    return lead;
  });
  for (const f of filters) {
    const h = valueHint(f);
    if (h) hints.push(h);
  }
  return { filters, rest: rest.replace(/\s+/g, ' ').trim(), hints };
}

function example(word) {
  return {
    class: 'class:bio',
    type: 'type:units',
    is: 'is:due',
    tested: 'tested:no',
    mastery: 'mastery:weak',
    links: 'links:>10',
    edited: 'edited:week',
    in: 'in:"ap bio"',
  }[word];
}

// Link counts above this sort as equal; note indexes stay below 2^20.
const LINKS_TOP = 2 ** 21 - 1;
const LINKS_RE = /^(>=|<=|>|<)?(\d{1,9})$/;

function valueHint({ word, value }) {
  switch (word) {
    case 'is':
      return IS_VALUES.has(value) ? null :
                                    `is:${value} isn't known, so it filters nothing. Try is:due, is:pinned, is:new, ` +
              'is:hub, is:orphan, is:tested, is:untested or is:weak.';
    case 'mastery':
      return ['low', 'weak', 'high', 'none'].includes(value) ?
          null :
          `mastery:${value} isn't known, so it filters nothing. Try mastery:low, mastery:high or mastery:none.`;
    case 'links':
      return LINKS_RE.test(value) ? null :
                                    `links:${value} isn't a number, so it filters nothing. Try links:>10 or links:<=2.`;
    case 'edited':
      return ['today', 'week', 'month'].includes(value) || /^\d{1,6}$/.test(value) ?
          null :
          `edited:${
              value} isn't a span, so it means the last 7 days. Try edited:today, week, month or a number of days.`;
    default: return null;
  }
}

// One predicate per filter. `env`: {g, pins: Set, marks: due marks, masteryOf(i) 0..4, now (s)}.
function compile(f, env) {
  const { g } = env;
  const v = f.value;
  switch (f.word) {
    case 'class': {
      const named = classOfText(v, g.groups);
      const ok = new Set();
      g.groups.forEach((gr, gi) => {
        if (gr.name.toLowerCase().includes(v) || gi === named) ok.add(gi);
      });
      return (i) => ok.has(g.grp[i]);
    }
    case 'type': {
      if (v.startsWith('assign')) return (i) => isAssignment(g, i);
      if (v.startsWith('quiz')) return (i) => isQuiz(g, i);
      const stem = v.replace(/s$/, '');
      const layers = new Set();
      g.layers.forEach((name, li) => {
        if (name.toLowerCase().startsWith(stem)) layers.add(li);
      });
      return (i) => layers.has(g.layer[i]);
    }
    case 'is': {
      const m = env.masteryOf;
      switch (v) {
        case 'orphan':
        case 'unlinked': return (i) => g.deg[i] === 0;
        case 'pinned': return (i) => env.pins.has(i);
        case 'new': return (i) => g.nodes[i].c > 0 && env.now - g.nodes[i].c <= 7 * DAY;
        case 'due': return (i) => markOf(env.marks, i) <= 3;
        case 'hub': return (i) => g.deg[i] >= 16;
        case 'untested': return (i) => m(i) === 4;
        case 'tested': return (i) => m(i) !== 4;
        case 'weak': return (i) => m(i) === 2 || m(i) === 3;
        default: return null;
      }
    }
    case 'tested': return v === 'no' || v === 'false' ? (i) => env.masteryOf(i) === 4 : (i) => env.masteryOf(i) !== 4;
    case 'mastery': {
      const m = env.masteryOf;
      if (v === 'low' || v === 'weak') return (i) => m(i) === 2 || m(i) === 3;
      if (v === 'high') return (i) => m(i) === 0 || m(i) === 1;
      if (v === 'none') return (i) => m(i) === 4;
      return null;
    }
    case 'links': {
      const x = LINKS_RE.exec(v);
      if (!x) return null;
      const n = Number(x[2]);
      const op = x[1] || '=';
      return op === '>' ? (i) => g.deg[i] > n :
          op === '<'    ? (i) => g.deg[i] < n :
          op === '>='   ? (i) => g.deg[i] >= n :
          op === '<='   ? (i) => g.deg[i] <= n :
                          (i) => g.deg[i] === n;
    }
    case 'edited': {
      const days = v === 'today' ? 1 : v === 'week' ? 7 : v === 'month' ? 30 : /^\d{1,6}$/.test(v) ? Number(v) : 7;
      const since = env.now - days * DAY;
      return (i) => g.nodes[i].m >= since;
    }
    case 'in': return (i) => g.nodes[i].p.toLowerCase().includes(v);
    default: return null;
  }
}

// A predicate over note indexes: live and passing every filter.
export function filterOf(parsed, env) {
  const g = env.g;
  const preds = parsed.filters.map((f) => compile(f, env)).filter(Boolean);
  return (i) => {
    if (g.dead[i]) return false;
    for (const p of preds)
      if (!p(i)) return false;
    return true;
  };
}

// Every note the query finds, in the box's order: without text, most links first; with text,
// names holding it, those starting with it first, then most links.
export function searchNotes(parsed, env) {
  const g = env.g;
  const pass = filterOf(parsed, env);
  const rest = parsed.rest;
  // The order packed into one number a note (names starting with the text, more links, lower
  // index), so a typed array sorts it: thousands of hits stay well inside a frame.
  const keys = new Float64Array(g.n);
  let n = 0;
  for (let i = 0; i < g.n; i++) {
    if (!pass(i)) continue;
    let later = 0;
    if (rest) {
      const at = g.nodes[i].n.toLowerCase().indexOf(rest);
      if (at < 0) continue;
      later = at === 0 ? 0 : 1;
    }
    keys[n++] = later * 2 ** 41 + (LINKS_TOP - Math.min(g.deg[i], LINKS_TOP)) * 2 ** 20 + i;
  }
  const sorted = keys.subarray(0, n).sort();
  const out = new Array(n);
  for (let k = 0; k < n; k++) out[k] = sorted[k] % 2 ** 20;
  return out;
}

// The heading over the suggested titles.
export function titlesHeading(parsed, total) {
  const head = parsed.rest ? 'Titles' : 'Matching notes';
  return total > SUGGESTED ? `${head} · ${total}` : head;
}

// Full-text results (lists of {i, s}) that pass the filters and aren't suggested yet.
export function insideNotes(results, parsed, env, suggested) {
  const pass = filterOf(parsed, env);
  const shown = new Set(suggested);
  const hits = [];
  const extra = [];
  for (const r of Array.isArray(results) ? results : []) {
    const i = r && r.i;
    if (!Number.isInteger(i) || i < 0 || i >= env.g.n || !pass(i)) continue;
    hits.push(i);
    if (!shown.has(i) && extra.length < SUGGESTED) {
      shown.add(i);
      extra.push({ i, s: typeof r.s === 'string' ? r.s.slice(0, 400) : '' });
    }
  }
  return { hits, extra };
}

// The empty box: pinned notes, then the most recently edited others.
export function emptySuggestions(g, pins) {
  const pinned = [...pins].filter((i) => i >= 0 && i < g.n && !g.dead[i]).slice(0, PINNED_SHOWN);
  const skip = new Set(pinned);
  const recent = [];
  for (let i = 0; i < g.n; i++)
    if (!g.dead[i] && !skip.has(i)) recent.push(i);
  recent.sort((a, b) => g.nodes[b].m - g.nodes[a].m || a - b);
  return { pinned, recent: recent.slice(0, RECENT_SHOWN) };
}

// Parts of a snippet with the query's occurrences marked: [{t, hit}].
export function markSnippet(snippet, needle) {
  const s = String(snippet ?? '');
  const n = String(needle ?? '').toLowerCase();
  if (!n) return [{ t: s, hit: false }];
  const low = s.toLowerCase();
  const out = [];
  let at = 0;
  for (;;) {
    const k = low.indexOf(n, at);
    if (k < 0 || low.length !== s.length) break;
    if (k > at) out.push({ t: s.slice(at, k), hit: false });
    out.push({ t: s.slice(k, k + n.length), hit: true });
    at = k + n.length;
  }
  if (at < s.length) out.push({ t: s.slice(at), hit: false });
  return out;
}

export const FILTER_WORDS = Object.freeze(WORDS);

// What pinning or unpinning a note says.
export function pinToast(name, pinned) {
  return pinned ? `Pinned “${name}”. Find it in the search box.` : `Unpinned “${name}”`;
}
