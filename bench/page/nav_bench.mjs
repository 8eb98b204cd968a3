// The path finder and the command palette's matching on a generated vault graph, in Node.
// Reports the path finder's time between random pairs (median, 95th percentile, worst) and the
// palette's time a keystroke while typing queries letter by letter (index built once).
//   node bench/page/nav_bench.mjs [notes]         default 50000
import { Graph } from '../../engine/page/src/graph.js';
import { seededRandom } from '../../engine/page/src/hash.js';
import { findPath } from '../../engine/page/src/nav/path.js';
import { NoteIndex, paletteResults } from '../../engine/page/src/nav/palette.js';

const n = Number(process.argv[2]) || 50000;
const rand = seededRandom(3);
const WORDS = ['cell', 'biology', 'unit', 'war', 'revolution', 'photosynthesis', 'respiration', 'algebra', 'quiz', 'chapter',
  'energy', 'market', 'empire', 'trade', 'essay', 'lab', 'notes', 'review', 'mitosis', 'vocab', 'reading', 'week', 'daily'];
const pick = (a) => a[Math.floor(rand() * a.length)];
const groups = Array.from({ length: 14 }, (_, k) => ({ name: `Class ${k}`, color: '#88ccff' }));
const nodes = Array.from({ length: n }, (_, k) => ({
  n: `${pick(WORDS)} ${pick(WORDS)}${rand() < 0.5 ? ` ${pick(WORDS)}` : ''} ${k}`, g: k % 14, l: 0, p: `n${k}`, m: 0, c: 0,
}));
const links = [];
for (let i = 1; i < n; i++) {
  const k = 1 + Math.floor(rand() * 3);
  for (let j = 0; j < k; j++) links.push([i, rand() < 0.75 ? Math.max(0, i - 1 - Math.floor(rand() * 40)) : Math.floor(rand() * i)]);
}
const g = new Graph({ nodes, links, groups });

// Wall time and this thread's CPU time: on a shared, busy machine the second shows the work
// itself, the first what a student would wait on this machine now.
const cpu = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};
const timed = (fn, wall, used) => {
  const t = performance.now(), c = cpu();
  const r = fn();
  wall.push(performance.now() - t);
  used.push(cpu() - c);
  return r;
};
const stats = (ms) => {
  ms.sort((a, b) => a - b);
  const at = (q) => ms[Math.min(ms.length - 1, Math.floor(q * ms.length))];
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms, worst ${ms[ms.length - 1].toFixed(2)} ms`;
};

// Path finder: random pairs, every note visible (the whole graph may be searched).
const hidden = new Set([3]);
const visible = (i) => !g.dead[i] && !hidden.has(g.grp[i]);
const pathMs = [], pathCpu = [];
let found = 0, longest = 0;
for (let k = 0; k < 200; k++) {
  const a = Math.floor(rand() * n), b = Math.floor(rand() * n);
  const chain = timed(() => findPath(g.adj, a, b, visible), pathMs, pathCpu);
  if (chain) {
    found++;
    longest = Math.max(longest, chain.length - 1);
  }
}
console.log(`${n} notes, ${g.ecount} links`);
console.log(`path finder (200 pairs, one group hidden; ${found} found, longest ${longest} links)\n  wall ${stats(pathMs)}\n  cpu  ${stats(pathCpu)}`);

// Palette: the index once, then each query typed letter by letter.
let t = performance.now();
const index = new NoteIndex(g.nodes.map((r, i) => ({ name: r.n, links: g.deg[i] })));
console.log(`palette index: ${(performance.now() - t).toFixed(1)} ms once`);
const actions = WORDS.map((w) => ({ id: w, label: `Open ${w}`, keywords: `${w} tool` }));
const queries = ['photosynthesis', 'cell bio', 'rev', 'mitosis 12', 'war empire', 'xq', 'unit 4', 'ee', 'chapter review 9'];
const keyMs = [], keyCpu = [];
for (let round = 0; round < 3; round++)
  for (const q of queries)
    for (let k = 1; k <= q.length; k++) {
      timed(() => paletteResults(q.slice(0, k), { index, actions }), keyMs, keyCpu);
    }
console.log(`palette a keystroke (${keyMs.length} keystrokes)\n  wall ${stats(keyMs)}\n  cpu  ${stats(keyCpu)}`);
// The slowest case: a first letter with no earlier query to narrow from.
const firstMs = [], firstCpu = [];
for (const c of 'aeioustrx') {
  index.last = null;
  timed(() => paletteResults(c, { index, actions }), firstMs, firstCpu);
}
console.log(`palette first letter, nothing to narrow from\n  wall ${stats(firstMs)}\n  cpu  ${stats(firstCpu)}`);
