// What the games and exams take from the study core and the page: the notes of a scope, their
// study material and cards, and the records a game writes (log, points, schedules, Mistakes
// deck, quiz results). Everything the student earns goes into the shared settings and is
// saved through the page's settings sync. Where the study core has no shared function yet,
// the rule is kept here, small and in one place.
import {materialOf, isQuizName} from '../study/notes.js';
import {cardKey, quizKey} from '../study/keys.js';
import {clip, shuffle, isPlainObject, num} from './common.js';

const SKIP_LAYERS = new Set(['Diary', 'Tasks & news']);
const STUDY_LAYERS = ['Units', 'Concepts', 'Hubs', 'Canvas'];
const DECK_MAX = 400;
const FETCH_AT_ONCE = 16;
const FRONT_MAX = 260;
const MISS_MAX = 150;

export function noteOf(app, i) {
  const g = app.graph;
  const rec = g.nodes[i];
  return {
    i,
    name: rec.n,
    path: rec.p,
    group: g.groupName(i),
    layer: g.layerName(i),
    dead: !!g.dead[i],
    quiz: isQuizName(rec.n),
    links: g.deg[i],
  };
}

export function allNotes(app) {
  const out = [];
  for (let i = 0; i < app.graph.n; i++) out.push(noteOf(app, i));
  return out;
}

const testable = (n) => !n.dead && !SKIP_LAYERS.has(n.layer) && !/calendar$/i.test(n.name);

// Test me's "Note + linked notes": the note and up to 14 linked notes sharing its group, in
// the layer "Concepts" or quiz notes, fewest links first; then quiz notes linked to the set.
export function linkedScope(app, i) {
  const me = noteOf(app, i);
  if (!testable(me)) return [];
  const near = app.graph.adj[i]
                   .map((j) => noteOf(app, j))
                   .filter(testable)
                   .filter((n) => n.group === me.group || n.layer === 'Concepts' || n.quiz)
                   .sort((a, b) => a.links - b.links)
                   .slice(0, 14);
  const set = new Map([[i, me], ...near.map((n) => [n.i, n])]);
  for (const n of [...set.values()])
    for (const j of app.graph.adj[n.i]) {
      const q = noteOf(app, j);
      if (q.quiz && testable(q) && !set.has(j)) set.set(j, q);
    }
  return [...set.values()];
}

function isStudyNote(n) {
  if (n.dead || n.layer === 'Diary') return false;
  if (!(n.quiz || STUDY_LAYERS.includes(n.layer))) return false;
  if (/^\d{4}-\d{2}-\d{2}$/.test(n.name)) return false;
  if (/^(canvas tasks|reminders|weekly tasks)$/i.test(n.name) || / calendar$/i.test(n.name)) return false;
  return true;
}

const rank = (n) => (n.quiz ? 0 : STUDY_LAYERS.includes(n.layer) ? 1 + STUDY_LAYERS.indexOf(n.layer) : 9);

// The classes with study notes in the layer "Units", for the scope chips.
export function studyClasses(app) {
  const names = new Set();
  for (const n of allNotes(app))
    if (isStudyNote(n) && n.layer === 'Units') names.add(n.group);
  return app.graph.groups.map((g, index) => ({ name: g.name, index })).filter((g) => names.has(g.name));
}

// The notes of a deck scope: {kind: 'all' | 'group' (name) | 'note' (i)}; ranked, at most 400.
export function scopeNotes(app, scope) {
  let list;
  if (scope.kind === 'note') list = scope.i >= 0 ? linkedScope(app, scope.i) : [];
  else list = allNotes(app).filter(isStudyNote).filter((n) => scope.kind !== 'group' || n.group === scope.name);
  return list.map((n, k) => ({ n, k }))
      .sort((a, b) => rank(a.n) - rank(b.n) || a.k - b.k)
      .slice(0, DECK_MAX)
      .map((x) => x.n);
}

// Each note's material, fetched 16 at a time; notes that can't be read are left out.
export async function materials(client, notes, onProgress = () => {}) {
  const out = [];
  for (let k = 0; k < notes.length; k += FETCH_AT_ONCE) {
    const batch = notes.slice(k, k + FETCH_AT_ONCE);
    const texts = await Promise.all(batch.map(
        (n) => client.get('/note', { p: n.path })
                   .then((r) => r && typeof r.text === 'string' ? r.text : null, () => null)));
    batch.forEach((n, j) => {
      if (texts[j] !== null) out.push({...n, m: materialOf(n.name, texts[j], n.i) });
    });
    onProgress(Math.min(notes.length, k + FETCH_AT_ONCE), notes.length);
  }
  return out;
}

