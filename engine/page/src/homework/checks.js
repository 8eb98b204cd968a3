// Checking a homework draft against concrete criteria: length, every part answered, the notes'
// key terms, what the kind of question needs, and the writing itself. Pure: no DOM.
import {keyWords, wordsOf} from './kinds.js';
import {escapeRegExp} from '../text.js';

export const MIN_WORDS =
    Object.freeze({define: 15, explain: 40, compare: 60, cause: 40, source: 60, argue: 150, lab: 50});
const DEFAULT_MIN = 30;
const LONG_SENTENCE = 40;
const COPY_RUN = 10;

export function countWords(text) {
  return (String(text || '').match(/[\p{L}\p{N}][\p{L}\p{N}'’-]*/gu) || []).length;
}

const has = (re, text) => re.test(text);
const REASON = /\b(?:because|so|therefore|as a result|since|due to|leads? to|allows?|in order to|this shows)\b/i;
const CAUSE_WORDS = /\b(?:caus\w*|effects?|led to|leads? to|results?|resulted|consequences?|impacts?)\b/i;
const EXAMPLE = /\b(?:for example|for instance|such as|like|e\.g\.?)(?=\W|$)/i;
const SIMILAR = /\b(?:both|similar\w*|alike|same|also)\b/i;
const DIFFERENT = /\b(?:while|whereas|however|unlike|but|differ\w*|on the other hand|in contrast)\b/i;
const CLAIM =
    /\b(?:because|should|must|therefore|thus|mainly|primarily|most|more|greater|best|main|caused|led|argue|clearly|significant\w*|although|while)\b/i;
const EVIDENCE =
    /\b(?:for example|according to|for instance|evidence|shows? that|in the document|doc(?:ument)?\.? ?\d)\b/i;
const OTHER_SIDE =
    /\b(?:however|although|some (?:might|may|would|people)|some argue|others? (?:argue|say|claim|believe)|on the other hand|critics|opponents|while some|despite|even though|admittedly)\b/i;
const SOURCING = [
  /\b(?:historical situation|situation|context|during|at the time|time period|era)\b/i,
  /\b(?:audience|intended for|written for|meant for|readers?)\b/i,
  /\b(?:purpose|in order to|to persuade|to convince|wanted to|goal was)\b/i,
  /\b(?:point of view|perspective|because the author|the author was|as an? |bias\w*)\b/i,
];
const HYPOTHESIS = /\bif\b[^.?!]*\bthen\b/i;
const VARIABLES = /\b(?:independent|dependent|variables?|control(?:led)? (?:variable|group))\b/i;
const SUPPORTED =
    /\b(?:supported|supports?|did not support|didn't support|refuted?|confirm\w*|rejected|proved|disproved)\b/i;
const NUMBER_WORDS = {
  two: 2,
  three: 3,
  four: 4,
  five: 5,
  six: 6,
  seven: 7,
  eight: 8
};

// The term a definition question asks about ("Define osmosis", "What is a cell?").
export function askedTerm(question) {
  const q = String(question || '').replace(/\s+/g, ' ').trim();
  const pats = [
    /\bdefine\s+(?:the\s+(?:term|word)\s+)?["“']?([^.?!,;:"”]{2,60})/i,
    /\bmeaning of\s+(?:the\s+(?:term|word)\s+)?["“']?([^.?!,;:"”]{2,60})/i,
    /\bwhat does\s+["“']?(.{2,40}?)["”']?\s+mean\b/i,
    /^(?:what|who)\s+(?:is|are|was|were)\s+(?:(?:a|an|the)\s+)?(.{2,40}?)\s*\??$/i,
  ];
  for (const re of pats) {
    const m = re.exec(q);
    if (m) return m[1].replace(/\s+(?:and|in your own words).*$/i, '').trim();
  }
  return '';
}

// The two things a comparison is about ("Compare mitosis and meiosis", "A vs B").
export function comparedThings(question) {
  const q = String(question || '').replace(/\s+/g, ' ').trim();
  const pats = [
    /\b(?:compare(?: and contrast)?|contrast|between|differences? between|similarities between)\s+(?:the\s+)?(.{2,60}?)\s+(?:and|with|to)\s+(?:the\s+)?(.{2,60}?)(?:[.?!,;:]|\s+(?:in|by|using|based|during|as)\s|$)/i,
    /(?:^|\.\s)(?:the\s+)?([^.?!,;:]{2,60}?)\s+(?:vs\.?|versus)\s+(?:the\s+)?([^.?!,;:]{2,60}?)(?:[.?!,;:]|$)/i,
  ];
  for (const re of pats) {
    const m = re.exec(q);
    if (m) return [m[1].trim(), m[2].trim()];
  }
  return null;
}

// How many things a list question asks for (0: it doesn't say).
export function askedCount(question) {
  const m =
      /\b(?:list|name|identify|give|state|describe|explain)\s+(two|three|four|five|six|seven|eight|\d{1,2})\b/i.exec(
          String(question || ''));
  if (!m) return 0;
  return NUMBER_WORDS[m[1].toLowerCase()] || Number(m[1]) || 0;
}

function mentions(draftKw, thing) {
  const kw = keyWords(thing);
  return kw.length > 0 && kw.some((w) => draftKw.has(w));
}

function sentencesOf(text) {
  return String(text).replace(/\s+/g, ' ').split(/(?<=[.!?])\s+/).map((s) => s.trim()).filter(Boolean);
}

// Numbers written in a draft, fractions included ("5/2", "-3", "2.5", "1,200").
export function numbersIn(text) {
  const out = [];
  for (const m of String(text).matchAll(/[-−]?\d[\d,]*(?:\.\d+)?(?:\s*\/\s*\d+(?:\.\d+)?)?/g)) {
    const s = m[0].replace(/−/, '-').replace(/,/g, '');
    const [n, d] = s.split('/').map((x) => Number(x.trim()));
    const v = d === undefined ? n : n / d;
    if (Number.isFinite(v)) out.push(v);
  }
  return out;
}

const sameNumber = (a, b) => Math.abs(a - b) <= 1e-6 * Math.max(1, Math.abs(a), Math.abs(b));

function labelLine(draft, label) {
  const re = new RegExp(`^\\s*\\(?${escapeRegExp(label)}(?:\\)|\\.|:|\\s)`, 'im');
  return re.test(draft);
}

// The longest run of words the draft shares with one passage, in words.
export function copiedRun(draft, passages) {
  const d = wordsOf(draft);
  if (d.length < COPY_RUN) return 0;
  const grams = new Set();
  for (const p of passages) {
    const w = wordsOf(p);
    for (let k = 0; k + COPY_RUN <= w.length; k++) grams.add(w.slice(k, k + COPY_RUN).join(' '));
  }
  if (!grams.size) return 0;
  for (let k = 0; k + COPY_RUN <= d.length; k++)
    if (grams.has(d.slice(k, k + COPY_RUN).join(' '))) return COPY_RUN;
  return 0;
}

// Checks a draft. ctx: kind, question, parts ([{label, kw}]), terms (texts, the notes' key terms
// then bold phrases), passages (texts shown), values (numbers the solver found).
// Returns {checks: [{id, ok, text}], met, total, header, words, allMet}.
export function checkDraft(draft, ctx = {}) {
  const text = String(draft || '');
  const kind = ctx.kind || 'explain';
  const words = countWords(text);
  const draftKw = new Set(keyWords(text));
  const checks = [];
  const add = (id, ok, yes, no) => checks.push({ id, ok: !!ok, text: ok ? yes : no });

  if (kind !== 'list' && kind !== 'math') {
    const min = MIN_WORDS[kind] || DEFAULT_MIN;
    add('length', words >= min, `Long enough (${words} words)`,
        `A bit short: ${words} words. A full answer here is usually ${min}+.`);
  }

  const parts = ctx.parts || [];
  if (parts.length >= 2) {
    const missing = parts.filter((p) => {
      if (labelLine(text, p.label)) return false;
      const kw = p.kw || [];
      if (!kw.length) return false;
      return kw.filter((w) => draftKw.has(w)).length / kw.length < 0.34;
    });
    add('parts', !missing.length, 'Answers every part',
        `Missing part${missing.length > 1 ? 's' : ''} ${missing.map((p) => p.label).join(', ')}`);
  }

  const terms = (ctx.terms || []).slice(0, 10);
  if (kind !== 'math' && terms.length) {
    const lower = text.toLowerCase();
    const used = [], unused = [];
    for (const t of terms) {
      const kw = keyWords(t);
      const ok = lower.includes(t.toLowerCase()) || (kw.length > 0 && kw.every((w) => draftKw.has(w)));
      (ok ? used : unused).push(t);
    }
    const need = Math.min(3, terms.length);
    add('terms', used.length >= need, `Uses key terms from your notes: ${used.slice(0, 5).join(', ')}`,
        `Use more of your notes' key terms. Not used yet: ${unused.slice(0, 5).join(', ')}`);
  }

  const q = ctx.question || '';
  if (kind === 'explain' || kind === 'cause')
    add('reason', has(REASON, text), 'Gives a reason (because, so, as a result…)',
        'Say why: add a reason with because, so, as a result or this shows.');
  if (kind === 'cause')
    add('cause', has(CAUSE_WORDS, text), 'Names a cause or an effect',
        'Name the cause and the effect in so many words.');
  if (kind === 'define') {
    const term = askedTerm(q);
    if (term)
      add('term', mentions(draftKw, term) || text.toLowerCase().includes(term.toLowerCase()), `Says what ${term} is`,
          `Say the term you are defining: ${term}.`);
    add('example', has(EXAMPLE, text), 'Gives an example', 'Add an example (for example, such as…).');
  }
  if (kind === 'compare') {
    const both = comparedThings(q);
    if (both) {
      const gone = both.filter((t) => !mentions(draftKw, t));
      add('both', !gone.length, `Talks about both ${both[0]} and ${both[1]}`,
          `Talks about both: ${gone.join(' and ')} ${gone.length > 1 ? 'aren\'t' : 'isn\'t'} mentioned yet.`);
    }
    add('alike', has(SIMILAR, text), 'Gives a similarity', 'Say how they are alike (both, similar, also…).');
    add('differ', has(DIFFERENT, text), 'Gives a difference', 'Say how they differ (while, however, unlike…).');
  }
  if (kind === 'argue') {
    const first = sentencesOf(text).slice(0, 2).filter((s) => s.length > 40);
    add('thesis', first.some((s) => CLAIM.test(s)), 'Starts with a thesis',
        'Start with a thesis: your claim and why, in the first two sentences.');
    add('evidence', has(EVIDENCE, text), 'Uses evidence', 'Back it up: for example, according to, the evidence shows…');
    add('other', has(OTHER_SIDE, text), 'Deals with the other side',
        'Deal with the other side: "Some might argue … but …".');
  }
  if (kind === 'source') {
    const n = SOURCING.filter((re) => re.test(text)).length;
    add('sourcing', n >= 3, `Covers ${n} of situation, audience, purpose and point of view`,
        `Covers ${n} of situation, audience, purpose and point of view: aim for 3.`);
  }
  if (kind === 'lab') {
    add('hypothesis', has(HYPOTHESIS, text), 'Has an if … then hypothesis',
        'Write the hypothesis as If … then … because.');
    add('variables', has(VARIABLES, text), 'Names the variables', 'Name the independent and dependent variables.');
    add('supported', has(SUPPORTED, text), 'Says whether the hypothesis was supported',
        'Say whether the data supported the hypothesis.');
  }
  if (kind === 'list') {
    const asked = askedCount(q);
    const lines = text.split(/\r\n|\r|\n/).filter((l) => l.trim()).length;
    if (asked)
      add('count', lines >= asked, `Lists ${asked}`,
          `The question asks for ${asked}; the answer has ${lines} line${lines === 1 ? '' : 's'}.`);
  }
  if (kind === 'math') {
    const lines = text.split(/\r\n|\r|\n/).filter((l) => l.trim()).length;
    const answer = /\banswer\b|=|\bis\b/i.test(text);
    add('work', lines >= 2 && answer, 'Shows work and an answer', 'Show each step on its own line, then the answer.');
    const values = ctx.values || [];
    if (values.length) {
      const got = numbersIn(text);
      const ok = values.every((v) => got.some((g) => sameNumber(g, v)));
      add('numbers', ok, 'The answer matches the worked steps', 'Your answer doesn\'t match the worked steps yet.');
    }
  }

  if (kind !== 'list' && kind !== 'math' && text.trim()) {
    const sentences = sentencesOf(text);
    const lower = sentences.filter((s) => /^\p{Ll}/u.test(s));
    const endOk = /[.!?"”')\]]\s*$/.test(text.trim());
    const loneI = /(^|[^\p{L}'’])i(?=[\s'’,.;:!?]|$)/u.test(text);
    const probs = [];
    if (lower.length) probs.push('start each sentence with a capital');
    if (!endOk) probs.push('end with punctuation');
    if (loneI) probs.push('write "I" as a capital');
    add('mechanics', !probs.length, 'Capitals and punctuation look right', `Check the basics: ${probs.join(', ')}.`);
    const long = sentences.find((s) => countWords(s) > LONG_SENTENCE);
    add('long', !long, 'No run-on sentences', `One sentence has ${long ? countWords(long) : 0} words. Split it up.`);
    const rep = /\b(\p{L}+)\s+\1\b/iu.exec(text);
    const repeated = rep && !['that', 'had'].includes(rep[1].toLowerCase()) ? rep[1] : null;
    add('repeat', !repeated, 'No doubled words', `"${repeated} ${repeated}": a word is doubled.`);
    const copied = copiedRun(text, ctx.passages || []) >= COPY_RUN;
    add('own', !copied, 'In your own words',
        'Part of this is word-for-word from your notes. Put it in your own words.');
  }

  const met = checks.filter((c) => c.ok).length;
  const total = checks.length;
  const allMet = total > 0 && met === total;
  return {
    checks,
    met,
    total,
    words,
    allMet,
    earns: allMet && words > 10,
    header: `${met} of ${total} checks look good${allMet ? '. Nice work.' : ''}`,
  };
}
