import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Graph } from '../../engine/page/src/graph.js';
import { regionAnchors, Simulation, shapeTargets, shapeOrder, placeAround, SHAPES, ALPHA_MIN, DAMPING } from '../../engine/page/src/layout.js';
import { seededRandom } from '../../engine/page/src/hash.js';
import { SimHost, SimRunner } from '../../engine/page/src/sim_host.js';
import { RepelKernel } from '../../engine/page/src/render/repel_kernel.js';

const cfg = { repel: 1, strength: 1, cluster: 1, distance: 30, spread: 1 };
// Repulsion with the SIMD kernel (as in the page) and in script (where WebAssembly is missing).
const KERNELS = [['SIMD', undefined], ['script', null]];

function graphOf(n, groupsOf = () => 0, links = [], groups = [{ name: 'A', color: '#fff' }, { name: 'B', color: '#fff' }, { name: 'Ideas', color: '#fff' }]) {
  return new Graph({
    nodes: Array.from({ length: n }, (_, k) => ({ n: `n${k}`, g: groupsOf(k), l: k % 8, p: `n${k}`, m: 0, c: 0 })),
    links, groups,
  });
}

// Places the graph's notes at random (seeded) within a cube `spread` wide.
function scatter(g, seed, spread) {
  const rand = seededRandom(seed);
  for (let i = 0; i < g.n * 3; i++) g.pos[i] = (rand() - 0.5) * spread;
  return g;
}

test('region anchors sit on a Fibonacci sphere with Ideas at the centre', () => {
  const groups = ['A', 'Ideas', 'B', 'C', 'D'].map((name) => ({ name, color: '#fff' }));
  const N = 400;
  const a = regionAnchors(groups, N, 1.5);
  const S = (70 + 10 * Math.sqrt(N)) * 1.5;
  assert.deepEqual([a[3], a[4], a[5]], [0, 0, 0]);
  const others = [0, 2, 3, 4];
  const ys = others.map((gi) => a[gi * 3 + 1] / (0.8 * S));
  // y runs from the top to the bottom in equal steps: 1 - 2(k + 0.5)/m.
  ys.forEach((y, k) => assert.ok(Math.abs(y - (1 - (2 * (k + 0.5)) / 4)) < 1e-5));
  for (const gi of others) {
    const x = a[gi * 3] / S, y = a[gi * 3 + 1] / (0.8 * S), z = a[gi * 3 + 2] / S;
    assert.ok(Math.abs(x * x + y * y + z * z - 1) < 1e-4, 'on the unit sphere before scaling');
  }
  // Few notes still get the radius of 20.
  const small = regionAnchors(groups, 3, 1);
  const big = regionAnchors(groups, 20, 1);
  assert.deepEqual([...small], [...big]);
});

test('new notes start near their anchor, on a shell of 6 to 16', () => {
  const pos = new Float32Array(3 * 200);
  const rand = seededRandom(1);
  for (let i = 0; i < 200; i++) {
    placeAround(pos, i, 1000, -500, 200, rand);
    const d = Math.hypot(pos[i * 3] - 150, pos[i * 3 + 1] + 75, pos[i * 3 + 2] - 30);
    assert.ok(d >= 5.99 && d <= 16.01, `radius ${d}`);
  }
});

// Reference repulsion at temperature 0.5: every pair closer than 200, no grid, leaving out
// the notes `skip` names.
function everyPair(pos0, n, skip = () => false) {
  const vel = new Float64Array(n * 3);
  for (let i = 0; i < n; i++) for (let j = i + 1; j < n; j++) {
    if (skip(i) || skip(j)) continue;
    const dx = pos0[i * 3] - pos0[j * 3], dy = pos0[i * 3 + 1] - pos0[j * 3 + 1], dz = pos0[i * 3 + 2] - pos0[j * 3 + 2];
    const raw = dx * dx + dy * dy + dz * dz;
    if (raw >= 40000) continue;
    const d2 = raw + 1;
    const f = (340 * 0.5) / (d2 * Math.sqrt(d2));
    vel[i * 3] += dx * f; vel[i * 3 + 1] += dy * f; vel[i * 3 + 2] += dz * f;
    vel[j * 3] -= dx * f; vel[j * 3 + 1] -= dy * f; vel[j * 3 + 2] -= dz * f;
  }
  return vel;
}

