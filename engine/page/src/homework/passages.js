// "From your notes": the passages and key terms of the student's own notes that bear on a
// homework question. The notes are found through the page's routes (a few full-text searches,
// at most 24 notes read), so the work stays small on a vault of any size. Pure apart from the
// `search` and `text` functions handed in.
import {keyWords, searchWords, wordsOf, stemWord, isStopWord} from './kinds.js';
import {parseNote, clip} from '../study/notes.js';

export const MAX_CANDIDATES = 22;
export const MAX_READ = 24;
export const SEARCH_HITS = 12;
export const SHOWN = 7;
export const CLIP = 420;
const MIN_PASSAGE = 25;
// Longest note text looked at; a huge note is read in part rather than stalling the window.
const MAX_NOTE_CHARS = 200000;

export const NOTHING_CLOSE = 'Your notes don\'t mention these words directly. These notes are the closest match:';
export const NOTHING_FOUND =
    'I didn\'t find this in your notes. Try different words from the question, or pick the assignment above.';

const NOT_A_CLASS = new Set(['diary', 'inbox', 'life', 'ideas']);
const BOLD_LABELS = new Set(['answer', 'question', 'note', 'example', 'tip', 'summary']);

// Notes the helper never reads for passages: task lists and its own generated notes.
export function skippedName(name) {
  const n = String(name || '').toLowerCase();
  return n === 'canvas tasks' || n === 'reminders' || /^(?:homework|practice exam)\s/.test(n);
}

function stripNote(text) {
  let t = String(text || '').slice(0, MAX_NOTE_CHARS).replace(/\r\n?/g, '\n');
  const fm = /^\uFEFF?---\n[\s\S]*?\n---[ \t]*(?:\n|$)/.exec(t);
  if (fm) t = t.slice(fm[0].length);
  t = t.replace(/<!--[\s\S]*?(?:-->|$)/g, '');
  return t;
}

const LIST_OR_ROW = /^\s*(?:[-*+]\s|\d+[.)]\s|\|)/;

function cleanPassage(s) {
  return s.split('\n')
      .map(
          (l) => l.replace(/^\s*(?:>\s*)+/, '')
                     .replace(/^\[![^\]]*\][+-]?\s*/, '')
                     .replace(/^\s*(?:[-*+]\s+(?:\[[ xX/-]\]\s+)?|\d+[.)]\s+)/, '')
                     .replace(/^\s*\|/, '')
                     .replace(/\|\s*$/, '')
                     .replace(/\s*\|\s*/g, ' · ')
                     .replace(/\[\[([^\]|]*)(?:\|([^\]]*))?\]\]/g, (_, t, a) => a || t.replace(/[#^].*$/, ''))
                     .replace(/\*\*|__|==|`/g, '')
                     .trim())
      .filter((l) => l && !/^[·\s:-]+$/.test(l))
      .join(' ')
      .replace(/\s+/g, ' ')
      .trim();
}

function boldOf(s) {
  const out = [];
  for (const m of s.matchAll(/\*\*([^*\n]{2,80}?)\*\*|__([^_\n]{2,80}?)__/g)) {
    const t = (m[1] || m[2]).replace(/[:.]+$/, '').trim();
    if (t) out.push(t);
  }
  return out;
}

// A note's passages: blank-line blocks (a long list or table split into its lines), each with
// the last heading above it, cleaned, its bold phrases and its key words.
export function passagesOf(text, src = null) {
  const out = [];
  let heading = '';
  const lines = stripNote(text).split('\n');
  let block = [];
  let fence = null;
  const add = (raw) => {
    const t = cleanPassage(raw);
    if (t.length >= MIN_PASSAGE) out.push({ src, heading, text: t, bold: boldOf(raw), kw: new Set(keyWords(t)) });
  };
  const close = () => {
    if (!block.length) return;
    if (block.length > 4 && block.every((l) => LIST_OR_ROW.test(l)))
      for (const l of block) add(l);
    else add(block.join('\n'));
    block = [];
  };
  for (const line of lines) {
    const f = /^\s*(```|~~~)/.exec(line);
    if (fence) {
      if (f && f[1] === fence) fence = null;
      continue;
    }
    if (f) {
      close();
      fence = f[1];
      continue;
    }
    const h = /^\s{0,3}#{1,6}\s+(.*)$/.exec(line);
    if (h) {
      close();
      heading = cleanPassage(h[1]);
      continue;
    }
    if (!line.trim()) close();
    else block.push(line);
  }
  close();
  return out;
}

// Scores passages against the question's key words; the class with the best matches, when
// none is known, lifts its passages. Returns {best, cls} with the shown passages first.
export function rankPassages(passages, qkw, {classOf = () => null, cls = null, main = null} = {}) {
  const P = passages.length;
  const df = new Map();
  for (const w of qkw) df.set(w, passages.reduce((n, p) => n + (p.kw.has(w) ? 1 : 0), 0));
  const scored = [];
  for (const p of passages) {
    let sum = 0, matched = 0;
    for (const w of qkw)
      if (p.kw.has(w)) {
        sum += Math.log(1 + P / df.get(w));
        matched++;
      }
    if (!matched) continue;
    let s = (sum * (1 + 0.35 * (matched - 1))) / Math.pow(Math.max(60, p.text.length) / 160, 0.25);
    if (main !== null && p.src === main) s += 0.4;
    scored.push({ p, s, matched });
  }
  scored.sort((a, b) => b.s - a.s);
  let pick = cls;
  if (pick === null) {
    const sums = new Map();
    for (const { p, s } of scored.slice(0, 10)) {
      const c = classOf(p.src);
      if (c === null || c === undefined || NOT_A_CLASS.has(String(c).toLowerCase())) continue;
      sums.set(c, (sums.get(c) || 0) + s);
    }
    let best = -1;
    for (const [c, s] of sums)
      if (s > best) {
        best = s;
        pick = c;
      }
  }
  if (pick !== null)
    for (const e of scored)
      if (classOf(e.p.src) === pick) e.s *= 1.3;
  scored.sort((a, b) => b.s - a.s);
  const best = [];
  const seen = new Set();
  for (const e of scored) {
    const head = e.p.text.slice(0, 120);
    if (seen.has(head)) continue;
    seen.add(head);
    best.push({...e.p, score: e.s, matched: e.matched });
    if (best.length >= SHOWN) break;
  }
  return { best, cls: pick };
}

