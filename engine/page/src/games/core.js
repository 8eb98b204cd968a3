// What the games and exams take from the study core: the notes of a scope, their cards and
// questions, and the records a game writes (log, points, schedules, Mistakes deck, quiz
// results). Every record goes through the page's one study hub, so a game and the flashcards
// never hold two copies of the same settings key.
import {isQuizName} from '../study/notes.js';
import {quizKey} from '../study/keys.js';
import {hubFor} from '../study/view.js';
import {cardScopeIds, classChips, buildCards} from '../study/deck.js';
import {qzScope, qzCollect, buildQuiz, plain, recordResults, answerOk, closeMatch} from '../study/quiz.js';
import {addMistake, removeMistake, mistakeCards, gradeCard, GOOD} from '../study/srs.js';
import {ACTS} from '../study/log.js';
import {apUnitNotes, apReadiness, cardStanding} from './exam.js';

export {ACTS, quizKey};

export function hubOf(ctx) {
  return hubFor(ctx);
}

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

// The classes offered as deck chips (groups with study notes in "Units").
export function studyClasses(app) {
  return classChips(app.graph).map((index) => ({ name: app.graph.groups[index]?.name || 'Class', index }));
}

// A game scope as the core's deck scope: {kind: 'all' | 'group' (index) | 'note' (i) | 'kit'
// (notes)}.
export function deckScopeIds(app, scope) {
  const g = app.graph;
  if (scope.kind === 'group') return cardScopeIds(g, { kind: 'class', group: scope.index });
  if (scope.kind === 'note') return cardScopeIds(g, { kind: 'note', sel: scope.i });
  if (scope.kind === 'kit') return cardScopeIds(g, { kind: 'kit', notes: scope.notes || [] });
  if (scope.kind === 'one') return scope.i >= 0 && scope.i < g.n && !g.dead[scope.i] ? [scope.i] : [];
  return cardScopeIds(g, { kind: 'all' });
}

// The cards of a scope, through the core's deck cache (120 s, cleared when a note changes).
// `onLine(text)`: the progress line for big decks.
export async function deckCards(ctx, scope, onLine = () => {}) {
  const hub = hubOf(ctx);
  if (scope.kind === 'miss') return mistakeCards(hub.st.miss, (p) => hub.indexOfPath(p));
  const ids = deckScopeIds(ctx.app, scope);
  const hit = hub.decks.get(ids);
  if (hit) return hit;
  const cards = await buildCards(ctx.app.graph, ids, (i) => hub.text(i), {
    cloze: hub.st.cloze,
    onProgress: (line) => line && onLine(line),
  });
  hub.decks.set(ids, cards);
  return cards;
}

// --- records ---------------------------------------------------------------------------------

const nowSeconds = () => Math.floor(Date.now() / 1000);

// A card ({key, front, back, p}) into the Mistakes deck.
export function rememberMistake(ctx, card) {
  const hub = hubOf(ctx);
  hub.st.miss = addMistake(hub.st.miss, { k: card.key, f: card.front, b: card.back, p: card.p || '', t: nowSeconds() });
  hub.store.save(['miss']);
}

export function forgetMistake(ctx, key) {
  updateMistakes(ctx, { drop: [key] });
}

// Several cards in and out of the Mistakes deck with one save.
export function updateMistakes(ctx, {add = [], drop = []} = {}) {
  const hub = hubOf(ctx);
  const t = nowSeconds();
  for (const k of drop) hub.st.miss = removeMistake(hub.st.miss, k);
  for (const c of add) hub.st.miss = addMistake(hub.st.miss, { k: c.key, f: c.front, b: c.back, p: c.p || '', t });
  hub.store.save(['miss']);
}

// A learned card: scheduled as Good (which also takes it out of the Mistakes deck).
export function scheduleGood(ctx, card) {
  const hub = hubOf(ctx);
  gradeCard(
      hub.st, { key: card.key, front: card.front, back: card.back, p: card.p || '' }, GOOD, hub.today(), nowSeconds());
  hub.store.save(['srs', 'miss']);
}