test('repulsion through the grid matches every pair closer than 200, with SIMD and in script', () => {
  for (const [how, kernel] of KERNELS) {
    const n = 300;
    const g = graphOf(n);
    scatter(g, 9, 900);
    g.dead[17] = 1;
    const pos0 = Float32Array.from(g.pos);
    const sim = new Simulation(g, kernel);
    assert.equal(!!sim.kernel, how === 'SIMD');
    sim.setAnchors(new Float32Array(9));
    sim.alpha = 0.5;
    sim.step({ ...cfg, cluster: 0 });
    const vel = everyPair(pos0, n, (i) => i === 17);
    for (let k = 0; k < n * 3; k++) {
      const want = vel[k] * DAMPING;
      assert.ok(Math.abs(g.vel[k] - want) < 1e-4 + Math.abs(want) * 1e-4, `${how}: component ${k}: ${g.vel[k]} vs ${want}`);
    }
    assert.deepEqual([g.pos[51], g.pos[52], g.pos[53]], [pos0[51], pos0[52], pos0[53]], 'a dead note never moves');
  }
});

test('the simulation settles links near their rest length and cools down', () => {
  const run = (sameGroup) => {
    const g = graphOf(2, (k) => (sameGroup ? 0 : k), [[0, 1]]);
    g.pos.set([0, 0, 0, 150, 0, 0]);
    const sim = new Simulation(g);
    sim.setAnchors(new Float32Array(9));
    let steps = 0;
    while (sim.running) {
      sim.step({ ...cfg, cluster: 0 });
      steps++;
    }
    assert.ok(sim.alpha <= ALPHA_MIN);
    assert.ok(steps > 400 && steps < 600, `${steps} steps at 0.988 per step`);
    return Math.hypot(g.pos[3] - g.pos[0], g.pos[4] - g.pos[1], g.pos[5] - g.pos[2]);
  };
  const inside = run(true);
  const across = run(false);
  assert.ok(inside > 25 && inside < 60, `within a group: ${inside}`);
  assert.ok(across > inside * 1.5, `between groups the rest length is 2.2 times longer: ${across}`);
});

test('the less-linked end of a link moves more', () => {
  // Note 0 has three links, note 1 only this one: 1 takes three quarters of the correction.
  const g = graphOf(4, () => 0, [[0, 1], [0, 2], [0, 3]]);
  g.pos.set([0, 0, 0, 100, 0, 0, 0, 0, 300, 0, 0, -300]);
  const sim = new Simulation(g);
  sim.setAnchors(new Float32Array(9));
  sim.step({ ...cfg, cluster: 0, repel: 0 });
  // Links 0-2 and 0-3 pull 0 along z only, so x holds the 0-1 spring alone.
  assert.ok(g.vel[0] > 0 && g.vel[3] < 0, 'the stretched link pulls both ends together');
  assert.ok(Math.abs(g.vel[3] / g.vel[0] + 3) < 1e-4, `share ratio ${g.vel[3] / g.vel[0]}`);
});

test('a note whose position breaks is placed again', () => {
  const g = graphOf(2);
  g.pos.set([NaN, 0, 0, 10, 0, 0]);
  const sim = new Simulation(g);
  sim.setAnchors(new Float32Array(9));
  sim.step(cfg);
  assert.ok([0, 1, 2, 3, 4, 5].every((k) => Number.isFinite(g.pos[k])));
});

test('every shape gives each live note a finite, distinct target', () => {
  const n = 240;
  const g = graphOf(n, (k) => k % 3, Array.from({ length: n - 1 }, (_, k) => [k, k + 1]));
  g.dead[5] = 1;
  const R = 60 + 9 * Math.sqrt(n - 1);
  for (const s of SHAPES.slice(1)) {
    g.tgt.fill(1e9);
    const labels = shapeTargets(g, s.key);
    const seen = new Set();
    for (let i = 0; i < n; i++) {
      const t = [g.tgt[i * 3], g.tgt[i * 3 + 1], g.tgt[i * 3 + 2]];
      if (i === 5) {
        assert.equal(t[0], 1e9, `${s.key}: a dead note gets no target`);
        continue;
      }
      assert.ok(t.every(Number.isFinite), `${s.key}: finite`);
      assert.ok(Math.hypot(...t) < 4 * R, `${s.key}: within reach`);
      seen.add(t.map((v) => v.toFixed(2)).join(','));
    }
    assert.equal(seen.size, n - 1, `${s.key}: no two notes share a target`);
    if (s.key === 'sphere') {
      for (let i = 0; i < n; i++) if (i !== 5) assert.ok(Math.abs(Math.hypot(g.tgt[i * 3], g.tgt[i * 3 + 1], g.tgt[i * 3 + 2]) - R) < 1e-3);
    }
    if (s.key === 'helix') {
      for (let i = 0; i < n; i++) if (i !== 5) assert.ok(Math.abs(Math.hypot(g.tgt[i * 3], g.tgt[i * 3 + 2]) - 0.55 * R) < 1e-3);
    }
    if (s.key === 'layers') {
      assert.equal(labels.length, 8);
      assert.ok(labels.every((l) => l.text === l.text.toUpperCase()));
      const gap = 120 + 4 * Math.sqrt(n - 1);
      assert.ok(Math.abs(labels[1].x - labels[0].x - gap) < 1e-6);
    }
  }
});

