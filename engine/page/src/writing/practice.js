// Timed AP World History writing practice: the three kinds with their time and rubric, the
// prompts from the practice bank, the live hints beside the rubric, the timer's face and the
// note a finished answer is saved as. Pure: no DOM.
import {practiceQuestions} from '../study/bank.js';

export const MAX_TEXT = 20000;
export const MAX_PROMPT = 8000;
export const MIN_SAVE = 40;
export const TOO_SHORT = 'Write a bit more first.';
export const OWN_PROMPT = 'My own prompt (paste it)';
export const DBQ_HELP =
    'Paste the DBQ prompt and the documents from class below, then write. Mention documents by number (Doc 1, Document 4) so the counter can track them.';

const THESIS = {
  id: 'thesis',
  text: 'Thesis: a claim you can defend, with a line of reasoning'
};
const CONTEXT = {
  id: 'context',
  text: 'Contextualization: the bigger picture before or during the time'
};
const COMPLEX = {
  id: 'complex',
  text: 'Complexity: shows a complex understanding of the topic'
};

export const PRACTICE = Object.freeze({
  DBQ: {
    minutes: 60,
    reading: 15,
    rubric: [
      THESIS,
      CONTEXT,
      {id: 'docs3', text: 'Evidence: uses the content of at least 3 documents'},
      {id: 'docs4', text: 'Evidence: uses at least 4 documents to support the argument'},
      {id: 'beyond', text: 'Evidence beyond the documents: one specific example not in the docs'},
      {id: 'source', text: 'Sourcing: explains point of view, purpose, situation or audience for 2 documents'},
      COMPLEX,
    ],
  },
  LEQ: {
    minutes: 40,
    reading: 0,
    rubric: [
      THESIS,
      CONTEXT,
      {id: 'ev1', text: 'Evidence: two specific, relevant examples'},
      {id: 'ev2', text: 'Evidence: uses those examples to support the argument'},
      {id: 'reason', text: 'Reasoning: causation, comparison, or continuity and change'},
      COMPLEX,
    ],
  },
  SAQ: {
    minutes: 13,
    reading: 0,
    rubric: ['a', 'b', 'c'].map((p) => ({id: p, text: `Part ${p} answered with a specific example`})),
  },
});

export const KINDS = Object.freeze(Object.keys(PRACTICE));

// The bank's AP World History prompts: {id, label, text}. A DBQ always uses a pasted prompt.
export function prompts(kind) {
  if (kind === 'DBQ') return [];
  const out = [];
  for (let unit = 1; unit <= 9; unit++)
    for (const [k, q] of practiceQuestions('world', unit).entries()) {
      const parts = q.parts.map((p) => `(${p.label}) ${p.prompt}`).join(' ');
      const text = kind === 'LEQ' ?
          `${q.stem} Develop an argument about this: ${q.parts.map((p) => p.prompt).join(' ')}` :
          `${q.stem} ${parts}`;
      out.push({ id: `w${unit}.${k}`, label: `Unit ${unit}: ${q.title}`, text });
    }
  return out;
}

