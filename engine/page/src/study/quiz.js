// Test me: which notes a quiz draws on, collecting their material, building the questions and
// scoring the result. Answer checks live in answers.js (re-exported here).
// `g` is the page's graph (graph.js): nodes, adjacency, groups and layers.
import {materialSteps, isQuizName, clip} from './notes.js';
import {Slicer} from './slices.js';
import {shuffle, addMistake, removeMistake} from './srs.js';
import {quizKey} from './keys.js';
import {mastery} from './log.js';
import {practiceQuestions} from './bank.js';
import {mask, TermIndex} from './words.js';

export {answerOk, closeMatch, selfCheck, SELF_GRADES, normAnswer, keyWords} from './answers.js';

export const LINKED_MAX = 14;
export const CLASS_MAX = 26;
export const BORROW_MAX = 8;
export const FETCH_BATCH = 16;
export const COUNTS = Object.freeze([5, 10, 20]);

const NEVER_LAYERS = new Set(['Diary', 'Tasks & news']);
const CLASS_LAYERS = ['Units', 'Concepts', 'Hubs', 'Canvas'];

// Whether a note may join a quiz.
export function testable(g, i) {
  if (i < 0 || i >= g.n || g.dead[i]) return false;
  if (NEVER_LAYERS.has(g.layerName(i))) return false;
  return !/calendar$/i.test(g.nodes[i].n.trim());
}

// Notes of a quiz. kind: "note", "linked", "class" or "kit" (with `kit`, a list of notes).
export function qzScope(g, sel, kind, {kit = []} = {}) {
  const set = [];
  const seen = new Set();
  const add = (i) => {
    if (!seen.has(i)) {
      seen.add(i);
      set.push(i);
    }
  };
  if (kind === 'kit') {
    for (const i of kit)
      if (testable(g, i)) add(i);
  } else {
    if (sel < 0 || sel >= g.n || g.dead[sel]) return [];
    add(sel);
    if (kind === 'linked') {
      const grp = g.grp[sel];
      g.adj[sel]
          .filter(
              (j) => testable(g, j) && (g.grp[j] === grp || g.layerName(j) === 'Concepts' || isQuizName(g.nodes[j].n)))
          .sort((a, b) => g.deg[a] - g.deg[b] || a - b)
          .slice(0, LINKED_MAX)
          .forEach(add);
    } else if (kind === 'class') {
      classNotes(g, sel).slice(0, CLASS_MAX).forEach(add);
    }
  }
  for (const i of [...set])
    for (const j of g.adj[i])
      if (isQuizName(g.nodes[j].n) && testable(g, j)) add(j);
  return set;
}

// The other notes of the selected note's group in the class layers, in the layers' order.
function classNotes(g, sel) {
  const grp = g.grp[sel];
  const out = [];
  for (const layer of CLASS_LAYERS)
    for (let i = 0; i < g.n; i++)
      if (i !== sel && g.grp[i] === grp && testable(g, i) && g.layerName(i) === layer) out.push(i);
  return out;
}

// Fetches texts `FETCH_BATCH` at a time; `getText(i)` answers a text or null.
export async function fetchTexts(ids, getText, onProgress = () => {}) {
  const out = new Map();
  for (let k = 0; k < ids.length; k += FETCH_BATCH) {
    const batch = ids.slice(k, k + FETCH_BATCH);
    const texts = await Promise.all(batch.map((i) => Promise.resolve(getText(i)).catch(() => null)));
    batch.forEach((i, n) => out.set(i, typeof texts[n] === 'string' ? texts[n] : null));
    onProgress(Math.min(ids.length, k + batch.length), ids.length);
  }
  return out;
}

function unitOfName(name) {
  const m = /(?:^|[^a-z0-9])(?:u|unit\s*)(\d{1,2})(?![0-9])/i.exec(name);
  return m ? Number(m[1]) : null;
}

export function courseKind(group, name) {
  const s = `${group} ${name}`;
  if (/AP\s*Bio/i.test(s)) return 'bio';
  if (/AP\s*World/i.test(s)) return 'world';
  if (/(?<![A-Za-z0-9])AP(?![A-Za-z0-9])/.test(s)) return 'ap';
  return null;
}

