// Study kits: for one reminder or dated item, the notes to study, the assignment to do, the
// quiz notes to practise with, found from nothing but the item's text, its linked note and the
// graph. `kitQuick` is pure and immediate; `kitFull` adds the server's full-text search and the
// assignment's own text, cached. The sheet that shows a kit lives in tools/kits/; other tools
// open it with `openKit(ctx, item)`.
import {cleanMd, clip} from '../study/notes.js';
import {dayNumber, dayOfKey, keyOfDay, isDateKey} from '../study/log.js';
import {classOfText, isKitNote, isAssignment, isQuiz, isHub, isBroad, isLive, isListNote, unitOfName, unitOfText, wordsOf, KIT_STOP_WORDS} from './notes.js';

export const KIT_NOTES = 6;
export const KEEP_FROM = 7;
export const FULL_TTL_MS = 120000;
export const SEARCH_TAKEN = 30;
export const DESC_MAX = 340;

const STUDY_WORDS =
    /(?<![\p{L}\p{N}])(?:test|quiz|exam|midterm|final|study|review|frq|saq|leq|dbq|cram|flashcards?)(?![\p{L}\p{N}])/iu;
const DO_WORDS =
    /(?<![\p{L}\p{N}])(?:assignment|homework|hw|worksheet|lab|project|essay|paper|submit|turn\s+in|finish|complete|reading|presentation|poster|report)(?![\p{L}\p{N}])/iu;

export const NOTHING_FOUND =
    'I couldn\'t find notes for this yet. Link the reminder to a note, or mention the class and unit, like “bio unit 3 test”.';

// A reminder or calendar item as a kit reads it. Reminders carry `raw`; calendar items `k`.
export function kitItem(x) {
  const o = x && typeof x === 'object' ? x : {};
  const rem = typeof o.raw === 'string';
  const text = String((rem ? o.text : o.t) ?? '').slice(0, 500);
  return {
    text,
    seed: Number.isInteger(o.i) && o.i >= 0 ? o.i : null,
    d: typeof o.d === 'string' ? o.d : '',
    tm: typeof o.tm === 'string' ? o.tm : '',
    raw: rem ? o.raw : '',
    kind: rem ? 'rem' : String(o.k ?? ''),
    done: o.done === true,
  };
}

// Keywords of an item's text: distinct lower-case words of 4 or more characters that start with
// a letter, without stop words and the words of the class's name.
export function keywordsOf(text, className = '') {
  const skip = new Set(wordsOf(className));
  const out = [];
  for (const w of wordsOf(text)) {
    if (w.length < 4 || !/^\p{L}/u.test(w) || KIT_STOP_WORDS.has(w) || skip.has(w) || out.includes(w)) continue;
    out.push(w);
  }
  return out;
}

// A keyword as looked for in names: longer ones lose a final "es" or "s" (cells finds Cell).
export function keyStem(w) {
  if (w.length <= 4) return w;
  if (w.endsWith('es')) return w.slice(0, -2);
  if (w.endsWith('s')) return w.slice(0, -1);
  return w;
}

// Every live note's score for a kit; `extra`: index -> points from the full-text search.
export function scoreNotes(g, {cls, unit, kw, study, assign}, extra = null) {
  const stems = kw.map(keyStem);
  const near = new Set();
  for (const s of [study, assign])
    if (s !== null)
      for (const j of g.adj[s]) near.add(j);
  const scores = [];
  for (let i = 0; i < g.n; i++) {
    if (g.dead[i] || isKitNote(g, i) || isQuiz(g, i) || isAssignment(g, i) || g.layerName(i) === 'Tasks & news')
      continue;
    let s = extra ? extra.get(i) || 0 : 0;
    if (i === study) s += 30;
    const inClass = cls !== null && g.grp[i] === cls;
    if (cls !== null) s += inClass ? 2 : -3;
    if (unit !== null && (cls === null || inClass) && unitOfName(g.nodes[i].n) === unit) s += 14;
    if (stems.length) {
      const name = g.nodes[i].n.toLowerCase();
      for (const k of stems)
        if (name.includes(k)) s += 4;
    }
    if (near.has(i)) s += g.layerName(i) === 'Hubs' ? 2 : 6;
    const layer = g.layerName(i);
    s += layer === 'Units' ? 3 : layer === 'Concepts' ? 2 : layer === 'Canvas' ? 1 : 0;
    scores.push([i, s]);
  }
  return scores;
}

