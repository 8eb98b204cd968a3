// Time of one step of the network layout (the force simulation) in Node, on a vault shaped like
// the viewer benchmark's: 12 classes plus a diary and ideas, about 1.6 links a note, placed as
// the page places them at the start. Reports milliseconds a step over the first steps (notes
// crowded near their anchors: the most pairs in range) and after 200 steps.
//   node bench/page/layout_step.mjs [sizes...]        default 2000 5000
import { Graph } from '../../engine/page/src/graph.js';
import { Simulation, regionAnchors, placeAround } from '../../engine/page/src/layout.js';
import { seededRandom } from '../../engine/page/src/hash.js';

const sizes = process.argv.slice(2).map(Number).filter(Boolean);
if (!sizes.length) sizes.push(2000, 5000);
const cfg = { repel: 1, strength: 1, cluster: 1, distance: 30, spread: 1 };

function vault(n) {
  const rand = seededRandom(1);
  const groups = Array.from({ length: 14 }, (_, k) => ({ name: k === 13 ? 'Ideas' : `G${k}`, color: '#88ccff' }));
  const nodes = Array.from({ length: n }, (_, k) => ({ n: `n${k}`, g: rand() < 0.08 ? 12 : rand() < 0.05 ? 13 : k % 12, l: 0, p: `n${k}`, m: 0, c: 0 }));
  const links = [];
  for (let i = 1; i < n; i++) {
    const k = 1 + Math.floor(rand() * 3);
    for (let j = 0; j < k; j++) links.push([i, rand() < 0.75 ? Math.max(0, i - 1 - Math.floor(rand() * 40)) : Math.floor(rand() * i)]);
  }
  const g = new Graph({ nodes, links, groups });
  const a = regionAnchors(g.groups, g.liveCount, 1);
  for (let i = 0; i < g.n; i++) placeAround(g.pos, i, a[g.grp[i] * 3], a[g.grp[i] * 3 + 1], a[g.grp[i] * 3 + 2], rand);
  const sim = new Simulation(g);
  sim.setAnchors(a);
  return sim;
}

const time = (sim, steps) => {
  const t = performance.now();
  for (let k = 0; k < steps; k++) sim.step(cfg);
  return (performance.now() - t) / steps;
};

for (const n of sizes) {
  const sim = vault(n);
  const early = time(sim, 20);
  time(sim, 180);
  const later = time(sim, 20);
  console.log(`${String(n).padStart(5)} notes: ${early.toFixed(1)} ms a step in the first 20 steps, ${later.toFixed(1)} ms after 200`);
}