// All material of a quiz's notes. `getText(i)`: a note's text (or null).
// Options: `now()`, `yieldTask()` as buildCards takes them: notes are read in short slices.
export async function qzCollect(g, ids, sel, getText, {now, yieldTask} = {}) {
  const texts = await fetchTexts(ids, getText);
  const slicer = new Slicer({ now, yieldTask });
  const col = { ids, pairs: [], qa: [], sections: [], facts: [], mcq: [], frq: [], pool: [], units: [], course: null };
  const terms = new Set();
  const units = new Set();
  for (const i of ids) {
    const t = texts.get(i);
    if (t === null || t === undefined) continue;
    const m = await slicer.run(materialSteps(g.nodes[i].n, t, i));
    for (const p of m.pairs) {
      const k = p.term.toLowerCase();
      if (!terms.has(k)) {
        terms.add(k);
        col.pairs.push(p);
      }
    }
    col.qa.push(...m.qa);
    col.sections.push(...m.sections);
    col.facts.push(...m.facts);
    col.mcq.push(...m.mcq);
    col.frq.push(...m.frq);
    if (m.unit !== null) units.add(m.unit);
    else if (g.layerName(i) === 'Units') {
      const u = unitOfName(g.nodes[i].n);
      if (u !== null) units.add(u);
    }
  }
  if (!units.size && sel >= 0) {
    const u = unitOfName(g.nodes[sel]?.n || '');
    if (u !== null) units.add(u);
  }
  col.pool = col.pairs.slice();
  if (col.pool.length < 6 && sel >= 0 && sel < g.n) {
    const inQuiz = new Set(ids);
    const more = classNotes(g, sel).filter((i) => !inQuiz.has(i)).slice(0, BORROW_MAX);
    const extra = await fetchTexts(more, getText);
    slicer.restart();
    for (const i of more) {
      const t = extra.get(i);
      if (typeof t !== 'string') continue;
      for (const p of (await slicer.run(materialSteps(g.nodes[i].n, t, i))).pairs) {
        const k = p.term.toLowerCase();
        if (!terms.has(k)) {
          terms.add(k);
          col.pool.push(p);
        }
      }
    }
  }
  col.units = [...units].sort((a, b) => a - b);
  if (sel >= 0 && sel < g.n) {
    col.course = courseKind(g.groupName(sel), g.nodes[sel].n);
    col.noteName = g.nodes[sel].n;
  }
  return col;
}

