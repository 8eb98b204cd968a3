// What a homework question belongs to: the assignments to pick from (dated items of the last 7
// and the next 14 days) and the notes, class and links that go with the picked one and the
// question. Pure: the graph is read through a small view ({n, dead, nodes, grp, groups,
// adj, layerName}).
import {wordsOf, isStopWord} from './kinds.js';
import {isQuizName} from '../study/notes.js';

export const MAX_ASSIGNMENTS = 40;
const KIT_NOTES = 6;
const KIT_MIN_SCORE = 7;

function dayOf(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso || ''));
  return m ? Date.UTC(+m[1], +m[2] - 1, +m[3]) / 86400000 : null;
}

// Open dated items from 7 days ago to 14 days ahead, soonest first, at most 40.
// `items`: the calendar route's items ({d, tm, k, t, i, done}); `today`: "YYYY-MM-DD".
export function assignments(items, today) {
  const t0 = dayOf(today);
  if (t0 === null || !Array.isArray(items)) return [];
  const out = [];
  for (const it of items) {
    if (!it || typeof it !== 'object' || it.done) continue;
    if (!['due', 'task', 'event'].includes(it.k) || typeof it.t !== 'string' || !it.t.trim()) continue;
    const d = dayOf(it.d);
    if (d === null || d < t0 - 7 || d > t0 + 14) continue;
    out.push({
      t: it.t.trim().slice(0, 300),
      d: it.d,
      tm: typeof it.tm === 'string' ? it.tm : '',
      k: it.k,
      i: Number.isInteger(it.i) ? it.i : null
    });
  }
  out.sort((a, b) => (a.d < b.d ? -1 : a.d > b.d ? 1 : a.tm < b.tm ? -1 : a.tm > b.tm ? 1 : 0));
  return out.slice(0, MAX_ASSIGNMENTS);
}

// A note the kit never offers as study material: task lists, calendars, diary and date notes.
export function kitNote(g, i) {
  const name = String(g.nodes[i]?.n || '').toLowerCase();
  if (['canvas tasks', 'reminders', 'weekly tasks'].includes(name) || name.endsWith(' calendar')) return true;
  if (/^\d{4}-\d{2}-\d{2}$/.test(name)) return true;
  return g.groups[g.grp[i]]?.name === 'Diary';
}

export function isAssignment(g, i) {
  return /(^|\/)assignments\//i.test(String(g.nodes[i]?.p || ''));
}

const live = (g, i) => Number.isInteger(i) && i >= 0 && i < g.n && !g.dead[i];

// The kit for a question and the picked assignment: {notes, main, assign, cls, className}.
// cls is the group index (null when unknown).
export function homeworkKit(g, question, item = null) {
  const seed = item && live(g, item.i) ? item.i : null;
  const assign = seed !== null && isAssignment(g, seed) ? seed : null;
  const study = seed !== null && assign === null && !kitNote(g, seed) ? seed : null;
  const seedName = seed !== null ? String(g.nodes[seed].n).toLowerCase() : '';
  const cls = seed !== null && !['canvas tasks', 'reminders', 'weekly tasks'].includes(seedName) ? g.grp[seed] : null;
  const text = `${item ? item.t : ''} ${question || ''}`;
  const kw = [...new Set(wordsOf(text).filter((w) => w.length >= 4 && !isStopWord(w)))].map(
      (w) => (w.length > 4 ? w.replace(/e?s$/, '') : w));
  const near = new Set();
  for (const s of [study, assign])
    if (s !== null)
      for (const j of g.adj[s] || []) near.add(j);
  const scored = [];
  for (let i = 0; i < g.n; i++) {
    if (g.dead[i] || kitNote(g, i) || isQuizName(g.nodes[i].n) || isAssignment(g, i)) continue;
    const layer = g.layerName(i);
    if (layer === 'Tasks & news') continue;
    let s = i === study ? 30 : 0;
    if (cls !== null) s += g.grp[i] === cls ? 2 : -3;
    const name = String(g.nodes[i].n).toLowerCase();
    for (const w of kw)
      if (name.includes(w)) s += 4;
    if (near.has(i)) s += layer === 'Hubs' ? 8 : 6;
    s += layer === 'Units' ? 3 : layer === 'Concepts' ? 2 : layer === 'Canvas' ? 1 : 0;
    if (s >= KIT_MIN_SCORE) scored.push([s, i]);
  }
  scored.sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  const notes = scored.slice(0, KIT_NOTES).map(([, i]) => i);
  return {
    notes,
    main: notes.length ? notes[0] : null,
    assign,
    cls,
    className: cls !== null ? g.groups[cls]?.name || '' : '',
  };
}

// Links the context calls for: AP writing practice (DBQ, LEQ, SAQ named), the essay helper
// (an argument or an essay), the math tools (math).
export function contextLinks(kind, text) {
  const out = [];
  if (/\b(?:dbq|leq|saq)\b/i.test(text)) out.push('writing');
  if (kind === 'argue' || /\bessay\b/i.test(text)) out.push('essay');
  if (kind === 'math') out.push('math');
  return out;
}

// The assignment note's description and Canvas address, from its text.
export function assignmentInfo(text) {
  let t = String(text || '').replace(/\r\n?/g, '\n');
  let url = '';
  const fm = /^\uFEFF?---\n([\s\S]*?)\n---[ \t]*(?:\n|$)/.exec(t);
  if (fm) {
    const u = /^(?:canvas_url|html_url|url):\s*["']?(https?:\/\/[^\s"']+)/m.exec(fm[1]);
    if (u) url = u[1];
    t = t.slice(fm[0].length);
  }
  const link = /\[Open in Canvas\]\((https?:\/\/[^)\s]+)\)/i.exec(t);
  if (link && !url) url = link[1];
  t = t.replace(/^#\s.*$/m, '')
          .replace(/\[Open in Canvas\]\([^)]*\)/gi, '')
          .replace(/^.*\*\*(?:Due|Points):\*\*.*$/gim, '');
  const cut = /^##\s+(?:Notes|Key ideas)\b/im.exec(t);
  if (cut) t = t.slice(0, cut.index);
  t = t.replace(/<[^>]*>/g, ' ').replace(/\*\*|__|==|`/g, '').replace(/\s+/g, ' ').trim();
  if (t.length > 340) t = `${t.slice(0, 339).replace(/\s+\S*$/, '')}…`;
  return { desc: t, url };
}
