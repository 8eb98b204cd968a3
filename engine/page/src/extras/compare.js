// Two notes side by side: the words of five letters or more they share, the vocabulary terms
// both use, and how many of their lines are the same (the history window's line difference).
import {parseNote} from '../study/notes.js';
import {findWord} from '../study/words.js';
import {lineOps} from '../tools/history/diff.js';

export const SHARED_SHOWN = 16;
export const FUZZY_SHOWN = 6;

// Words that never count as shared: the similar-notes list.
export const SIM_STOP = new Set(
    ('about above after again against also although among another anything around because been before being ' +
     'below between both cannot could does doing done down during each either else enough even every from ' +
     'further have having here hers herself himself however into itself just like made make many more most much ' +
     'must myself near need neither never next none only other others ought ours over own same shall should since ' +
     'some such than that their theirs them themselves then there these they this those though through thus ' +
     'together too under until upon very want were what when where whether which while whom whose will with ' +
     'within without would your yours yourself note notes page class unit units week what\'s it\'s don\'t that\'s ' +
     'using used uses example examples important type types called part parts first second third really thing ' +
     'things something there\'s different diary entries entry related ideas idea summary overview written claude ' +
     'check original sources likely picture points terms key big questions question answer')
        .split(' '));

// The text without front matter, with wiki links blanked.
export function bodyText(text) {
  let t = String(text ?? '');
  const fm = /^\uFEFF?---\r?\n[\s\S]*?\r?\n---[ \t]*(?:\r?\n|$)/.exec(t);
  if (fm) t = t.slice(fm[0].length);
  return t.replace(/!?\[\[[^\]\n]*\]\]/g, ' ');
}

// Word -> count for words of 5 or more letters that aren't stop words.
export function wordCounts(text) {
  const counts = new Map();
  for (const w of bodyText(text).toLowerCase().match(/\p{L}{5,}/gu) || []) {
    if (SIM_STOP.has(w)) continue;
    counts.set(w, (counts.get(w) || 0) + 1);
  }
  return counts;
}

// Words in both, most shared first (the smaller of the two counts), then by name.
export function sharedWords(a, b, limit = SHARED_SHOWN) {
  const ca = wordCounts(a), cb = wordCounts(b);
  const out = [];
  for (const [w, n] of ca)
    if (cb.has(w)) out.push({ w, n: Math.min(n, cb.get(w)) });
  out.sort((x, y) => y.n - x.n || (x.w < y.w ? -1 : x.w > y.w ? 1 : 0));
  return out.slice(0, limit);
}

// Term pairs of either note whose term appears as a whole word in both texts; each term once.
export function vocabInBoth(a, b) {
  const ba = bodyText(a), bb = bodyText(b);
  const la = ba.toLowerCase(), lb = bb.toLowerCase();
  const seen = new Set();
  const out = [];
  for (const p of [...parseNote(a).pairs, ...parseNote(b).pairs]) {
    const key = p.term.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    if (findWord(ba, p.term, 0, la) >= 0 && findWord(bb, p.term, 0, lb) >= 0) out.push({ term: p.term, def: p.def });
  }
  return out;
}

// Lines the two notes have in common and of their own (blank lines not counted).
export function lineCounts(a, b) {
  const strip = (t) => String(t ?? '').split(/\r?\n/).filter((l) => l.trim()).join('\n');
  let same = 0, onlyA = 0, onlyB = 0;
  for (const [k] of lineOps(strip(a), strip(b))) {
    if (k === '-') onlyA++;
    else if (k === '+') onlyB++;
    else same++;
  }
  return { same, onlyA, onlyB };
}

// A text cut into runs, marking the shared words: [{t, hit}] for drawing as text nodes.
export function markRuns(text, words) {
  const want = new Set(words.map((x) => (typeof x === 'string' ? x : x.w)));
  const runs = [];
  let last = 0;
  const s = String(text ?? '');
  for (const m of s.matchAll(/\p{L}{5,}/gu)) {
    if (!want.has(m[0].toLowerCase())) continue;
    if (m.index > last) runs.push({ t: s.slice(last, m.index), hit: false });
    runs.push({ t: m[0], hit: true });
    last = m.index + m[0].length;
  }
  if (last < s.length) runs.push({ t: s.slice(last), hit: false });
  return runs;
}

// The second note by name: every query word must start a word of the name, or appear in it;
// word starts rank first, shorter names next. The best `limit`.
export function pickNotes(g, query, skip = -1, limit = FUZZY_SHOWN) {
  const words = String(query ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return [];
  const out = [];
  for (let i = 0; i < g.n; i++) {
    if (g.dead[i] || i === skip) continue;
    const name = g.nodes[i].n.toLowerCase();
    let score = 0;
    let ok = true;
    for (const w of words) {
      const k = name.indexOf(w);
      if (k < 0) {
        ok = false;
        break;
      }
      score += k === 0 || !/[\p{L}\p{N}]/u.test(name[k - 1]) ? 10 : 3;
    }
    if (ok) out.push({ i, score: score - name.length / 100 });
  }
  out.sort((x, y) => y.score - x.score || x.i - y.i);
  return out.slice(0, limit).map((x) => x.i);
}