// The cards of some notes' material, with the student's own fill-in cards of those notes.
export function cardsOf(mats, cfg) {
  const seen = new Set();
  const cards = [];
  const add = (front, back, src, kind, path, key) => {
    const f = String(front || '').trim(), b = String(back || '').trim();
    if (!f || !b || f.length > FRONT_MAX || seen.has(f.toLowerCase())) return;
    seen.add(f.toLowerCase());
    cards.push({ key: key || cardKey(path, f), front: f, back: b, src, kind, path });
  };
  for (const n of mats) {
    for (const p of n.m.pairs) add(p.term, p.def, n.i, 'term', n.path);
    for (const q of n.m.qa) add(q.q, q.a, n.i, 'q', n.path);
    for (const q of n.m.mcq)
      if (q.correct >= 0)
        add(q.q, q.why ? `${q.options[q.correct]}\n${q.why}` : q.options[q.correct], n.i, 'q', n.path);
  }
  const paths = new Map(mats.map((n) => [n.path, n.i]));
  for (const c of Array.isArray(cfg.cloze) ? cfg.cloze : [])
    if (c && typeof c.k === 'string' && typeof c.f === 'string' && typeof c.b === 'string' && paths.has(c.p))
      add(c.f, c.b, paths.get(c.p), 'cloze', c.p, c.k);
  return cards;
}

export function missList(cfg) {
  return (Array.isArray(cfg.miss) ? cfg.miss : [])
      .filter((m) => m && typeof m.k === 'string' && typeof m.f === 'string' && typeof m.b === 'string');
}

// The Mistakes deck as cards.
export function missCards(cfg) {
  return missList(cfg).map((m) => ({ key: m.k, front: m.f, back: m.b, src: null, kind: 'q', path: m.p || '' }));
}

export function addMistake(cfg, card) {
  const list = missList(cfg).filter((m) => m.k !== card.key);
  list.push({
    k: card.key,
    f: clip(card.front, 300),
    b: clip(card.back, 500),
    p: card.path || '',
    t: Math.floor(Date.now() / 1000)
  });
  cfg.miss = list.slice(-MISS_MAX);
}

export function dropMistake(cfg, key) {
  const list = missList(cfg);
  if (list.some((m) => m.k === key)) cfg.miss = list.filter((m) => m.k !== key);
}

export {quizKey};

// --- schedules --------------------------------------------------------------------------

// The day number of a local date: noon of that day in whole days since the epoch.
export function dayNumber(d = new Date()) {
  return Math.round(new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12).getTime() / 86400000);
}

// Schedules a card as Good: [due, interval, ease, repetitions, lapses].
export function scheduleGood(cfg, key, today = dayNumber()) {
  const srs = isPlainObject(cfg.srs) ? cfg.srs : {};
  const old = Array.isArray(srs[key]) && srs[key].length === 5 && srs[key].every((v) => num(v) !== null) ?
      srs[key] :
      [today, 0, 250, 0, 0];
  let [, iv, ease, reps, lapses] = old;
  if (reps === 0) iv = 1;
  else if (reps === 1 && iv < 3) iv = 3;
  else iv = Math.max(iv + 1, Math.round(iv * (ease / 100)));
  iv = Math.min(365, iv);
  cfg.srs = {...srs, [key]: [today + iv, iv, ease, reps + 1, lapses] };
}

// --- the activity log ------------------------------------------------------------------

function dateKey(d) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// Adds counters to today's record and points to the total (and to today's `x`); a game sets
// `gm`. Night and early study are marked for cards and quizzes.
export function logAct(cfg, counters, points, {game = false, studied = false, now = new Date()} = {}) {
  const log = isPlainObject(cfg.log) ? {...cfg.log } : {};
  const key = dateKey(now);
  const day = isPlainObject(log[key]) ? {...log[key] } : {};
  for (const [k, v] of Object.entries(counters)) day[k] = (num(day[k], 0)) + v;
  if (game) day.gm = 1;
  const h = now.getHours();
  if (studied && (h >= 22 || h < 3)) day.owl = 1;
  if (studied && h >= 4 && h < 7) day.bird = 1;
  day.x = num(day.x, 0) + points;
  log[key] = day;
  cfg.log = log;
  cfg.xp = num(cfg.xp, 0) + points;
}

// Replaces a note's last quiz record with this result.
export function setQuizRecord(cfg, path, r, t, now = Date.now()) {
  const quiz = isPlainObject(cfg.quiz) ? {...cfg.quiz } : {};
  const old = isPlainObject(quiz[path]) ? quiz[path] : null;
  quiz[path] = { r, t, at: Math.floor(now / 1000), n: num(old?.n, 0) + 1 };
  cfg.quiz = quiz;
}

