// The suggested study order of a unit or a class, and the `order` settings key that keeps the
// steps ticked off per unit or hub. Pure functions over the page's graph.
import {isLive, isKitNote, isDiary, isAssignment, isQuiz, isHub, unitOfName} from './notes.js';

export const ALL_DONE = 'You\'ve done every step.';
const CONCEPTS = 4;
const PAGES = 10;
const ASSIGNMENTS = 5;
const PATH_MAX = 1024;
const DONE_MAX = 400;

const natural = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
const byName = (g) => (a, b) => natural.compare(g.nodes[a].n, g.nodes[b].n) || a - b;

// Steps [{i, label}] for note i: a class hub lists its units; any other note its big ideas,
// itself, class pages, assignments and quiz notes.
export function studyOrder(g, i) {
  if (!isLive(g, i)) return [];
  if (isHub(g, i)) {
    const units = [];
    for (let j = 0; j < g.n; j++)
      if (isLive(g, j) && g.grp[j] === g.grp[i] && g.layerName(j) === 'Units' && !isQuiz(g, j))
        units.push({ i: j, unit: unitOfName(g.nodes[j].n) });
    units.sort((a, b) => (a.unit ?? Infinity) - (b.unit ?? Infinity) || byName(g)(a.i, b.i));
    return units.map((u) => ({ i: u.i, label: u.unit === null ? 'Study guide' : `Unit ${u.unit}` }));
  }
  const near = [...new Set(g.adj[i])].filter((j) => isLive(g, j) && j !== i && !isKitNote(g, j) && !isDiary(g, j));
  const quizzes = near.filter((j) => isQuiz(g, j)).sort(byName(g));
  const rest = near.filter((j) => !isQuiz(g, j));
  const concepts = rest.filter((j) => g.layerName(j) === 'Concepts')
                       .sort((a, b) => g.deg[b] - g.deg[a] || byName(g)(a, b))
                       .slice(0, CONCEPTS);
  const pages = rest.filter((j) => g.layerName(j) === 'Canvas' && !isAssignment(g, j)).sort(byName(g)).slice(0, PAGES);
  const assignments = rest.filter((j) => isAssignment(g, j)).sort(byName(g)).slice(0, ASSIGNMENTS);
  return [
    ...concepts.map((j) => ({ i: j, label: 'Big idea' })),
    { i, label: 'The main note' },
    ...pages.map((j) => ({ i: j, label: 'Class page' })),
    ...assignments.map((j) => ({ i: j, label: 'Assignment' })),
    ...quizzes.map((j) => ({ i: j, label: 'Test yourself' })),
  ];
}

const put = (o, k, v) =>
    Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true });

// `order` from settings, cleaned: unit or hub path -> paths done.
export function cleanOrder(v) {
  const out = {};
  if (!v || typeof v !== 'object' || Array.isArray(v)) return out;
  for (const [k, list] of Object.entries(v)) {
    if (k.length > PATH_MAX || !Array.isArray(list)) continue;
    const done =
        [...new Set(list.filter((p) => typeof p === 'string' && p && p.length <= PATH_MAX))].slice(0, DONE_MAX);
    put(out, k, done);
  }
  return out;
}

export function isDone(order, key, path) {
  return Object.prototype.hasOwnProperty.call(order, key) && order[key].includes(path);
}

// Ticks a step on or off; answers whether it is done now.
export function toggleStep(order, key, path) {
  const list = Object.prototype.hasOwnProperty.call(order, key) ? order[key].slice() : [];
  const at = list.indexOf(path);
  if (at >= 0) list.splice(at, 1);
  else list.push(path);
  if (list.length) put(order, key, list.slice(-DONE_MAX));
  else delete order[key];
  return at < 0;
}

// The first step not done, or null when every step is.
export function nextStep(g, steps, order, key) {
  return steps.find((s) => !isDone(order, key, g.nodes[s.i].p)) ?? null;
}
