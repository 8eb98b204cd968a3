// Checking what a student typed against the right answer: the quick forgiving check, the
// patient second look ("I was right"), and the self-check of a written explanation.
// Rich texts are lists of parts: a string is plain text, {b: text} is bold; pages draw them as
// text nodes, never as markup.
import {clip} from './notes.js';
import {escapeRegExp} from '../text.js';

// Answers longer than this are cut before comparing: distances grow with the product of lengths.
const ANSWER_MAX = 600;

export function levenshtein(a, b, cap = Infinity) {
  if (a === b) return 0;
  if (!a.length) return b.length;
  if (!b.length) return a.length;
  if (Math.abs(a.length - b.length) > cap) return cap + 1;
  let prev = new Array(b.length + 1);
  let cur = new Array(b.length + 1);
  for (let j = 0; j <= b.length; j++) prev[j] = j;
  for (let i = 1; i <= a.length; i++) {
    cur[0] = i;
    let low = cur[0];
    for (let j = 1; j <= b.length; j++) {
      const cost = a.charCodeAt(i - 1) === b.charCodeAt(j - 1) ? 0 : 1;
      cur[j] = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost);
      if (cur[j] < low) low = cur[j];
    }
    if (low > cap) return cap + 1;
    [prev, cur] = [cur, prev];
  }
  return prev[b.length];
}

// --- the quick check -------------------------------------------------------------------------

export function normAnswer(s) {
  return String(s ?? '')
      .slice(0, ANSWER_MAX)
      .toLowerCase()
      .replace(/[^a-z0-9⁺+ \-]/g, ' ')
      .split(/\s+/)
      .filter((w) => w && w !== 'the' && w !== 'a' && w !== 'an')
      .map((w) => w.replace(/s$/, ''))
      .join(' ')
      .trim();
}

// Whether a typed answer counts: equal, a listed alternative, a near spelling, or containing
// a longer alternative.
export function answerOk(answer, right) {
  const a = normAnswer(answer);
  if (!a) return false;
  const r = normAnswer(right);
  if (a === r) return true;
  const alts = String(right ?? '').split(/\/|\bor\b|,/i).map(normAnswer).filter(Boolean);
  for (const alt of alts) {
    const allow = Math.max(1, Math.floor(alt.length / 6));
    if (a === alt || levenshtein(a, alt, allow) <= allow || (alt.length > 5 && a.includes(alt))) return true;
  }
  return false;
}

// --- word lists ------------------------------------------------------------------------------

const SYNONYMS = [
  ['co2', 'carbon dioxide'],
  ['o2', 'oxygen'],
  ['h2o', 'water'],
  ['atp', 'adenosine triphosphate'],
  ['adp', 'adenosine diphosphate'],
  ['dna', 'deoxyribonucleic acid'],
  ['mrna', 'messenger rna'],
  ['trna', 'transfer rna'],
  ['rna', 'ribonucleic acid'],
  ['etc', 'electron transport chain'],
  ['ww1', 'world war i'],
  ['wwi', 'world war i'],
  ['ww2', 'world war ii'],
  ['wwii', 'world war ii'],
  ['usa', 'united states'],
  ['ussr', 'soviet union'],
  ['uk', 'britain'],
  ['great britain', 'britain'],
  ['&', ' and '],
  ['%', ' percent'],
  ['+', ' plus '],
].map(([k, v]) => {
  const esc = escapeRegExp(k);
  const whole = /^[a-z0-9]{1,4}$/.test(k);
  return [new RegExp(whole ? `(?<![a-z0-9])${esc}(?![a-z0-9])` : esc, 'g'), v];
});

const NUMBERS =
    ['zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten', 'eleven', 'twelve'];

const STOP = new Set(
    ('the a an of to and or in on for with by from is are was were be as at that this it its into ' +
     'than then so such which who what when where how why does do did not can will one two any each your their them ' +
     'they you onto these those been being has have had very also just mostly mainly about')
        .split(' '));

const ENDINGS = [
  'ational', 'ations', 'itions', 'ation', 'ition', 'ments', 'ings', 'ions', 'ment', 'ness', 'ing', 'ion', 'ies', 'ied',
  'ed', 'es', 'ly', 's'
];