test('shape order is by group, then most links first', () => {
  const g = graphOf(6, (k) => (k < 3 ? 1 : 0), [[0, 1], [0, 2], [4, 5]]);
  assert.deepEqual(shapeOrder(g), [4, 5, 3, 0, 1, 2]);
});

test('the SIMD repulsion of a note and a run of others matches the plain sums: odd and even runs, pairs out of range, sums added on', () => {
  const k = RepelKernel.create(64);
  assert.ok(k, 'WebAssembly SIMD is there in Node');
  const rand = seededRandom(3);
  // [lo, end, what it covers]
  const cases = [[0, 0, 'an empty run'], [5, 6, 'one pair, in the single lane'], [2, 10, 'whole pairs'], [3, 40, 'pairs and one left over'], [0, 64, 'the whole array']];
  for (const [lo, end, name] of cases) {
    for (let j = 0; j < 64; j++) {
      // About a third out of range (200 from the note at the origin).
      k.px[j] = (rand() - 0.5) * 500;
      k.py[j] = (rand() - 0.5) * 500;
      k.pz[j] = (rand() - 0.5) * 300;
      k.qx[j] = k.qy[j] = k.qz[j] = rand();
    }
    const q0 = [Float64Array.from(k.qx), Float64Array.from(k.qy), Float64Array.from(k.qz)];
    k.out.set([1, 2, 3]);
    const [xi, yi, zi, rep] = [3, -4, 5, 170];
    k.run(xi, yi, zi, rep, 40000, k.px.byteOffset, k.py.byteOffset, k.pz.byteOffset, k.qx.byteOffset, k.qy.byteOffset, k.qz.byteOffset, lo, end, 0);
    const sum = [1, 2, 3];
    let inRange = 0;
    for (let j = 0; j < 64; j++) {
      const d = [xi - k.px[j], yi - k.py[j], zi - k.pz[j]];
      const raw = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      const f = j >= lo && j < end && raw < 40000 ? rep / ((raw + 1) * Math.sqrt(raw + 1)) : 0;
      if (f) inRange++;
      [k.qx, k.qy, k.qz].forEach((q, c) => {
        const want = q0[c][j] - d[c] * f;
        assert.ok(Math.abs(q[j] - want) < 1e-12, `${name}: push on ${j} (${c}): ${q[j]} vs ${want}`);
        sum[c] += d[c] * f;
      });
    }
    for (let c = 0; c < 3; c++) assert.ok(Math.abs(k.out[c] - sum[c]) < 1e-9, `${name}: sum ${c}: ${k.out[c]} vs ${sum[c]}`);
    if (end - lo > 20) assert.ok(inRange > 5 && inRange < end - lo, `${name}: ${inRange} in range`);
  }
});

test('big vaults share the repulsion pairs out over steps with the same total push, with SIMD and in script', () => {
  for (const [how, kernel] of KERNELS) {
    const n = 2500;
    const g = graphOf(n);
    scatter(g, 4, 1200);
    const pos0 = Float32Array.from(g.pos);
    const sim = new Simulation(g, kernel);
    const share = sim.pairShare(n);
    assert.equal(share, 3);
    assert.equal(sim.pairShare(1200), 1);
    sim.setAnchors(new Float32Array(9));
    // Over `share` steps at a fixed temperature every pair is taken exactly once.
    const total = new Float64Array(n * 3);
    for (let s = 0; s < share; s++) {
      g.pos.set(pos0);
      g.vel.fill(0);
      sim.alpha = 0.5;
      sim.step({ ...cfg, cluster: 0 });
      for (let k = 0; k < n * 3; k++) total[k] += g.vel[k] / DAMPING / share;
    }
    const want = everyPair(pos0, n);
    let worst = 0;
    for (let k = 0; k < n * 3; k++) worst = Math.max(worst, Math.abs(total[k] - want[k]) - 1e-3 * Math.abs(want[k]));
    assert.ok(worst < 1e-3, `${how}: largest difference ${worst}`);
  }
});

// A worker stand-in that runs the worker's own code when told to deliver.
function fakeWorker() {
  const runner = new SimRunner();
  const w = {
    sent: [],
    postMessage(msg) { this.sent.push(msg); },
    deliver() {
      const msg = this.sent.shift();
      if (msg) this.onmessage({ data: runner.handle(msg) });
    },
    terminate() { this.terminated = true; },
  };
  return w;
}

