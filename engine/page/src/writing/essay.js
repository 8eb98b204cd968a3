// The essay helper's read of a draft: counts, and the few things worth tightening (words used a
// lot, weak words, long sentences, passive voice, transitions, one huge paragraph). Pure.
import {countWords, paragraphsOf} from './practice.js';

export const MAX_ESSAY = 40000;
export const TOO_LITTLE = 'Paste or write your essay to see suggestions.';
export const ALL_GOOD = 'Nothing big stands out. Read it out loud once to catch the rest.';

// The Test me stop words.
const STOP = new Set(
    ('the a an of to and or in on for with by from is are was were be as at that this it its into than then so such ' +
     'which who what when where how why does do did not can will one two any each your their them they you onto ' +
     'these those been being has have had very also just mostly mainly about')
        .split(' '));

const WEAK = [
  'very', 'really', 'things', 'thing', 'stuff', 'a lot', 'basically', 'kind of', 'sort of', 'just', 'pretty', 'got',
  'good', 'bad', 'nice', 'interesting', 'in conclusion'
];
const TRANSITIONS = [
  'however', 'therefore', 'furthermore', 'moreover', 'in addition', 'for example', 'for instance', 'as a result',
  'consequently', 'in contrast', 'similarly', 'meanwhile', 'although', 'ultimately', 'on the other hand'
];

function phraseRe(p) {
  return new RegExp(`(?<![\\p{L}'’])${p.replace(/ /g, '\\s+')}(?![\\p{L}'’])`, 'giu');
}
const WEAK_RE = WEAK.map((w) => [w, phraseRe(w)]);
const TRANSITION_RE = TRANSITIONS.map((w) => [w, phraseRe(w)]);
const PASSIVE = /(?<![\p{L}])(?:was|were|is|are|been|being|be)\s+\p{L}+ed(?![\p{L}])/iu;

export function sentencesOf(text) {
  return String(text || '')
      .replace(/\s+/g, ' ')
      .split(/(?<=[.!?]["”’)]?)\s+/)
      .map((s) => s.trim())
      .filter((s) => countWords(s) > 0);
}

function clip(s, n) {
  return s.length <= n ? s : `${s.slice(0, n - 1).trimEnd()}…`;
}

export function essayStats(text) {
  const words = countWords(text);
  const sentences = sentencesOf(text).length;
  const paragraphs = paragraphsOf(text).length;
  return {
    words,
    sentences,
    paragraphs,
    perSentence: sentences ? Math.round((words / sentences) * 10) / 10 : 0,
    minutes: Math.max(1, Math.round(words / 230)),
  };
}

// Suggestions: [{id, title, items: [text], tip}], or a single message.
export function essaySuggestions(text) {
  const t = String(text || '').slice(0, MAX_ESSAY);
  const stats = essayStats(t);
  if (stats.words < 20) return { stats, message: TOO_LITTLE, items: [] };
  const items = [];
  const counts = new Map();
  for (const m of t.toLowerCase().matchAll(/\p{L}[\p{L}'’]*/gu)) {
    const w = m[0].replace(/['’]s$/, '');
    if (w.length > 3 && !STOP.has(w)) counts.set(w, (counts.get(w) || 0) + 1);
  }
  const lot = [...counts].filter(([, n]) => n >= 4).sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).slice(0, 6);
  if (lot.length)
    items.push({
      id: 'lot',
      title: 'Used a lot',
      items: lot.map(([w, n]) => `${w} ×${n}`),
      tip: 'Try a synonym or a pronoun for some.'
    });
  const weak = [];
  for (const [w, re] of WEAK_RE) {
    const n = (t.match(re) || []).length;
    if (n) weak.push([w, n]);
  }
  if (weak.length)
    items.push({
      id: 'weak',
      title: 'Weak words',
      items: weak.map(([w, n]) => `${w} ×${n}`),
      tip: 'Swap them for something more exact.'
    });
  const sentences = sentencesOf(t);
  const long = sentences.filter((s) => countWords(s) >= 35).slice(0, 3);
  if (long.length)
    items.push({
      id: 'long',
      title: 'Long sentences',
      items: long.map((s) => `“${clip(s, 70)}” (${countWords(s)} words)`),
      tip: 'Think about splitting them.'
    });
  const passive = sentences.filter((s) => PASSIVE.test(s));
  if (passive.length >= 3)
    items.push({
      id: 'passive',
      title: 'Passive voice',
      items: [`${passive.length} sentences`],
      tip: 'Active voice is usually clearer.'
    });
  if (stats.words > 150) {
    let n = 0;
    for (const [, re] of TRANSITION_RE) n += (t.match(re) || []).length;
    if (n < 2)
      items.push({
        id: 'transitions',
        title: 'Transitions',
        items: [`${n} used`],
        tip: 'Link ideas with words like however, for example or as a result.'
      });
  }
  const paras = paragraphsOf(t);
  if (paras.length === 1 && stats.words > 200)
    items.push({
      id: 'paragraphs',
      title: 'Paragraphs',
      items: [`One paragraph of ${stats.words} words`],
      tip: 'Break it into paragraphs, one idea each.'
    });
  return { stats, message: items.length ? '' : ALL_GOOD, items };
}