export function countWords(text) {
  return (String(text || '').match(/[\p{L}\p{N}][\p{L}\p{N}'’-]*/gu) || []).length;
}

export function paragraphsOf(text) {
  return String(text || '').split(/\n\s*\n/).map((p) => p.trim()).filter(Boolean);
}

export function countLine(text) {
  const w = countWords(text), p = paragraphsOf(text).length;
  return `${w} words · ${p} paragraph${p === 1 ? '' : 's'}`;
}

// The distinct document numbers cited as "doc 2", "doc. 2", "document 2".
export function docsCited(text) {
  const seen = new Set();
  for (const m of String(text || '').matchAll(/\b(?:doc\.?|document)\s*#?\s*(\d)(?!\d)/gi)) seen.add(m[1]);
  return seen.size;
}

// Years (1000-1999, optionally with s; 2000-2029) and capitalised names of more than one word.
export function specifics(text) {
  const t = String(text || '');
  const years = (t.match(/\b(?:1\d{3}s?|20[0-2]\d)\b/g) || []).length;
  const names = (t.match(/\b\p{Lu}[\p{Ll}'’]+(?:\s+(?:of\s+|the\s+|de\s+)?\p{Lu}[\p{Ll}'’]+)+/gu) || [])
                    .filter((n) => !/^(?:The|This|That|These|Those|In|On|At|By|It|He|She|They|We|I|A|An)\s/.test(n))
                    .length;
  return { years, names };
}

const has = (re, t) => re.test(t);

// The hints beside each rubric point: {id: {met, text}}. Hints never tick a point.
export function liveHints(kind, text) {
  const t = String(text || '');
  const first = paragraphsOf(t)[0] || '';
  const out = {};
  const put = (id, met, said) => (out[id] = { met: !!met, text: said });
  put('thesis', has(/\b(?:because|due to|as a result|although|while|whereas|led to|caused)\b/i, first),
      has(/\b(?:because|due to|as a result|although|while|whereas|led to|caused)\b/i, first) ?
          'Your opening has a claim with reasons.' :
          'Put your claim and reasons in the first paragraph.');
  const scene = has(/\b(?:before|prior to|earlier|leading up|in the years|at the time)\b/i, t);
  const during = has(/\bduring the\b/i, t);
  put('context', scene,
      scene || during ? 'You set the scene.' : 'Describe what was happening before or around the time.');
  const n = docsCited(t);
  put('docs3', n >= 3, `${n} document${n === 1 ? '' : 's'} cited`);
  put('docs4', n >= 4, `${n} of 4`);
  const sourcing = has(/\b(?:point of view|purpose|audience|historical situation|intended)\b/i, t);
  const sourcingText = sourcing || has(/\bbecause the author\b|\bas an? \p{Ll}/iu, t);
  put('source', sourcing,
      sourcingText ? 'Some sourcing found.' : 'Explain why a document\'s author wrote it, or for whom.');
  const complex = has(/\b(?:however|although|on the other hand|in contrast|continuity)\b/i, t);
  const complexText = complex || has(/\b(?:similarly|both|while)\b/i, t);
  put('complex', complex,
      complexText ? 'You weigh more than one side.' : 'Show change and continuity, or more than one cause.');
  const { years, names } = specifics(t);
  const facts = years + names >= 2;
  const factText = `${years} dates · ${names} names${facts ? '. Some specific facts found.' : ''}`;
  put('ev1', facts, factText);
  put('beyond', facts, factText);
  const rubric = PRACTICE[kind] ? PRACTICE[kind].rubric.map((r) => r.id) : [];
  return Object.fromEntries(Object.entries(out).filter(([id]) => rubric.includes(id)));
}

export function scoreLine(ticked, kind) {
  const total = PRACTICE[kind].rubric.length;
  const n = PRACTICE[kind].rubric.filter((r) => ticked.includes(r.id)).length;
  return { n, total, text: `Your score: ${n} / ${total}` };
}

// The timer's face `ms` after the start: {text, low, done, reading}.
export function timerFace(kind, ms) {
  const p = PRACTICE[kind];
  const total = p.minutes * 60000;
  const left = Math.max(0, total - Math.max(0, ms));
  if (left <= 0) return { text: 'Time\'s up', low: true, done: true, reading: false };
  const s = Math.ceil(left / 1000);
  const clock = `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  const reading = p.reading > 0 && ms < p.reading * 60000;
  return { text: `${reading ? 'Reading · ' : ''}${clock}`, low: left < 5 * 60000, done: false, reading };
}

// The saved note: {title, text} for the inbox, or {error}.
export function practiceNote({kind, prompt, text, ticked = [], date}) {
  const body = String(text || '').trim();
  if (body.length < MIN_SAVE) return { error: TOO_SHORT };
  const { n, total } = scoreLine(ticked, kind);
  return {
    title: `AP World ${kind} practice ${date}`,
    text: `**Prompt:** ${String(prompt || '').trim() || '(none)'}\n\n**My score:** ${n} / ${total}\n\n${body}`,
  };
}

// The saved draft (`awDraft`) read defensively: a hostile or old value never breaks the tool.
export function readDraft(v) {
  const o = v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  const kind = KINDS.includes(o.kind) ? o.kind : 'LEQ';
  const str = (x, n) => (typeof x === 'string' ? x.slice(0, n) : '');
  const ticked = Array.isArray(o.ticked) ?
      [...new Set(o.ticked.filter((x) => typeof x === 'string' && x.length <= 16))].slice(0, 16) :
      [];
  return { kind, text: str(o.text, MAX_TEXT), own: str(o.own, MAX_PROMPT), prompt: str(o.prompt, 32), ticked };
}