const plural = (n, one, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

// "Found 12 terms, 2 self-check questions in 3 notes." or null without any material.
export function foundLine(col) {
  const parts = [];
  if (col.pairs.length) parts.push(plural(col.pairs.length, 'term'));
  if (col.qa.length) parts.push(plural(col.qa.length, 'self-check question'));
  if (col.mcq.length) parts.push(plural(col.mcq.length, 'quiz question') + ' from a quiz note');
  if (col.frq.length && col.course) parts.push(plural(col.frq.length, 'FRQ'));
  if (!parts.length && !col.facts.length && !col.sections.some((s) => s.items.length >= 2)) return null;
  if (!parts.length) parts.push('notes to recall');
  return `Found ${parts.join(', ')} in ${plural(col.ids.length, 'note')}.`;
}

export const NOTHING_TO_QUIZ = [
  'This note doesn\'t have terms or questions to quiz you on yet. Try ', {b: 'Note + linked notes'}, ' or ',
  {b: 'Whole class'}, ', or ask Claude to make a quiz note for it.'
];

// --- building ------------------------------------------------------------------------------

export {mask};

// Indexes 0..n-1 in random order, drawn one at a time (a Fisher-Yates shuffle that stops when
// the caller has enough): picking 3 of a pool costs 3 draws, not the pool.
function* randomOrder(n, rand) {
  const moved = new Map();
  for (let k = 0; k < n; k++) {
    const j = k + Math.floor(rand() * (n - k));
    const at = moved.has(j) ? moved.get(j) : j;
    moved.set(j, moved.has(k) ? moved.get(k) : k);
    yield at;
  }
}

function distractors(pool, term, field, right, rand) {
  const lt = term.toLowerCase();
  const seen = new Set([String(right).toLowerCase()]);
  const out = [];
  for (const k of randomOrder(pool.length, rand)) {
    const p = pool[k];
    const v = p[field];
    if (p.term.toLowerCase() === lt || !v) continue;
    const lv = v.toLowerCase();
    if (seen.has(lv)) continue;
    seen.add(lv);
    out.push(v);
    if (out.length === 3) break;
  }
  return out;
}

// Another pair whose term and definition differ from p's, at random; null when there is none.
function otherPair(pool, p, rand) {
  const lt = p.term.toLowerCase();
  const fits = (o) => o.term.toLowerCase() !== lt && o.def !== p.def;
  // A few random draws find one in any real pool; the scan is for pools of near-copies.
  for (let k = 0; k < 16 && pool.length; k++) {
    const o = pool[Math.floor(rand() * pool.length)];
    if (fits(o)) return o;
  }
  const others = pool.filter(fits);
  return others.length ? others[Math.floor(rand() * others.length)] : null;
}

// Options with the right one placed at random.
function choice(right, others, rand) {
  const options = shuffle([right, ...others], rand);
  return { options, correct: options.indexOf(right) };
}

const ORDER = ['own', 'flash', 'mcDef', 'typed', 'mcTerm', 'cloze', 'tf', 'ctx', 'recall'];
export const TYPE_LABEL = Object.freeze({
  own: 'Quiz note',
  flash: 'Self-check',
  mcDef: 'Multiple choice',
  mcTerm: 'Multiple choice',
  ctx: 'Multiple choice',
  typed: 'Type the answer',
  cloze: 'Fill in the blank',
  tf: 'True or false',
  recall: 'Explain it',
});

// The questions of one quiz. Every question: {group, type, prompt (parts), detail, options,
// correct, answer, why, src, term}; free response adds `frq`.
export function buildQuiz(col, count, rand = Math.random, {frq = true, bank = practiceQuestions} = {}) {
  const pool = col.pool.length >= 4 ? col.pool : col.pairs;
  const groups = Object.fromEntries(ORDER.map((k) => [k, []]));
  const q = (group, fields) => groups[group].push({ group, type: TYPE_LABEL[group], detail: '', why: '', ...fields });
  for (const m of col.mcq)
    q('own',
      { prompt: [m.q], options: m.options, correct: m.correct, answer: m.options[m.correct], why: m.why, src: m.src });
  for (const f of col.qa) q('flash', { prompt: [f.q], answer: f.a, src: f.src });
  // A quiz takes at most `count` questions of a kind, and the pairs come in random order: the
  // first `count` of each kind are as random a choice as any, so the rest are never built.
  const full = (group) => groups[group].length >= count;
  const pairs = shuffle(col.pairs, rand);
  for (let k = 0; k < pairs.length; k++) {
    if (full('mcDef') && full('mcTerm') && full('typed') && full('tf')) break;
    const p = pairs[k];
    if ((k % 4 === 0 || k % 4 === 2) && !full('mcDef')) {
      const d = distractors(pool, p.term, 'def', p.def, rand);
      if (d.length >= 2) {
        const { options, correct } = choice(clip(p.def, 160), d.map((x) => clip(x, 160)), rand);
        q('mcDef', {
          prompt: ['Which best describes ', { b: p.term }, '?'],
          options,
          correct,
          answer: p.def,
          src: p.src,
          term: p.term
        });
      }
    } else if ((k % 4 === 1 || k % 4 === 3) && !full('mcTerm')) {
      const d = distractors(pool, p.term, 'term', p.term, rand);
      if (d.length >= 2) {
        const { options, correct } = choice(p.term, d, rand);
        q('mcTerm', {
          prompt: ['Which term matches this?'],
          detail: clip(mask(p.def, p.term), 220),
          options,
          correct,
          answer: p.term,
          src: p.src,
          term: p.term
        });
      }
    }
    const words = p.term.split(/\s+/).length;
    if (words <= 3 && p.term.length >= 3 && !full('typed'))
      q('typed', {
        prompt: ['Type the term:'],
        detail: clip(mask(p.def, p.term), 220),
        answer: p.term,
        src: p.src,
        term: p.term
      });
    const other = full('tf') ? null : otherPair(pool, p, rand);
    if (other) {
      const swap = rand() < 0.5;
      const shown = swap ? other.def : p.def;
      q('tf', {
        prompt: ['True or false?'],
        detail: [{ b: p.term }, `: ${clip(shown, 200)}`],
        options: ['True', 'False'],
        correct: swap ? 1 : 0,
        answer: swap ? 'False' : 'True',
        why: swap ? `${p.term}: ${clip(p.def, 200)}` : '',
        src: p.src,
        term: p.term
      });
    }
  }
  const withCtx = shuffle(col.pairs.filter((p) => p.ctx && p.ctx.length <= 60), rand);
  if (withCtx.length >= 3) {
    const details = [...new Set(withCtx.map((o) => o.ctx))];
    const sameLower = new Map();
    for (const c of details) sameLower.set(c.toLowerCase(), (sameLower.get(c.toLowerCase()) || 0) + 1);
    for (const p of withCtx) {
      if (full('ctx')) break;
      const low = p.ctx.toLowerCase();
      if (details.length - (sameLower.get(low) || 0) < 2) continue;
      const other = [];
      for (const k of randomOrder(details.length, rand)) {
        if (details[k].toLowerCase() === low) continue;
        other.push(details[k]);
        if (other.length === 3) break;
      }
      const { options, correct } = choice(p.ctx, other, rand);
      q('ctx', {
        prompt: ['Which detail goes with ', { b: p.term }, '?'],
        options,
        correct,
        answer: p.ctx,
        src: p.src,
        term: p.term
      });
    }
  }
  const short = col.pairs.filter((p) => p.term.split(/\s+/).length <= 3 && p.term.length >= 3 && !/^\d/.test(p.term));
  const usedFacts = new Set();
  const index = new TermIndex(short.map((s) => s.term));
  for (const f of shuffle(col.facts, rand)) {
    if (groups.cloze.length >= Math.min(12, count)) break;
    if (usedFacts.has(f.text)) continue;
    const lowFact = f.text.toLowerCase();
    const k = index.first(f.text, (k) => !lowFact.startsWith(`${short[k].term.toLowerCase()}:`));
    if (k < 0) continue;
    const p = short[k];
    usedFacts.add(f.text);
    q('cloze',
      { prompt: ['Fill in the blank:'], detail: mask(f.text, p.term), answer: p.term, src: f.src, term: p.term });
  }
  for (const s of col.sections) {
    if (s.items.length < 2 || s.heading.length >= 80) continue;
    const head = s.heading.replace(/^(?:core concepts|key ideas)\s*[-—–:]\s*/i, '') || s.heading;
    q('recall', { prompt: ['Explain from memory: ', { b: head }], answer: s.items.slice(0, 6).join('\n'), src: s.src });
  }
  for (const k of ORDER) groups[k] = shuffle(groups[k], rand);
  const picked = [];
  for (let round = 0; round < 50 && picked.length < count; round++) {
    let any = false;
    for (const k of ORDER) {
      if (picked.length >= count) break;
      const next = groups[k][round];
      if (next) {
        picked.push(next);
        any = true;
      }
    }
    if (!any) break;
  }
  const out = shuffle(picked, rand);
  if (frq && col.course) out.push(...freeResponse(col, rand, bank).slice(0, 2));
  return out;
}

function freeResponse(col, rand, bank) {
  const own = col.frq.map((f) => ({
                            group: 'frq',
                            type: 'Free response',
                            prompt: [f.title],
                            detail: f.stem,
                            frq: f.parts,
                            src: f.src,
                            answer: ''
                          }));
  const units = col.units.length > 1 ? shuffle(col.units, rand) : col.units;
  const fromBank = [];
  for (const u of units)
    for (const b of bank(col.course, u))
      fromBank.push({
        group: 'frq',
        type: b.leq ? 'AP long essay (LEQ)' : 'AP-style free response',
        prompt: [b.title],
        detail: b.stem,
        frq: b.parts,
        src: -1,
        answer: '',
        bank: true
      });
  const out = [...own, ...fromBank];
  if (!out.length && col.pairs.length >= 3) {
    const [a, b, c] = shuffle(col.pairs, rand);
    const name = col.noteName || 'these notes';
    out.push({
      group: 'frq',
      type: 'Free response from your notes',
      prompt: ['Free response built from your notes'],
      detail: `Answer these about ${name}.`,
      src: a.src,
      answer: '',
      frq: [
        { label: 'a', prompt: `Describe ${a.term}.`, points: [`Says that ${a.term} is ${clip(a.def, 140)}`] },
        {
          label: 'b',
          prompt: `Explain how ${b.term} is connected to ${a.term}.`,
          points: [`States what ${b.term} is: ${clip(b.def, 120)}`, `Links it to ${a.term} (${clip(a.def, 80)})`]
        },
        {
          label: 'c',
          prompt: `Give a specific example of ${c.term} and explain why it fits.`,
          points: [`Names a real example of ${c.term}`, `Explains the fit: ${clip(c.def, 120)}`]
        },
      ]
    });
  }
  return out;
}

export const BANK_NOTE = 'AP-style practice question written for this app (not an official College Board question).';

// --- scoring -------------------------------------------------------------------------------

// A question's points: {r, t}. `res`: {skipped, ok (true/false), self (1, 0.5, 0), ticks (count)}.
export function questionPoints(q, res) {
  if (q.group === 'frq') {
    const t = (q.frq || []).reduce((n, p) => n + p.points.length, 0);
    return { r: res && !res.skipped ? Math.min(t, res.ticks || 0) : 0, t: res && !res.skipped ? t : 0 };
  }
  if (!res || res.skipped) return { r: 0, t: 1 };
  if (q.group === 'flash' || q.group === 'recall') return { r: Number(res.self) || 0, t: 1 };
  return { r: res.ok ? 1 : res.half ? 0.5 : 0, t: 1 };
}

// Points, percentage and each note's share.
export function scoreQuiz(questions, results) {
  let r = 0;
  let t = 0;
  const byNote = new Map();
  questions.forEach((q, k) => {
    const p = questionPoints(q, results[k]);
    r += p.r;
    t += p.t;
    if (q.src >= 0) {
      const e = byNote.get(q.src) || { r: 0, t: 0 };
      e.r += p.r;
      e.t += p.t;
      byNote.set(q.src, e);
    }
  });
  return { points: r, possible: t, pct: t ? Math.round((r / t) * 100) : 0, byNote };
}

export function closingLine(pct) {
  if (pct >= 90) return 'Excellent. You know this.';
  if (pct >= 75) return 'Nice work. Review the few you missed.';
  if (pct >= 50) return 'Getting there. Go over the ones below and try again.';
  return 'This one needs more review. Start with the missed questions.';
}

// Each tested note's last result replaced by this quiz's share; returns the notes at 80 %+.
export function recordResults(quiz, g, byNote, nowSeconds) {
  const strong = [];
  for (const [i, e] of byNote) {
    if (!(e.t > 0) || !g.nodes[i]) continue;
    const p = g.nodes[i].p;
    const old = Object.prototype.hasOwnProperty.call(quiz, p) ? quiz[p] : null;
    Object.defineProperty(quiz, p, {
      value: { r: e.r, t: e.t, at: Math.floor(nowSeconds), n: (old?.n || 0) + 1 },
      enumerable: true,
      writable: true,
      configurable: true
    });
    if (e.r / e.t >= 0.8) strong.push(i);
  }
  return strong;
}

// Plain text of rich parts.
export function plain(parts) {
  if (typeof parts === 'string') return parts;
  return (parts || []).map((x) => (typeof x === 'string' ? x : x?.b ?? '')).join('');
}

// A missed question as a Mistakes card: front, back, key.
export function mistakeOf(q) {
  const detail = plain(q.detail);
  const front = detail ? `${plain(q.prompt)} ${detail}` : plain(q.prompt);
  const right = q.options ? q.options[q.correct] : q.answer;
  const back = q.why ? `${right}\n${q.why}` : right;
  return { k: quizKey(front), f: front, b: back, p: '' };
}

export {mastery};

// A finished quiz settled into the study state: the per-note records, the Mistakes deck (a right
// or self-graded "got it" answer leaves it, anything else joins it) and what the result screen
// and the log need. Shared by Test me and the timed test so both keep the same books.
export function settleQuiz(st, graph, questions, results, nowSeconds) {
  const score = scoreQuiz(questions, results);
  const strong = recordResults(st.quiz, graph, score.byNote, nowSeconds);
  const missed = [];
  questions.forEach((q, k) => {
    if (q.group === 'frq') return;
    const r = results[k];
    const m = mistakeOf(q);
    if (r && (r.ok || r.self === 1)) st.miss = removeMistake(st.miss, m.k);
    else {
      missed.push(q);
      st.miss = addMistake(st.miss, {...m, t: nowSeconds });
    }
  });
  const answered = questions.filter((q) => q.group !== 'frq').length;
  return { score, strong, missed, answered };
}
