// Finding a term as a whole word in a text, ignoring case: the same answers as a
// /(?<![\p{L}\p{N}])term(?![\p{L}\p{N}])/iu search, without compiling a Unicode pattern per
// term (hundreds of terms against thousands of sentences must stay in a few milliseconds).
// Latin text goes through lower-casing and indexOf; other scripts, whose case rules
// lower-casing doesn't follow, through the pattern, compiled once per term.

import {escapeRegExp} from '../text.js';

const WORD = /[\p{L}\p{N}]/u;
// Up to U+017E every letter lower-cases to one letter the pattern's case folding agrees with.
const SIMPLE = /^[\u0000-\u017e]*$/;

const patterns = new Map();
function pattern(term) {
  let re = patterns.get(term);
  if (!re) {
    if (patterns.size >= 512) patterns.clear();
    re = new RegExp(`(?<![\\p{L}\\p{N}])${escapeRegExp(term)}(?![\\p{L}\\p{N}])`, 'giu');
    patterns.set(term, re);
  }
  re.lastIndex = 0;
  return re;
}

export const simple = (s) => SIMPLE.test(s);

// Where `term` starts as a whole word in `text` at or after `from`, or -1. `low`: text lowered
// (callers testing many terms against one text pass it once).
export function findWord(text, term, from = 0, low = null) {
  if (!term) return -1;
  if (!simple(text) || !simple(term)) {
    const re = pattern(term);
    re.lastIndex = from;
    const m = re.exec(text);
    return m ? m.index : -1;
  }
  const t = low ?? text.toLowerCase();
  const lt = term.toLowerCase();
  for (let k = t.indexOf(lt, from); k >= 0; k = t.indexOf(lt, k + 1)) {
    if (k > 0 && WORD.test(t[k - 1])) continue;
    const end = k + lt.length;
    if (end < t.length && WORD.test(t[end])) continue;
    return k;
  }
  return -1;
}

// The term hidden in a text wherever it stands as a whole word.
export function mask(text, term) {
  if (!term) return text;
  if (!simple(text) || !simple(term)) return text.replace(pattern(term), '_____');
  const low = text.toLowerCase();
  let out = '';
  let last = 0;
  for (let k = findWord(text, term, 0, low); k >= 0; k = findWord(text, term, last, low)) {
    out += `${text.slice(last, k)}_____`;
    last = k + term.length;
  }
  return out + text.slice(last);
}

// The first word of a lowered term, the key a text's words are looked up by; null when the
// term doesn't start with a letter or digit.
const FIRST = /^[\p{L}\p{N}]+/u;
const WORDS = /[\p{L}\p{N}]+/gu;

// Which of `terms` each text holds as a whole word, in the terms' order: an index by first
// word, so a text costs its own words, not the number of terms.
export class TermIndex {
  constructor(terms) {
    this.terms = terms;
    this.byFirst = new Map();
    this.always = []; // terms the index can't key: checked against every text
    terms.forEach((term, k) => {
      const f = simple(term) ? FIRST.exec(term.toLowerCase()) : null;
      if (!f) return this.always.push(k);
      const list = this.byFirst.get(f[0]);
      if (list) list.push(k);
      else this.byFirst.set(f[0], [k]);
    });
  }

  // The first of the terms (in their order) that `text` holds as a whole word and `accept(k)`
  // takes, or -1.
  first(text, accept = () => true) {
    const cand = new Set(this.always);
    const fast = simple(text);
    const low = fast ? text.toLowerCase() : null;
    if (fast) {
      for (const m of low.matchAll(WORDS)) {
        const list = this.byFirst.get(m[0]);
        if (list)
          for (const k of list) cand.add(k);
      }
    } else {
      for (let k = 0; k < this.terms.length; k++) cand.add(k);
    }
    for (const k of [...cand].sort((a, b) => a - b))
      if (findWord(text, this.terms[k], 0, low) >= 0 && accept(k)) return k;
    return -1;
  }
}
