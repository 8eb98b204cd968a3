// Teach it back: the key terms of a note light up as the student explains it in their own
// words; and the ready-made prompts to copy for Claude.
import {isLabelWord, parseNote} from '../study/notes.js';
import {keyTokens, wordsMatch} from '../study/answers.js';
import {escapeRegExp} from '../text.js';

export const TERM_MAX = 40;
export const TERMS_MAX = 16;
export const SAVE_MIN = 20;
export const ALL_USED = 'You used every key term. Nice.';
export const TOO_SHORT = 'Write a little more first.';
export const CONNECTORS = Object.freeze([
  'because', 'so', 'which means', 'therefore', 'this causes', 'leads to', 'as a result', 'for example', "that's why",
  'unlike', 'similar to', 'in contrast'
]);

const LAYOUT_HEADINGS = new Set(['vocab', 'vocabulary', 'key terms', 'key ideas', 'questions', 'flashcards']);

// The note's key terms: its term pairs, topped up with section headings (their first two
// items as the meaning) when there are fewer than 5. [{term, def}]
export function keyTerms(text) {
  const m = parseNote(text);
  const out = [];
  const seen = new Set();
  const add = (term, def) => {
    const t = String(term ?? '').trim();
    const k = t.toLowerCase();
    if (!t || t.length > TERM_MAX || seen.has(k) || out.length >= TERMS_MAX) return;
    seen.add(k);
    out.push({ term: t, def: String(def ?? '') });
  };
  for (const p of m.pairs) add(p.term, p.def);
  if (out.length < 5)
    for (const s of m.sections) {
      const head = s.heading.replace(/^(?:\d+[.)]|[IVX]+\.|unit\s+\d+:?)\s*/i, '').trim();
      // A heading counts only with points under it (its meaning); the table and list
      // headings of the layout are not terms.
      if (!head || !s.items.length || isLabelWord(head) || LAYOUT_HEADINGS.has(head.toLowerCase())) continue;
      add(head, s.items.slice(0, 2).join(' · '));
    }
  return out;
}

// The stems a term needs (longer than 2 characters).
export function termStems(term) {
  return [...new Set(keyTokens(term).map((t) => t.s).filter((s) => s.length > 2))];
}

// The student's text once, for many terms: its stems.
export function textStems(text) {
  return [...new Set(keyTokens(text).map((t) => t.s))];
}

// A term is used when every stem of it matches a word of the text.
export function termUsed(term, stems) {
  const need = termStems(term);
  if (!need.length) return false;
  const have = stems instanceof Set ? stems : new Set(stems);
  return need.every((s) => have.has(s) || [...have].some((w) => wordsMatch(w, s)));
}

export function connectorCount(text) {
  const low = String(text ?? '').toLowerCase().replace(/\u2019/g, "'");
  let n = 0;
  for (const c of CONNECTORS) {
    const re = new RegExp(`(?<![\\p{L}\\p{N}'])${escapeRegExp(c)}(?![\\p{L}\\p{N}])`, 'gu');
    n += (low.match(re) || []).length;
  }
  return n;
}

export function wordCount(text) {
  return (String(text ?? '').match(/[\p{L}\p{N}][\p{L}\p{N}'’-]*/gu) || []).length;
}

// What the meter shows: {used: [bool], count, total, pct, words, connectors}.
export function meter(terms, text) {
  const stems = new Set(textStems(text));
  const used = terms.map((t) => termUsed(t.term, stems));
  const count = used.filter(Boolean).length;
  const total = terms.length;
  return {
    used,
    count,
    total,
    pct: total ? Math.round((100 * count) / total) : 0,
    words: wordCount(text),
    connectors: connectorCount(text)
  };
}

export function missed(terms, m) {
  return terms.filter((_, k) => !m.used[k]);
}

// The inbox note of an explanation: {name, text} or {error}.
export function teachNote(noteName, text, m) {
  const body = String(text ?? '').trim();
  if (body.length < SAVE_MIN) return { error: TOO_SHORT };
  return {
    name: `${noteName} - in my words`,
    text: `Explaining [[${noteName}]] in my own words.\n\n${body}\n\n_Teach it back: used ${m.count} of ${
        m.total} key terms._\n`
  };
}

export const COPIED = 'Copied. Paste it into Claude.';

export const PROMPTS = Object.freeze([
  {
    id: 'summarize',
    label: 'Summarize it',
    make: (n) => `Summarize [[${n}]] following the Summaries rules in CLAUDE.md. Show me the plan first.`
  },
  {
    id: 'quiz',
    label: 'Make a quiz note',
    make: (n) => `Make a quiz note for [[${
        n}]] following the Quizzes section of CLAUDE.md, with AP-style FRQs if it's an AP class. Plan first.`
  },
  {
    id: 'cards',
    label: 'Add flashcards',
    make: (n) => `Add a ## Flashcards section to [[${n}]] following the Flashcards section of CLAUDE.md. Plan first.`
  },
  {
    id: 'simpler',
    label: 'Explain it more simply',
    make: (n) => `Create an extra note "${
        n} (extra)" that explains this topic at my grade level, following the Extra info notes rules in CLAUDE.md. Plan first.`
  },
  {
    id: 'standards',
    label: 'Check it against the standards',
    make: (n, standards) => `Check [[${n}]] against ${
        String(standards ?? '').trim() ||
        'the standards for this course'} following the Corrections section of CLAUDE.md. List problems in your plan; don't change anything yet.`
  },
  {
    id: 'links',
    label: 'Link related notes',
    make: (n) =>
        `Find existing notes related to [[${n}]] and add links following the Links section of CLAUDE.md. Plan first.`
  },
  {
    id: 'plan',
    label: 'Make a study plan',
    make: (n) => `Look at [[${
        n}]] and what's due in my vault, then suggest a study plan for the next week. Don't edit anything; just tell me the plan, and offer to add reminders to Reminders.md.`
  },
]);