// Records an activity (ACTS.*) with its points, achievements and notifications.
export function logActivity(ctx, act, keys) {
  return hubOf(ctx).log(act, keys);
}

// Replaces the quiz record of each note by path ({path: [points, possible]}); rebuilds mastery.
// Returns the note indexes at 80 % or more.
export function recordQuizByPath(ctx, byPath) {
  const hub = hubOf(ctx);
  const byNote = new Map();
  for (const [path, [r, t]] of Object.entries(byPath)) {
    const i = hub.indexOfPath(path);
    if (i >= 0 && t > 0) byNote.set(i, { r, t });
  }
  const strong = recordResults(hub.st.quiz, ctx.app.graph, byNote, Date.now() / 1000);
  hub.store.save(['quiz']);
  hub.refreshMastery();
  return strong;
}

// --- questions for exams ---------------------------------------------------------------------

// The material of one unit note with Test me's "Note + linked notes" scope.
export async function unitMaterial(ctx, i) {
  const hub = hubOf(ctx);
  const g = ctx.app.graph;
  return qzCollect(g, qzScope(g, i, 'linked'), i, (j) => hub.text(j));
}

const EXAM_KIND = {
  own: 'choice',
  mcDef: 'choice',
  mcTerm: 'choice',
  ctx: 'choice',
  typed: 'typed',
  cloze: 'typed',
  tf: 'tf'
};
const BANK_ASK = 200;

// A unit's exam questions from Test me's builder (no free response): multiple choice, typed and
// fill-in, true or false. Each {kind, text (plain), parts (for display), options, correct,
// answer, why, src (note path)}. `pool`: the distractor pool of every unit of the exam.
export function examQuestions(g, col, pool, rand = Math.random) {
  const out = [];
  for (const q of buildQuiz({...col, pool }, BANK_ASK, rand, { frq: false })) {
    const kind = EXAM_KIND[q.group];
    if (!kind) continue;
    const detail = typeof q.detail === 'string' ? (q.detail ? [q.detail] : []) : q.detail || [];
    const shown = detail.length ? [...q.prompt, ' ', ...detail] : [...q.prompt];
    out.push({
      kind,
      text: plain(shown),
      parts: shown,
      options: q.options,
      correct: q.correct,
      answer: q.options ? q.options[q.correct] : q.answer,
      why: q.why || '',
      src: q.src >= 0 && g.nodes[q.src] ? g.nodes[q.src].p : '',
      term: q.term,
    });
  }
  return out;
}

// A typed exam answer: the plain check, else the "I was right" comparison with the exam's pool.
export function typedRight(typed, answer, pool = []) {
  const t = String(typed ?? '').trim();
  if (!t) return false;
  return answerOk(t, answer) || closeMatch(t, answer, pool).ok === true;
}

// --- AP readiness ----------------------------------------------------------------------------

// Readiness of every exam course that has AP unit notes, `first` (a course kind) leading:
// [apReadiness]. Each unit note's cards come through the deck cache, built from that note alone.
export async function readinessOf(ctx, first = '') {
  const hub = hubOf(ctx);
  const g = ctx.app.graph;
  const byKind = apUnitNotes(allNotes(ctx.app));
  const kinds = Object.keys(byKind).sort((a, b) => (b === first) - (a === first) || a.localeCompare(b));
  const out = [];
  for (const kind of kinds) {
    const byUnit = new Map();
    for (const [unit, note] of byKind[kind]) {
      const q = Object.prototype.hasOwnProperty.call(hub.st.quiz, note.path) ? hub.st.quiz[note.path] : null;
      const cards = await deckCards(ctx, { kind: 'one', i: note.i });
      byUnit.set(
          unit,
          { note, quiz: q, cards: cardStanding(cards.filter((c) => c.src === note.i).map((c) => c.key), hub.st.srs) });
    }
    out.push(apReadiness(kind, byUnit));
  }
  return out;
}