// A passage as parts with the question's key words marked: [{t, m}], clipped.
export function markPassage(text, qkw) {
  const t = clip(text, CLIP);
  const want = new Set(qkw);
  const out = [];
  let last = 0;
  for (const m of t.matchAll(/\p{L}[\p{L}'’]*/gu)) {
    const w = m[0].toLowerCase().replace(/['’]s$/, '');
    if (w.length < 3 || isStopWord(w) || !want.has(stemWord(w))) continue;
    if (m.index > last) out.push({ t: t.slice(last, m.index), m: false });
    out.push({ t: m[0], m: true });
    last = m.index + m[0].length;
  }
  if (last < t.length) out.push({ t: t.slice(last), m: false });
  return out;
}

const SENTENCE_BREAK = /[.!?]\s/;

// Key terms: the notes' term cards whose words the question or the best passages use, the
// class's first; then bold phrases of the best passages not already listed.
export function keyTerms(materials, qkw, best, {classOf = () => null, cls = null, fromNotes = false} = {}) {
  const q = new Set(qkw);
  const bestWords = new Set(best.flatMap((p) => [...p.kw]));
  let terms = [];
  const seen = new Set();
  for (const { src, pairs } of materials)
    for (const pair of pairs) {
      const front = pair.term;
      const key = front.toLowerCase();
      if (seen.has(key) || front.length > 60 || SENTENCE_BREAK.test(front) || front.split(/\s+/).length > 5) continue;
      const kw = keyWords(front);
      if (!kw.length) continue;
      const hits = kw.filter((w) => q.has(w)).length;
      let score = hits === kw.length ? 3 : hits ? 1.5 : 0;
      if (kw.every((w) => bestWords.has(w))) score += 1;
      if (score <= 0) continue;
      const inClass = cls !== null && classOf(src) === cls;
      if (inClass) score += 0.5;
      seen.add(key);
      terms.push({ term: front, def: clip(pair.def, 220), src, score, inClass });
    }
  if (fromNotes && cls !== null && terms.filter((t) => t.inClass).length >= 2) terms = terms.filter((t) => t.inClass);
  terms.sort((a, b) => b.score - a.score || (b.inClass ? 1 : 0) - (a.inClass ? 1 : 0));
  terms = terms.slice(0, 8);
  const have = new Set(terms.map((t) => t.term.toLowerCase()));
  const bold = [];
  for (const p of best)
    for (const phrase of p.bold) {
      const k = phrase.toLowerCase();
      if (have.has(k) || BOLD_LABELS.has(k) || phrase.split(/\s+/).length > 4) continue;
      have.add(k);
      bold.push(phrase);
      if (bold.length >= 6) return { terms, bold };
    }
  return { terms, bold };
}

// Finds what the student's notes say about a question.
// kit: {notes: [i], assign: i|null, main: i|null, cls: class|null}
// api: search(word) -> [i] (best first); text(i) -> string|null; name(i); classOf(i).
export async function hwNotes(question, kit, api) {
  const qkw = keyWords(question);
  const cands = [];
  const add = (i) => {
    if (i === null || i === undefined || i < 0 || cands.includes(i) || skippedName(api.name(i))) return;
    if (cands.length < MAX_CANDIDATES) cands.push(i);
  };
  for (const i of kit.notes || []) add(i);
  if (kit.assign !== null && kit.assign !== undefined) add(kit.assign);
  for (const w of searchWords(question)) {
    if (cands.length >= MAX_CANDIDATES) break;
    let hits = [];
    try {
      hits = await api.search(w);
    } catch {
      hits = [];
    }
    let taken = 0;
    for (const i of hits) {
      if (taken >= SEARCH_HITS) break;
      if (kit.cls !== null && kit.cls !== undefined && api.classOf(i) !== kit.cls) continue;
      taken++;
      add(i);
    }
  }
  const passages = [];
  const materials = [];
  for (const i of cands.slice(0, MAX_READ)) {
    const t = await api.text(i);
    if (typeof t !== 'string') continue;
    passages.push(...passagesOf(t, i));
    materials.push({ src: i, pairs: parseNote(t, i).pairs });
  }
  const { best, cls } =
      rankPassages(passages, qkw, { classOf: api.classOf, cls: kit.cls ?? null, main: kit.main ?? null });
  const known = kit.cls !== null && kit.cls !== undefined;
  const { terms, bold } =
      keyTerms(materials, qkw, best, { classOf: api.classOf, cls, fromNotes: !known && cls !== null });
  let empty = null;
  if (!best.length) {
    const close = (kit.notes || []).filter((i) => !skippedName(api.name(i))).slice(0, 3);
    empty = close.length ? { text: NOTHING_CLOSE, notes: close } : { text: NOTHING_FOUND, notes: [] };
  }
  return {
    kw: qkw,
    cls,
    read: materials.length,
    passages: best.map(
        (p) => ({ src: p.src, heading: p.heading, text: p.text, parts: markPassage(p.text, qkw), bold: p.bold })),
    terms,
    bold,
    empty,
  };
}

export {wordsOf};