function linkedGraph(n) {
  const links = [];
  for (let i = 1; i < n; i++) links.push([i, (i * 7) % i], [i, Math.floor(i / 2)]);
  return scatter(graphOf(n, (k) => k % 3, links), 21, 300);
}

// A layout of n notes stepped through a worker stand-in.
function hosted(n) {
  const g = linkedGraph(n);
  const sim = new Simulation(g);
  sim.setAnchors(new Float32Array(9));
  const worker = fakeWorker();
  return { g, sim, worker, host: new SimHost(sim, worker) };
}

test('a layout stepped in the worker takes the same path as one stepped here, a frame behind', () => {
  const here = linkedGraph(60);
  const there = linkedGraph(60);
  const anchors = Float32Array.of(100, 0, 0, -100, 20, 0, 0, 0, 0);
  const a = new Simulation(here);
  const b = new Simulation(there);
  a.setAnchors(anchors);
  b.setAnchors(anchors);
  const worker = fakeWorker();
  const host = new SimHost(b, worker);
  const steps = 25;
  for (let k = 0; k < steps; k++) a.step(cfg);
  // Each frame takes the step that came back and asks for the next.
  for (let k = 0; k <= steps; k++) {
    assert.equal(host.step(cfg), true);
    if (k < steps) worker.deliver();
  }
  assert.equal(host.taken, steps);
  assert.deepEqual(Array.from(there.pos.subarray(0, 180)), Array.from(here.pos.subarray(0, 180)));
  assert.deepEqual(Array.from(there.vel.subarray(0, 180)), Array.from(here.vel.subarray(0, 180)));
  assert.equal(b.alpha, a.alpha);
  assert.equal(worker.sent.filter((m) => m.graph).length, 0, 'the graph went once, with the first step');
});

test('a step asked for before the layout changed here is dropped, and the change goes to the worker', () => {
  const { g, sim, worker, host } = hosted(40);
  host.step(cfg);
  assert.ok(worker.sent[0].graph, 'the first ask carries the graph');
  // A note arrives and is placed while that step is out.
  g.addNode({ n: 'new', g: 1, l: 0, p: 'new', m: 0, c: 0 });
  g.addEdge(40, 3);
  g.pos.set([7, 8, 9], 40 * 3);
  sim.touch();
  worker.deliver();
  host.step(cfg);
  assert.equal(host.dropped, 1);
  assert.equal(host.taken, 0);
  assert.deepEqual(Array.from(g.pos.subarray(120, 123)), [7, 8, 9], 'the placed note stays where it was put');
  const ask = worker.sent[0];
  assert.equal(ask.graph.n, 41, 'the new note and link go with the next ask');
  assert.equal(ask.graph.ecount, g.ecount);
  // A reheat here also outdates a step in flight; a sync step here does too.
  worker.deliver();
  host.step(cfg);
  assert.equal(host.taken, 1);
  sim.alpha = 0.1;
  sim.reheat(0.5);
  worker.deliver();
  host.step(cfg);
  assert.equal(host.dropped, 2);
  assert.equal(sim.alpha, 0.5);
  const before = Float32Array.from(g.pos.subarray(0, 123));
  sim.step(cfg);
  const mine = Float32Array.from(g.pos.subarray(0, 123));
  assert.notDeepEqual(Array.from(mine), Array.from(before), 'the step here moved the notes');
  worker.deliver();
  host.step(cfg);
  assert.equal(host.dropped, 3);
  assert.deepEqual(Array.from(g.pos.subarray(0, 123)), Array.from(mine), 'and the one from the worker did not undo it');
});

test('when the worker fails the page steps the layout itself', () => {
  const { g, sim, worker, host } = hosted(30);
  assert.equal(host.step(cfg), true);
  worker.onerror(new Event('error'));
  assert.equal(worker.terminated, true);
  assert.equal(host.step(cfg), false);
  // A worker that throws while being handed a step fails the same way.
  const bad = { postMessage() { throw new Error('cannot clone'); }, terminate() {} };
  const host2 = new SimHost(new Simulation(linkedGraph(10)), bad);
  host2.step(cfg);
  assert.equal(host2.step(cfg), false);
});

test('the layout stops asking once it has cooled', () => {
  const { g, sim, worker, host } = hosted(20);
  sim.alpha = 0.00401;
  host.step(cfg);
  worker.deliver();
  host.step(cfg);
  assert.equal(sim.running, false);
  assert.equal(worker.sent.length, 0, 'nothing more is asked for');
});
