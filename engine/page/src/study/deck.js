// Flashcard decks: which notes a deck draws on, building its cards from their texts (fetched 16
// at a time, parsed in short slices so the page never stalls), and a cache of built decks.
import {materialSteps, isQuizName} from './notes.js';
import {Slicer, SLICE_MS} from './slices.js';
import {cardKey} from './keys.js';
import {qzScope, FETCH_BATCH} from './quiz.js';

export const DECK_MAX = 400;
export const DECK_TTL_MS = 120000;
export const FRONT_MAX = 260;
export const PROGRESS_FROM = 30;
// Texts longer than this are read only this far: material sits in class notes, not in books.
export const TEXT_MAX = 1 << 20;
export {SLICE_MS};

const STUDY_LAYERS = new Set(['Units', 'Concepts', 'Canvas', 'Hubs']);
const RANK = {
  Units: 1,
  Concepts: 2,
  Hubs: 3,
  Canvas: 4
};
const NOT_STUDY_NAMES = new Set(['canvas tasks', 'reminders', 'weekly tasks']);

// Live notes with study material: quiz notes and the class layers, not diary or task lists.
export function isStudyNote(g, i) {
  if (i < 0 || i >= g.n || g.dead[i]) return false;
  const name = g.nodes[i].n.trim();
  const quiz = isQuizName(name);
  if (!quiz && !STUDY_LAYERS.has(g.layerName(i))) return false;
  if (g.groupName(i) === 'Diary' || g.layerName(i) === 'Diary') return false;
  const low = name.toLowerCase();
  if (/^\d{4}-\d{2}-\d{2}$/.test(name) || NOT_STUDY_NAMES.has(low) || / calendar$/.test(low)) return false;
  return true;
}

// Groups offered as class chips: those with study notes in "Units".
export function classChips(g) {
  const out = new Set();
  for (let i = 0; i < g.n; i++)
    if (g.layerName(i) === 'Units' && isStudyNote(g, i)) out.add(g.grp[i]);
  return [...out].sort((a, b) => a - b);
}

function ranked(g, ids) {
  const rank = (i) => (isQuizName(g.nodes[i].n) ? 0 : RANK[g.layerName(i)] ?? 5);
  return ids.map((i) => [rank(i), i]).sort((a, b) => a[0] - b[0] || a[1] - b[1]).map((x) => x[1]).slice(0, DECK_MAX);
}

// Notes of a deck. scope: {kind: "all"} | {kind: "class", group} | {kind: "note", sel} |
// {kind: "kit", notes}.
export function cardScopeIds(g, scope) {
  if (scope.kind === 'all' || scope.kind === 'class') {
    const ids = [];
    for (let i = 0; i < g.n; i++)
      if (isStudyNote(g, i) && (scope.kind === 'all' || g.grp[i] === scope.group)) ids.push(i);
    return ranked(g, ids);
  }
  if (scope.kind === 'note') return ranked(g, qzScope(g, scope.sel, 'linked'));
  if (scope.kind === 'kit') {
    const set = new Set();
    for (const i of scope.notes || []) {
      if (i < 0 || i >= g.n || g.dead[i]) continue;
      set.add(i);
      for (const j of g.adj[i])
        if (isQuizName(g.nodes[j].n) && !g.dead[j]) set.add(j);
    }
    return [...set].slice(0, DECK_MAX);
  }
  return [];
}

export function progressLine(done, total) {
  return total > PROGRESS_FROM ? `Finding cards in your notes… ${done} of ${total}` : '';
}

// Cards of one note's material, skipping fronts already in the deck (`seen`, lower-cased).
export function cardsOf(m, path, src, seen) {
  const out = [];
  const add = (kind, front, back) => {
    const f = String(front ?? '').trim();
    const b = String(back ?? '').trim();
    if (!f || !b || f.length > FRONT_MAX) return;
    const low = f.toLowerCase();
    if (seen.has(low)) return;
    seen.add(low);
    out.push({ key: cardKey(path, f), front: f, back: b, src, p: path, kind });
  };
  for (const p of m.pairs) add('term', p.term, p.def);
  for (const q of m.qa) add('q', q.q, q.a);
  for (const q of m.mcq) add('q', q.q, q.why ? `${q.options[q.correct]}\n${q.why}` : q.options[q.correct]);
  return out;
}