// The quick kit of an item: class, unit, keywords, the best notes, assignment, quizzes, type.
export function kitQuick(g, raw, {extra = null} = {}) {
  const item = kitItem(raw);
  const seed = item.seed !== null && isLive(g, item.seed) ? item.seed : null;
  let cls = classOfText(item.text, g.groups);
  if (cls === null && seed !== null && !isListNote(g, seed)) cls = g.grp[seed];
  let unit = unitOfText(item.text);
  if (unit === null && seed !== null && !isKitNote(g, seed)) unit = unitOfName(g.nodes[seed].n);
  const className = cls !== null ? g.groups[cls]?.name ?? '' : '';
  const kw = keywordsOf(item.text, className);
  const assign = seed !== null && isAssignment(g, seed) ? seed : null;
  const study = assign === null && seed !== null && !isKitNote(g, seed) ? seed : null;
  const scored = scoreNotes(g, { cls, unit, kw, study, assign }, extra);
  let notes = scored.filter(([, s]) => s >= KEEP_FROM)
                  .sort((a, b) => b[1] - a[1] || a[0] - b[0])
                  .slice(0, KIT_NOTES)
                  .map(([i]) => i);
  if (!notes.length && cls !== null) notes = fallbackNotes(g, cls);
  const quizzes = [];
  for (const i of notes)
    for (const j of g.adj[i])
      if (!g.dead[j] && isQuiz(g, j) && !quizzes.includes(j)) quizzes.push(j);
  const type = STUDY_WORDS.test(item.text) ? 'study' : DO_WORDS.test(item.text) || assign !== null ? 'do' : 'study';
  return {
    text: item.text,
    seed,
    cls,
    unit,
    kw,
    notes,
    main: notes.length ? notes[0] : null,
    assign,
    quizzes,
    type,
    d: item.d,
    tm: item.tm,
    raw: item.raw,
    kind: item.kind,
    scores: new Map(scored),
  };
}

// No note scored: the class's key-ideas and study-guide notes, then its hubs, until there are 2.
function fallbackNotes(g, cls) {
  const out = [];
  for (let i = 0; i < g.n; i++) {
    if (g.dead[i] || g.grp[i] !== cls || isKitNote(g, i)) continue;
    const low = g.nodes[i].n.toLowerCase();
    if (low.includes('key ideas') || low.includes('study guide')) out.push(i);
  }
  for (let i = 0; i < g.n && out.length < 2; i++)
    if (!g.dead[i] && g.grp[i] === cls && isHub(g, i) && !out.includes(i) && !isKitNote(g, i)) out.push(i);
  return out;
}

// Extra points from full-text search results (lists of note indexes, best first).
export function searchExtra(g, cls, resultLists) {
  const extra = new Map();
  for (const list of resultLists) {
    for (const i of list.slice(0, SEARCH_TAKEN)) {
      if (!isLive(g, i)) continue;
      const broad = isBroad(g.nodes[i].n);
      const add = cls === null ? (broad ? 2 : 5) : g.grp[i] === cls ? (broad ? 3 : 6) : 1;
      extra.set(i, (extra.get(i) || 0) + add);
    }
  }
  return extra;
}

// The two longest keywords (the first found wins a tie).
export function searchWords(kw) {
  return kw.map((w, k) => [w, k]).sort((a, b) => b[0].length - a[0].length || a[1] - b[1]).slice(0, 2).map((x) => x[0]);
}