function stem(w) {
  if (w.length <= 4) return w;
  for (const e of ENDINGS)
    if (w.endsWith(e) && w.length > e.length) return w.slice(0, -e.length);
  return w;
}

// Key words of a text: synonyms spelled out, small numbers as words, stop words out, stemmed
// (`s`), each with the word it came from (`w`).
export function keyTokens(s) {
  let t = String(s ?? '').slice(0, ANSWER_MAX).toLowerCase().replace(/['’]/g, '');
  for (const [re, v] of SYNONYMS) t = t.replace(re, v);
  t = t.replace(/(?<![\d.])\d{1,2}(?![\d.])/g, (d) => (Number(d) <= 12 ? ` ${NUMBERS[Number(d)]} ` : d));
  t = t.replace(/[^a-z0-9\s-]/g, ' ');
  return t.split(/[\s-]+/).filter((w) => w && !STOP.has(w)).map((w) => ({ s: stem(w), w }));
}

export function keyWords(s) {
  return keyTokens(s).map((t) => t.s);
}

const NEGATION =
    /(?<![a-z])(?:not|no|never|isn['’]?t|doesn['’]?t|don['’]?t|without|cannot|can['’]?t)(?![a-z])/i;

export function negated(s) {
  return NEGATION.test(String(s ?? ''));
}

function numbersOf(s) {
  return String(s ?? '').match(/\d+(?:\.\d+)?/g) || [];
}

const PAIRS = [
  ['hyper', 'hypo'],     ['endo', 'exo'],           ['ana', 'cata'],          ['afferent', 'efferent'],
  ['inter', 'intra'],    ['prok', 'euk'],           ['mitos', 'meios'],       ['haploid', 'diploid'],
  ['systol', 'diastol'], ['anterior', 'posterior'], ['superior', 'inferior'], ['proximal', 'distal'],
  ['homo', 'hetero'],    ['mono', 'poly'],          ['anion', 'cation'],      ['agonist', 'antagonist'],
  ['inhal', 'exhal'],    ['absorb', 'reflect'],     ['import', 'export'],     ['increas', 'decreas'],
  ['oxidat', 'reduct'],  ['exotherm', 'endotherm'], ['aerob', 'anaerob'],     ['deflat', 'inflat'],
  ['sub', 'super'],      ['micro', 'macro'],        ['first', 'second'],      ['north', 'south'],
  ['east', 'west']
];

// Whether the typed word and the right one are easily mixed up yet mean different things.
export function confusable(typed, right) {
  if (typed === right) return false;
  for (const [x, y] of PAIRS) {
    if ((typed.startsWith(x) && right.startsWith(y)) || (typed.startsWith(y) && right.startsWith(x))) return true;
    if (x.length > 3 && right.includes(x) && typed.includes(y) && !right.includes(y) && !typed.includes(x)) return true;
  }
  return false;
}

// Two words match: equal, a near spelling of a long word, or one the start of the other.
export function wordsMatch(a, b) {
  if (a === b) return true;
  if (confusable(a, b)) return false;
  if (a.length >= 5 && b.length >= 5 && levenshtein(a, b, 2) <= (a.length >= 8 ? 2 : 1)) return true;
  return a.length >= 4 && b.length >= 4 && (a.startsWith(b) || b.startsWith(a));
}

const GENERIC = new Set([
  'theory', 'cycle', 'process', 'pathway', 'system', 'effect', 'law', 'principle', 'reaction', 'model', 'method',
  'rule', 'stage', 'phase', 'type', 'kind'
].map(stem));

// --- the second look ---------------------------------------------------------------------------

// "I was right": {ok, why (parts), coverage, partial}. `pool`: the quiz's pairs ({term, def}).
export function closeMatch(answer, right, pool = []) {
  const raw = String(answer ?? '').slice(0, ANSWER_MAX);
  const res = (ok, why, coverage = ok ? 1 : 0, other = false) =>
      ({ ok, why, coverage, partial: !ok && !other && coverage >= 0.34 });
  if (!raw.trim()) return res(false, ["You didn't type an answer."]);
  const rightNorm = normAnswer(right);
  if (!answerOk(raw, right))
    for (const p of pool) {
      if (!p || normAnswer(p.term) === rightNorm) continue;
      if (answerOk(raw, p.term))
        return res(false, ["That's a different term. ", { b: p.term }, ' means ', `${clip(p.def, 140)}.`], 0, true);
    }
  if (negated(raw) !== negated(right))
    return res(false, ['One of them says “not” and the other doesn\'t, so they mean opposite things.']);
  const na = numbersOf(raw);
  const nr = numbersOf(right);
  if (na.length && nr.length && na.join(' ') !== nr.join(' ')) return res(false, ["The number doesn't match."]);
  const tokens = keyTokens(raw);
  const typed = tokens.map((t) => t.s);
  const said = (stemmed) => tokens.find((t) => t.s === stemmed)?.w ?? stemmed;
  const keyToks = keyTokens(right);
  const keys = [...new Set(keyToks.map((t) => t.s))];
  const keyWord = (stemmed) => keyToks.find((t) => t.s === stemmed)?.w ?? stemmed;
  if (keys.length >= 2 && raw.replace(/\s+/g, '').toLowerCase() === keys.map((k) => k[0]).join(''))
    return res(true, ['Those are the first letters of the key words.']);
  if (!keys.length) {
    const ok = answerOk(raw, right);
    return res(ok, [ok ? 'It matches.' : "It doesn't match the answer."]);
  }
  if (keys.length === 1) {
    const k = keys[0];
    if (typed.some((w) => w === k)) return res(true, ['It matches the key word.']);
    if (typed.some((w) => wordsMatch(w, k))) return res(true, ["It's just a small spelling slip."]);
    const mixed = typed.find((w) => confusable(w, k));
    if (mixed)
      return res(
          false,
          ['The spelling is close, but ', { b: said(mixed) }, ' and ', { b: String(right) }, ' are different things.']);
    if (typed.some((w) => levenshtein(w, k, 2) <= (k.length >= 7 ? 2 : 1)))
      return res(true, ["It's just a small spelling slip."]);
    return res(false, ["It doesn't match the key word."]);
  }
  const matched = keys.filter((k) => typed.some((w) => wordsMatch(w, k)));
  const missing = keys.filter((k) => !matched.includes(k));
  const extra = typed.filter((w) => !keys.some((k) => wordsMatch(w, k))).length;
  const coverage = matched.length / keys.length;
  const room = Math.max(2, keys.length);
  if (!missing.length && extra <= room) return res(true, ['It has all the key words, just worded differently.']);
  for (const k of missing) {
    const w = typed.find((t) => confusable(t, k));
    if (w) return res(false, ['Close, but ', { b: said(w) }, ' is not the same as ', { b: keyWord(k) }, '.'], coverage);
  }
  if (missing.every((k) => GENERIC.has(k)) && extra <= 2)
    return res(true, ['Only a general word is left out: ', { b: missing.map(keyWord).join(', ') }, '.']);
  if (coverage >= (keys.length === 2 ? 1 : 0.66) && extra <= room)
    return res(true, [`It has ${matched.length} of the ${keys.length} key words.`], coverage);
  return res(false, ["It's missing ", { b: missing.slice(0, 4).map(keyWord).join(', ') }, '.'], coverage);
}

// --- self-check ------------------------------------------------------------------------------

export const SELF_GRADES = Object.freeze([
  {id: 'got', label: 'Got it', score: 1},
  {id: 'partly', label: 'Partly', score: 0.5},
  {id: 'not', label: 'Not yet', score: 0},
]);

// A written answer against the right one: coverage of its key words, whether it contradicts
// it, the suggested grade and whether "Got it" needs a second thought. Null when too short.
export function selfCheck(written, answer) {
  const w = String(written ?? '').slice(0, ANSWER_MAX);
  if (w.trim().length < 3) return null;
  const keys = [...new Set(keyWords(answer).filter((k) => k.length > 2))];
  const typed = keyWords(w);
  const matched = keys.filter((k) => typed.some((t) => wordsMatch(t, k))).length;
  const coverage = keys.length ? matched / keys.length : 0;
  const contradicts = keys.length <= 4 && negated(w) !== negated(answer);
  const suggest = contradicts || coverage < 0.3 ? 'not' : coverage < 0.6 ? 'partly' : 'got';
  return { coverage, contradicts, suggest, confirmGot: suggest === 'not' };
}