// --- questions for exams ------------------------------------------------------------------

const TYPED_MAX_WORDS = 3;

function mask(def, term) {
  const esc = term.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return def.replace(new RegExp(esc, 'gi'), '_____');
}

// A bank of questions from one unit's material: multiple choice on definitions and terms,
// typed terms and true-or-false, and the quiz notes' own multiple choice. `pool`: the pairs
// distractors come from.
export function unitQuestions(mats, pool, rand = Math.random) {
  const out = [];
  const pairs = [];
  const seen = new Set();
  for (const n of mats)
    for (const p of n.m.pairs)
      if (!seen.has(p.term.toLowerCase())) {
        seen.add(p.term.toLowerCase());
        pairs.push({...p, path: n.path });
      }
  const others = (field, p) => {
    const got = [];
    const have = new Set([p[field].toLowerCase()]);
    for (const o of shuffle(pool, rand)) {
      if (o.term.toLowerCase() === p.term.toLowerCase() || !o[field] || have.has(o[field].toLowerCase())) continue;
      have.add(o[field].toLowerCase());
      got.push(o[field]);
      if (got.length === 3) break;
    }
    return got;
  };
  for (const n of mats)
    for (const q of n.m.mcq)
      if (q.correct >= 0 && q.options.length >= 2)
        out.push({
          kind: 'choice',
          text: q.q,
          options: q.options,
          correct: q.correct,
          answer: q.options[q.correct],
          why: q.why,
          src: n.path
        });
  shuffle(pairs, rand).forEach((p, k) => {
    if (k % 2 === 0) {
      const d = others('def', p);
      if (d.length >= 2) {
        const options = shuffle([p.def, ...d], rand).map((o) => clip(o, 160));
        out.push({
          kind: 'choice',
          text: `Which best describes <b>${p.term}</b>?`,
          options,
          correct: options.indexOf(clip(p.def, 160)),
          answer: p.def,
          src: p.path,
          term: p.term
        });
      }
    } else {
      const t = others('term', p);
      if (t.length >= 2) {
        const options = shuffle([p.term, ...t], rand);
        out.push({
          kind: 'choice',
          text: `Which term matches this? ${clip(mask(p.def, p.term), 220)}`,
          options,
          correct: options.indexOf(p.term),
          answer: p.term,
          src: p.path,
          term: p.term
        });
      }
    }
    const words = p.term.split(/\s+/).length;
    if (words <= TYPED_MAX_WORDS && p.term.length >= 3)
      out.push({
        kind: 'typed',
        text: `Type the term: ${clip(mask(p.def, p.term), 220)}`,
        answer: p.term,
        src: p.path,
        term: p.term
      });
    const other = pool.find((o) => o.term.toLowerCase() !== p.term.toLowerCase() && o.def !== p.def);
    if (other) {
      const truth = rand() < 0.5;
      const shown = clip(
          truth ? p.def :
                  shuffle(pool.filter((o) => o.term.toLowerCase() !== p.term.toLowerCase() && o.def !== p.def), rand)[0]
                      .def,
          200);
      out.push({
        kind: 'tf',
        text: `True or false? <b>${p.term}</b>: ${shown}`,
        options: ['True', 'False'],
        correct: truth ? 0 : 1,
        answer: truth ? 'True' : 'False',
        src: p.path,
        term: p.term
      });
    }
  });
  return out;
}

// The plain answer check: case, articles, punctuation and plural endings aside, or within a
// small spelling distance of the answer or one of its alternatives.
export function typedMatches(typed, answer) {
  const norm = (s) => String(s)
                          .toLowerCase()
                          .replace(/[^a-z0-9⁺+ -]/g, ' ')
                          .split(/\s+/)
                          .filter((w) => w && !['the', 'a', 'an'].includes(w))
                          .map((w) => w.replace(/s$/, ''))
                          .join(' ');
  const a = norm(typed);
  if (!a) return false;
  const alts = [norm(answer), ...String(answer).split(/\/|\bor\b|,/).map(norm)].filter(Boolean);
  return alts.some(
      (alt) =>
          a === alt || lev(a, alt) <= Math.max(1, Math.floor(alt.length / 6)) || (alt.length > 5 && a.includes(alt)));
}

function lev(a, b) {
  if (Math.abs(a.length - b.length) > 8) return 99;
  const row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    let prev = row[0];
    row[0] = i;
    for (let j = 1; j <= b.length; j++) {
      const cur = row[j];
      row[j] = Math.min(row[j] + 1, row[j - 1] + 1, prev + (a[i - 1] === b[j - 1] ? 0 : 1));
      prev = cur;
    }
  }
  return row[b.length];
}
