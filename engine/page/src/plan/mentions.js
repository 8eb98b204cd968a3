// Unlinked mentions: other notes whose text names the selected note without linking to it.
// The live page narrows the vault with the server's full-text search (a substring search) and
// keeps only whole-word mentions here; the saved page scans its embedded texts. Pure, so the
// matching rule runs in node as it does in the page.
import {isKitNote, isDateName, isLive} from './notes.js';
import {Slicer} from '../study/slices.js';
import {escapeRegExp} from '../text.js';

export const MENTIONS_MAX = 12;
export const MENTIONS_AFTER_MS = 250;
export const MIN_NAME = 4;
// Full texts read when a search snippet shows only a part-word hit (the later ones may be whole).
export const TEXT_READS_MAX = 12;
const SNIP_BEFORE = 48;
const SNIP_AFTER = 72;

export const COPIED = 'Copied. Paste it to Claude to add the links.';

const WORD = /[\p{L}\p{N}]/u;

// Whether the note's name is worth looking for: long enough, not a date, not a list, calendar
// or diary note.
export function mentionable(g, i) {
  if (!isLive(g, i)) return false;
  const name = g.nodes[i].n.trim();
  if ([...name].length < MIN_NAME || isDateName(name)) return false;
  return !isKitNote(g, i);
}

// The pattern of a name as a mention: any case, any run of blanks between its words, and no
// letter or digit glued to an end that is itself a letter or digit ("C++" is found in "C++11",
// "Cell" is not found in "Cells" or "Subcell"). Null for an empty name.
export function mentionPattern(name) {
  const words = String(name ?? '').trim().split(/\s+/u).filter(Boolean);
  if (!words.length) return null;
  const body = words.map(escapeRegExp).join('\\s+');
  const chars = [...words.join(' ')];
  const head = WORD.test(chars[0]) ? '(?<![\\p{L}\\p{N}])' : '';
  const tail = WORD.test(chars[chars.length - 1]) ? '(?![\\p{L}\\p{N}])' : '';
  return new RegExp(`${head}${body}${tail}`, 'giu');
}

// The first whole-word mention in a text: {at, len} or null.
export function findMention(re, text) {
  if (!re || typeof text !== 'string') return null;
  re.lastIndex = 0;
  const m = re.exec(text);
  return m ? { at: m.index, len: m[0].length } : null;
}

// A snippet around a mention, blanks collapsed, as the server cuts them.
export function snippetAt(text, at, len) {
  const from = Math.max(0, at - SNIP_BEFORE);
  const to = Math.min(text.length, at + len + SNIP_AFTER);
  const s = text.slice(from, to).replace(/\s+/gu, ' ').trim();
  return `${from > 0 ? '…' : ''}${s}${to < text.length ? '…' : ''}`;
}

// A snippet cut into pieces, the mentions marked: [{t, hit}].
export function highlightParts(snippet, re) {
  const s = String(snippet ?? '');
  const out = [];
  if (!re) return s ? [{ t: s, hit: false }] : out;
  re.lastIndex = 0;
  let last = 0;
  for (let m = re.exec(s); m; m = re.exec(s)) {
    if (!m[0].length) {
      re.lastIndex++;
      continue;
    }
    if (m.index > last) out.push({ t: s.slice(last, m.index), hit: false });
    out.push({ t: m[0], hit: true });
    last = m.index + m[0].length;
  }
  if (last < s.length) out.push({ t: s.slice(last), hit: false });
  return out;
}

// Which other note may be listed: live, not the note, not linked to it either way, not a list,
// calendar or diary note.
function candidate(g, i, linked, j) {
  return j !== i && isLive(g, j) && !linked.has(j) && !isKitNote(g, j);
}

// The mentions among the server's search results ([{i, s, n}], best first). A result whose
// snippet shows only a part-word hit is checked in its full text (`textOf(j)`, at most
// TEXT_READS_MAX reads) when it has more than one hit. [{i, s}], at most MENTIONS_MAX.
export async function mentionsFromSearch(g, i, results, {textOf = null} = {}) {
  if (!mentionable(g, i)) return [];
  const re = mentionPattern(g.nodes[i].n);
  const linked = new Set(g.adj[i]);
  const out = [];
  let reads = 0;
  for (const r of Array.isArray(results) ? results : []) {
    if (out.length >= MENTIONS_MAX) break;
    const j = r && r.i;
    if (!Number.isInteger(j) || !candidate(g, i, linked, j)) continue;
    const snip = typeof r.s === 'string' ? r.s : '';
    if (findMention(re, snip)) {
      out.push({ i: j, s: snip });
      continue;
    }
    if (!textOf || !(r.n > 1) || reads >= TEXT_READS_MAX) continue;
    reads++;
    let text = null;
    try {
      text = await textOf(j);
    } catch {
      text = null;
    }
    const m = findMention(re, text);
    if (m) out.push({ i: j, s: snippetAt(text, m.at, m.len) });
  }
  return out;
}

// The saved page's own scan of its embedded texts (note index -> text), in note order, as
// steps of a few texts each so a page runs it in slices; stops early once `alive()` is false.
export function* mentionSteps(g, i, texts, alive = () => true) {
  const out = [];
  if (!mentionable(g, i) || !texts || typeof texts !== 'object') return out;
  const re = mentionPattern(g.nodes[i].n);
  const linked = new Set(g.adj[i]);
  let n = 0;
  for (const k in texts) {
    if (++n % 16 === 0) {
      yield;
      if (!alive()) return [];
    }
    const j = Number(k);
    const text = texts[k];
    if (!Number.isInteger(j) || typeof text !== 'string' || !candidate(g, i, linked, j)) continue;
    const m = findMention(re, text);
    if (m) out.push({ i: j, s: snippetAt(text, m.at, m.len) });
    if (out.length >= MENTIONS_MAX) break;
  }
  return out;
}

export function mentionsInTexts(g, i, texts) {
  const steps = mentionSteps(g, i, texts);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

// What "Copy" puts on the clipboard for Claude.
export function copyRequest(name, names) {
  return `In my vault, add [[${name}]] links in these notes where they mention it, following CLAUDE.md (plan first): ${
      names.join('; ')}.`;
}

// The mentions of note `i` for the page: the server's search in the live view (the note's
// full text read through `/note` when a snippet isn't enough), the embedded texts otherwise.
export async function lookUpMentions(app, i, client, alive = () => true) {
  const g = app.graph;
  if (!mentionable(g, i)) return [];
  if (!app.mode.live) return new Slicer().run(mentionSteps(g, i, app.doc.texts, alive));
  const q = g.nodes[i].n.trim().toLowerCase();
  const r = await client.get('/search', { q });
  const textOf = async (j) => {
    const t = await client.get('/note', { p: g.nodes[j].p });
    return t && typeof t.text === 'string' ? t.text : null;
  };
  return mentionsFromSearch(g, i, r && Array.isArray(r.results) ? r.results : [], { textOf });
}
