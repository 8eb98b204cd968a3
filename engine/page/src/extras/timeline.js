// A class's timeline: sentences of its notes that name a year, laid out on a horizontal axis
// in lanes so labels never overlap.
import {cleanMd} from '../study/notes.js';

export const MAX_NOTES = 250;
export const LAYERS = Object.freeze(['Units', 'Canvas', 'Concepts', 'Hubs']);
export const LANE_GAP = 46;
export const EVENT_WIDTH = 190;
export const TICK = 50;
export const EMPTY =
    "I didn't find years in these notes. Notes with dates like \u201c1453\u201d or \u201cc. 1750\u201d show up here.";

const YEAR = '(?:1\\d{3}|20[0-2]\\d)';
const YEAR_RE =
    new RegExp(`(?<![\\p{L}\\p{N}])(c\\.\\s*)?(${YEAR})(s)?(?:\\s*[\u2013-]\\s*(${YEAR}))?(?![\\p{L}\\p{N}])`, 'iu');
// Sentence ends; "c." before a year and decimals don't end one.
const SENTENCE_END = /(?<!(?:^|[^\p{L}])c)[.;!?](?!\d)/iu;
const FULL_DATE = /\d{4}-\d{2}-\d{2}/;
const MARKS = /^\s*(?:#{1,6}\s+|>\s*|[-*+]\s+(?:\[.\]\s+)?|\d+[.)]\s+)*/;

export function sentences(line) {
  const out = [];
  let rest = line;
  for (let m = SENTENCE_END.exec(rest); m; m = SENTENCE_END.exec(rest)) {
    out.push(rest.slice(0, m.index + 1).trim());
    rest = rest.slice(m.index + 1);
  }
  if (rest.trim()) out.push(rest.trim());
  return out.filter(Boolean);
}

// The events of one text: {year, end, approx, decade, text}, at most one per sentence.
export function yearEvents(text, {currentYear = new Date().getFullYear(), src = null} = {}) {
  const out = [];
  for (const raw of String(text ?? '').split(/\r?\n/)) {
    if (FULL_DATE.test(raw)) continue;
    const line = cleanMd(raw.replace(MARKS, '')).trim();
    if (line.length < 12) continue;
    for (const s of sentences(line)) {
      const m = YEAR_RE.exec(s);
      if (!m) continue;
      const year = Number(m[2]);
      if (year > currentYear) continue;
      const end = m[4] ? Number(m[4]) : null;
      out.push({ year, end: end !== null && end > year ? end : null, approx: !!m[1], decade: !!m[3], text: s, src });
    }
  }
  return out;
}

// Every note's events, each year and start of text once, in year order.
export function collectEvents(texts, opts = {}) {
  const seen = new Set();
  const out = [];
  for (const { text, src } of texts)
    for (const e of yearEvents(text, {...opts, src })) {
      const key = `${e.year}|${e.text.slice(0, 40).toLowerCase()}`;
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(e);
    }
  return out.sort((a, b) => a.year - b.year || (a.end ?? a.year) - (b.end ?? b.year));
}

export function matchesFilter(e, filter) {
  const f = String(filter ?? '').trim().toLowerCase();
  return !f || e.text.toLowerCase().includes(f) || String(e.year).includes(f) || (e.end && String(e.end).includes(f));
}

// Positions: {start, end, ppy, width, ticks, lanes, items: [{e, x, lane, y}]}.
export function layoutTimeline(events) {
  if (!events.length) return null;
  const first = events[0].year;
  const last = Math.max(...events.map((e) => e.end ?? e.year));
  const start = Math.floor(first / TICK) * TICK;
  const end = Math.ceil(last / TICK) * TICK + TICK;
  const span = end - start;
  const ppy = Math.max(3, Math.min(9, 2400 / span));
  const laneEnds = [];
  const items = events.map((e) => {
    const x = (e.year - start) * ppy;
    let lane = laneEnds.findIndex((endX) => endX < x - 6);
    if (lane < 0) lane = laneEnds.length;
    laneEnds[lane] = x + EVENT_WIDTH;
    return { e, x, lane, y: lane * LANE_GAP };
  });
  const ticks = [];
  for (let y = start; y <= end; y += TICK) ticks.push({ year: y, x: (y - start) * ppy });
  return { start, end, ppy, width: span * ppy + EVENT_WIDTH, ticks, lanes: laneEnds.length, items };
}

// Shaded eras for a world history class.
export function erasFor(className, currentYear = new Date().getFullYear()) {
  if (!/world/i.test(String(className ?? ''))) return [];
  return [
    { from: 1200, to: 1450, label: 'c. 1200\u20131450' },
    { from: 1450, to: 1750, label: 'c. 1450\u20131750' },
    { from: 1750, to: 1900, label: 'c. 1750\u20131900' },
    { from: 1900, to: currentYear, label: 'c. 1900\u2013present' },
  ];
}

// The class a timeline opens on: the selected note's, else one named like world or history,
// else the first. `classes`: [{group, name}].
export function defaultClass(classes, selectedGroup = -1) {
  if (!classes.length) return null;
  return classes.find((c) => c.group === selectedGroup) || classes.find((c) => /world|history/i.test(c.name)) ||
      classes[0];
}
