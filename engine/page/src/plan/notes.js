// What the planning tools know about notes and texts: kit notes, assignments, hubs, units in
// names and texts, the class a text names, and keywords. Pure functions over the page's graph
// (graph.js) and plain strings, so they run in node as they do in the page.
import {isQuizName} from '../study/notes.js';
import {escapeRegExp} from '../text.js';

const LIST_NAMES = new Set(['canvas tasks', 'reminders', 'weekly tasks']);
const DATE_NAME = /^\d{4}-\d{2}-\d{2}$/;

export const isDateName = (name) => DATE_NAME.test(String(name ?? '').trim());

export function isLive(g, i) {
  return Number.isInteger(i) && i >= 0 && i < g.n && !g.dead[i];
}

export function isDiary(g, i) {
  return g.groupName(i) === 'Diary' || g.layerName(i) === 'Diary';
}

// A task list the sync or the viewer writes (canvas tasks, reminders, weekly tasks).
export function isListNote(g, i) {
  return LIST_NAMES.has(g.nodes[i].n.trim().toLowerCase());
}

// Notes that hold dates and tasks rather than material: the task lists, calendars, diary
// notes and notes named like a date.
export function isKitNote(g, i) {
  const name = g.nodes[i].n.trim();
  const low = name.toLowerCase();
  return LIST_NAMES.has(low) || low.endsWith(' calendar') || isDiary(g, i) || isDateName(name);
}

// A note in a folder named assignments.
export function isAssignment(g, i) {
  if (!isLive(g, i)) return false;
  const parts = g.nodes[i].p.toLowerCase().split('/');
  parts.pop();
  return parts.includes('assignments');
}

export const isQuiz = (g, i) => isQuizName(g.nodes[i].n);

export function isHub(g, i) {
  return g.layerName(i) === 'Hubs' || /hub$/i.test(g.nodes[i].n.trim());
}

export function isBroad(name) {
  const low = String(name).toLowerCase();
  return low.includes('key ideas') || low.includes('study guide') || /hub$/.test(low.trim());
}

// The unit a note's name gives ("U3 Cells", "Unit 3"), or null.
export function unitOfName(name) {
  const m = /(?:^|[^a-z0-9])(?:u|unit\s*)(\d{1,2})(?![0-9])/i.exec(String(name ?? ''));
  return m ? Number(m[1]) : null;
}

// The unit a text mentions: unit, u, ch, chapter, module, mod or lesson, an optional full
// stop, then a one- or two-digit number, as whole words.
const UNIT_IN_TEXT = /(?<![\p{L}\p{N}])(?:unit|u|ch|chapter|module|mod|lesson)\.?\s*(\d{1,2})(?![\p{L}\p{N}])/iu;

export function unitOfText(text) {
  const m = UNIT_IN_TEXT.exec(String(text ?? ''));
  return m ? Number(m[1]) : null;
}

// --- words -----------------------------------------------------------------------------------

// The answer checker's stop words, then the kits' own.
const TESTME_STOP =
    ('the a an of to and or in on for with by from is are was were be as at that this it its into than then so such ' +
     'which who what when where how why does do did not can will one two any each your their them they you onto ' +
     'these those been being has have had very also just mostly mainly about');
const KIT_STOP =
    ('study studying test tests quiz quizzes exam exams review finish complete assignment assignments homework due ' +
     'tomorrow today tonight unit chapter class notes note read reading work bring turn submit start remind remember ' +
     'practice prep prepare make write about need should have from with this that next week monday tuesday ' +
     'wednesday thursday friday saturday sunday morning night period block report lab paper essay project worksheet ' +
     'writing draft presentation poster graph data table questions answer answers');

export const KIT_STOP_WORDS = new Set(`${TESTME_STOP} ${KIT_STOP}`.split(' '));

// Lower-case words: runs of letters, digits, apostrophes and hyphens.
export function wordsOf(text) {
  return String(text ?? '').toLowerCase().match(/[\p{L}\p{N}'’-]+/gu) || [];
}

// --- the class a text names -----------------------------------------------------------------

const wordRe = (alts) => new RegExp(`(?<![\\p{L}\\p{N}])(?:${alts.map(escapeRegExp).join('|')})(?![\\p{L}\\p{N}])`, 'iu');
// Group names are matched from the start of a word, so "math" finds "Mathematics".
const startRe = (alts) => new RegExp(`(?<![\\p{L}\\p{N}])(?:${alts.map(escapeRegExp).join('|')})`, 'iu');

const CLASS_ROWS = [
  [['ap bio', 'bio', 'biology'], ['biology']],
  [['anatomy', 'anat', 'a & p', 'a&p', 'physiology'], ['anatomy', 'physiology']],
  [['alg', 'algebra', 'math', 'precalc'], ['algebra', 'math']],
  [['english', 'eng', 'lit', 'literature'], ['english']],
  [['apwh', 'ap world', 'world history', 'world', 'history', 'hist', 'humanities'], ['world', 'history', 'humanities']],
  [['health'], ['health']],
  [['lifetime', 'rec', 'outdoor', 'pe', 'gym'], ['lifetime', 'outdoor', 'rec']],
  [['business', 'marketing', 'finance', 'bmf', 'econ'], ['business', 'marketing', 'finance']],
].map(([text, group]) => ({ text: wordRe(text), group: startRe(group) }));

// The group (index) a text names, or null. `groups`: [{name}] as the graph holds them.
export function classOfText(text, groups) {
  const t = String(text ?? '');
  if (!t.trim() || !Array.isArray(groups)) return null;
  for (const row of CLASS_ROWS) {
    if (!row.text.test(t)) continue;
    const gi = groups.findIndex((g) => row.group.test(g.name));
    if (gi >= 0) return gi;
  }
  const words = [...new Set(String(t).toLowerCase().match(/\p{L}{4,}/gu) || [])].filter((w) => !KIT_STOP_WORDS.has(w));
  if (!words.length) return null;
  let best = null, bestCount = 0;
  groups.forEach((g, gi) => {
    const name = String(g.name).toLowerCase();
    const c = words.reduce((n, w) => n + (name.includes(w) ? 1 : 0), 0);
    if (c > bestCount) {
      best = gi;
      bestCount = c;
    }
  });
  return best;
}