// Builds a deck. `getText(i)`: a note's text or null. Options: `cloze` (the student's own
// fill-in cards), `onProgress(line)`, `now()` (ms clock), `yieldTask()` (hands the thread back).
// Notes are read in slices of SLICE_MS, a long note across several.
export async function buildCards(g, ids, getText, {cloze = [], onProgress = () => {}, now, yieldTask} = {}) {
  const cards = [];
  const seen = new Set();
  const slicer = new Slicer({ now, yieldTask });
  let done = 0;
  onProgress(progressLine(0, ids.length));
  for (let k = 0; k < ids.length; k += FETCH_BATCH) {
    const batch = ids.slice(k, k + FETCH_BATCH);
    const texts = await Promise.all(batch.map((i) => Promise.resolve().then(() => getText(i)).catch(() => null)));
    slicer.restart();
    for (let n = 0; n < batch.length; n++) {
      const i = batch[n];
      const t = texts[n];
      if (typeof t === 'string') {
        const m = await slicer.run(materialSteps(g.nodes[i].n, t.length > TEXT_MAX ? t.slice(0, TEXT_MAX) : t, i));
        cards.push(...cardsOf(m, g.nodes[i].p, i, seen));
      }
      done++;
      await slicer.pause();
    }
    onProgress(progressLine(done, ids.length));
  }
  const paths = new Map(ids.map((i) => [g.nodes[i].p, i]));
  for (const c of cloze) {
    if (!paths.has(c.p)) continue;
    const low = c.f.toLowerCase();
    if (seen.has(low) || c.f.length > FRONT_MAX) continue;
    seen.add(low);
    cards.push({ key: c.k, front: c.f, back: c.b, src: paths.get(c.p), p: c.p, kind: 'q', cloze: true });
  }
  return cards;
}

// Built decks by their list of notes, each kept 120 seconds.
export class DeckCache {
  constructor({ ttl = DECK_TTL_MS, max = 8 } = {}) {
    this.ttl = ttl;
    this.max = max;
    this.map = new Map();
  }

  key(ids) {
    return ids.join(',');
  }

  get(ids, now = Date.now()) {
    const k = this.key(ids);
    const e = this.map.get(k);
    if (!e) return null;
    if (now - e.at >= this.ttl) {
      this.map.delete(k);
      return null;
    }
    return e.cards;
  }

  set(ids, cards, now = Date.now()) {
    const k = this.key(ids);
    this.map.delete(k);
    this.map.set(k, { at: now, cards });
    while (this.map.size > this.max) this.map.delete(this.map.keys().next().value);
  }

  clear() {
    this.map.clear();
  }
}

// The setup line's parts: "N due · M new today · K cards from J notes".
export function setupLine(due, fresh, cards, notes) {
  return [
    { b: String(due) }, ' due · ', { b: String(fresh) },
    ` new today · ${cards} cards from ${notes} note${notes === 1 ? '' : 's'}`
  ];
}

export const NO_CARDS = [
  'No cards found here. Add a vocab table or lines like ', {b: 'Osmosis: water moving across a membrane'},
  ' to your notes.'
];

// --- the page's study kit ----------------------------------------------------------------------

// The study kit last opened in a page, kept by note path: a graph rebuilt after edits may number
// its notes differently.
const kits = new WeakMap();

// Remembers a kit ({title, notes: note indexes of `app.graph`}) as the page's "Study kit" deck.
export function useStudyKit(app, {title = '', notes = []} = {}) {
  const g = app.graph;
  const paths = [];
  for (const i of notes)
    if (Number.isInteger(i) && i >= 0 && i < g.n && !g.dead[i]) paths.push(g.nodes[i].p);
  if (!paths.length) return;
  kits.set(app, { title: String(title || '').trim() || 'Study kit', paths: [...new Set(paths)] });
}

// The page's kit with its live notes in `g`: {title, notes} or null (none, or none left).
export function kitNotes(g, kit) {
  if (!kit) return null;
  const want = new Map(kit.paths.map((p, k) => [p, k]));
  const found = [];
  for (let i = 0; i < g.n && found.length < want.size; i++)
    if (!g.dead[i] && want.has(g.nodes[i].p)) found.push([want.get(g.nodes[i].p), i]);
  if (!found.length) return null;
  return { title: kit.title, notes: found.sort((a, b) => a[0] - b[0]).map((x) => x[1]) };
}

export function studyKit(app) {
  return kitNotes(app.graph, kits.get(app) || null);
}