// --- the assignment's own text -------------------------------------------------------------

function frontMatter(text) {
  const m = /^\uFEFF?---\r?\n([\s\S]*?)\r?\n---[ \t]*(?:\r?\n|$)/.exec(text);
  return m ? { fm: m[1], body: text.slice(m[0].length) } : { fm: '', body: text };
}

const HTTP = /^https?:\/\/[^\s<>"']+$/i;

// url, points, due date and the start of the description of an assignment note.
export function assignmentDetails(text) {
  const t = String(text ?? '');
  const { fm, body } = frontMatter(t);
  let url = '';
  const link = /\[Open in Canvas\]\(\s*<?([^)\s>]+)>?\s*\)/i.exec(t);
  if (link && HTTP.test(link[1])) url = link[1];
  if (!url) {
    const f = /^(?:canvas_url|html_url|url)\s*:\s*["']?([^"'\s]+)["']?\s*$/im.exec(fm);
    if (f && HTTP.test(f[1])) url = f[1];
  }
  const p = /\*\*Points:\*\*\s*([0-9]+(?:\.[0-9]+)?)/i.exec(t);
  const pts = p ? Number(p[1]) : null;
  const d = /^due\s*:\s*["']?(\d{4}-\d{2}-\d{2})/im.exec(fm);
  const due = d && isDateKey(d[1]) ? d[1] : '';
  const lines = body.split(/\r?\n/);
  const kept = [];
  let headingSeen = false;
  for (const line of lines) {
    if (/^#{2}\s+(?:notes|key ideas)\b/i.test(line)) break;
    if (!headingSeen && /^#\s/.test(line)) {
      headingSeen = true;
      continue;
    }
    if (/\[Open in Canvas\]\(/i.test(line) || /^\s*[-*]?\s*\*\*(?:Due|Points):\*\*/i.test(line)) continue;
    kept.push(line);
  }
  const desc = clip(cleanMd(kept.join(' ')), DESC_MAX);
  return { url, pts, due, desc };
}

// --- the full kit ----------------------------------------------------------------------------

// Full kits, 120 seconds each, by text, seed and note count.
export class KitCache {
  constructor({ ttl = FULL_TTL_MS, max = 24 } = {}) {
    this.ttl = ttl;
    this.max = max;
    this.map = new Map();
  }

  key(g, item) {
    return JSON.stringify([item.text, item.seed, g.liveCount]);
  }

  get(k, now = Date.now()) {
    const e = this.map.get(k);
    if (!e || now - e.at >= this.ttl) {
      this.map.delete(k);
      return null;
    }
    return e.kit;
  }

  set(k, kit, now = Date.now()) {
    this.map.delete(k);
    this.map.set(k, { at: now, kit });
    while (this.map.size > this.max) this.map.delete(this.map.keys().next().value);
  }
}

// The full kit. `search(query)`: the server's full-text search, a list of {i} best first;
// `text(i)`: a note's text or null. A failed search or read leaves that part out.
export async function kitFull(g, raw, {search, text, cache = null, now = Date.now()} = {}) {
  const item = kitItem(raw);
  const k = cache ? cache.key(g, item) : '';
  const hit = cache ? cache.get(k, now) : null;
  if (hit) return hit;
  let kit = kitQuick(g, raw);
  const lists = [];
  for (const w of searchWords(kit.kw)) {
    try {
      const r = await search(w);
      lists.push((Array.isArray(r) ? r : []).map((x) => x && x.i).filter(Number.isInteger));
    } catch {
      // without search the quick kit stands
    }
  }
  const extra = searchExtra(g, kit.cls, lists);
  if (extra.size) kit = kitQuick(g, raw, { extra });
  kit.full = true;
  kit.url = '';
  kit.pts = null;
  kit.due = '';
  kit.desc = '';
  if (kit.assign !== null && text) {
    let t = null;
    try {
      t = await text(kit.assign);
    } catch {
      t = null;
    }
    if (typeof t === 'string') Object.assign(kit, assignmentDetails(t));
  }
  if (cache) cache.set(k, kit, now);
  return kit;
}

// --- what the sheet and the chips say --------------------------------------------------------

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// "Today", "Tomorrow", "Yesterday" or "Mon, Nov 10" for a date key.
export function dayLabel(key, today) {
  const n = dayOfKey(key) - today;
  if (n === 0) return 'Today';
  if (n === 1) return 'Tomorrow';
  if (n === -1) return 'Yesterday';
  const d = new Date(dayOfKey(key) * 86400000);
  return `${WEEKDAYS[d.getUTCDay()]}, ${MONTHS[d.getUTCMonth()]} ${d.getUTCDate()}`;
}

// "4:05 PM" for "16:05".
export function time12(tm) {
  const m = /^(\d{1,2}):(\d{2})$/.exec(String(tm ?? '').trim());
  if (!m || +m[1] > 23 || +m[2] > 59) return String(tm ?? '');
  const h = +m[1];
  return `${h % 12 === 0 ? 12 : h % 12}:${m[2]} ${h < 12 ? 'AM' : 'PM'}`;
}

// The item's moment: its date at its time, or 23:59 without one (local time); null without a date.
export function kitMoment(kit) {
  if (!isDateKey(kit.d)) return null;
  const day = dayOfKey(kit.d);
  const d = new Date(day * 86400000);
  const m = /^(\d{1,2}):(\d{2})/.exec(kit.tm || '');
  const [h, min] = m && +m[1] < 24 && +m[2] < 60 ? [+m[1], +m[2]] : [23, 59];
  return new Date(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), h, min).getTime();
}

export function span(ms) {
  const min = ms / 60000;
  if (min < 60) return `${Math.max(1, Math.round(min))} min`;
  const h = min / 60;
  if (h < 48) {
    const r = Math.round(h);
    return `${r} hour${r === 1 ? '' : 's'}`;
  }
  const d = Math.round(h / 24);
  return `${d} days`;
}

// "Tomorrow at 4:00 PM · in 20 hours"; late: true once the moment has passed.
export function whenLine(kit, now = Date.now()) {
  const t = kitMoment(kit);
  if (t === null) return { text: '', late: false };
  const today = dayNumber(new Date(now));
  const tm = /^(\d{1,2}):(\d{2})/.test(kit.tm || '') ? kit.tm : '23:59';
  const late = t < now;
  const text = `${dayLabel(kit.d, today)} at ${time12(tm)} · ${late ? 'overdue by ' : 'in '}${span(Math.abs(t - now))}`;
  return { text, late };
}

export function kicker(kit) {
  if (kit.kind === 'rem') return 'Reminder · study kit';
  return kit.type === 'do' ? 'Due · get it done' : 'Coming up · study kit';
}

// "Matched by AP Biology · Unit 3 · “cells”".
export function matchedBy(g, kit) {
  const parts = [];
  if (kit.cls !== null && g.groups[kit.cls]) parts.push(g.groups[kit.cls].name);
  if (kit.unit !== null) parts.push(`Unit ${kit.unit}`);
  for (const w of kit.kw.slice(0, 3)) parts.push(`“${w}”`);
  return parts.length ? `Matched by ${parts.join(' · ')}` : '';
}

// A note's name without its class's name in front ("AP Bio U3 Cells" -> "U3 Cells").
export function shortName(g, i) {
  const name = g.nodes[i].n;
  const grp = g.groupName(i);
  if (grp && name.toLowerCase().startsWith(`${grp.toLowerCase()} `)) return name.slice(grp.length + 1).trim() || name;
  return name;
}

// The kind shown beside the main note.
export function noteKind(g, i) {
  if (/study guide/i.test(g.nodes[i].n)) return 'Study guide';
  if (g.layerName(i) === 'Units') return 'Unit note';
  return g.layerName(i);
}

// Chips under a due row: the main note and "Study kit" (with the count past one note).
export function dueChips(g, kit) {
  const out = [];
  if (kit.main !== null) out.push({ what: 'note', i: kit.main, label: shortName(g, kit.main) });
  out.push({ what: 'kit', label: kit.notes.length > 1 ? `Study kit · ${kit.notes.length}` : 'Study kit' });
  return out;
}

// Chips under a reminder: the assignment, up to 2 notes, Test me, Study kit.
export function reminderChips(g, kit) {
  const out = [];
  if (kit.assign !== null) out.push({ what: 'note', i: kit.assign, label: 'Assignment' });
  for (const i of kit.notes.slice(0, 2)) out.push({ what: 'note', i, label: shortName(g, i) });
  if (kit.main !== null) out.push({ what: 'testme', label: 'Test me' });
  out.push({ what: 'kit', label: kit.notes.length > 2 ? `Study kit · ${kit.notes.length}` : 'Study kit' });
  return out;
}

// "Test me mixes questions from 3 notes, 1 quiz note and AP free-response practice".
export function practiceLine(g, kit) {
  const parts = [`${kit.notes.length} note${kit.notes.length === 1 ? '' : 's'}`];
  if (kit.quizzes.length) parts.push(`${kit.quizzes.length} quiz note${kit.quizzes.length === 1 ? '' : 's'}`);
  const ap = kit.cls !== null && /(?<![A-Za-z0-9])AP(?![A-Za-z0-9])/.test(g.groups[kit.cls]?.name || '');
  if (ap) parts.push('AP free-response practice');
  const last = parts.length > 1 ? ` and ${parts.pop()}` : '';
  return `Test me mixes questions from ${parts.join(', ')}${last}`;
}

// "Remind me the day before": 19:00 on the day before, or an hour from now when that has passed.
export function dayBeforeReminder(g, kit, now = Date.now()) {
  if (!isDateKey(kit.d)) return null;
  const day = dayOfKey(kit.d);
  const prev = new Date((day - 1) * 86400000);
  let at = new Date(prev.getUTCFullYear(), prev.getUTCMonth(), prev.getUTCDate(), 19, 0).getTime();
  if (at <= now) at = now + 3600000;
  const d = new Date(at);
  const date = keyOfDay(dayNumber(d));
  const time = `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  const target = kit.assign !== null ? kit.assign : kit.main;
  return {
    text: `${kit.type === 'do' ? 'Finish: ' : 'Study for: '}${kit.text}`,
    date,
    time,
    note: target !== null ? g.nodes[target].p : null,
    toast: `Reminder set for ${dayLabel(date, dayNumber(new Date(now)))} at ${time12(time)}.`,
  };
}

// The note a new reminder's text suggests linking: its assignment or main note, or null.
export function suggestLink(g, text) {
  if (!String(text ?? '').trim()) return null;
  const kit = kitQuick(g, { raw: '', text });
  return kit.assign !== null ? kit.assign : kit.main;
}

// The main note's line: kind, links and the last Test me score.
export function mainFacts(g, i, quiz) {
  const e = quiz && Object.prototype.hasOwnProperty.call(quiz, g.nodes[i].p) ? quiz[g.nodes[i].p] : null;
  const score = e && e.t > 0 ? `last Test me ${Math.round((e.r / e.t) * 100)}%` : 'not tested yet';
  return `${noteKind(g, i)} · ${g.deg[i]} link${g.deg[i] === 1 ? '' : 's'} · ${score}`;
}

// --- opening the sheet -----------------------------------------------------------------------

let sheet = null;

// The kits tool hands in its sheet when the page loads.
export function useKitSheet(fn) {
  sheet = fn;
}

// Opens the study kit of a reminder or calendar item: `ctx` is a tool's context.
export function openKit(ctx, item) {
  if (!sheet) throw new Error('The study kit sheet is not loaded.');
  return sheet(ctx, item);
}
