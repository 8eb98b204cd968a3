// Where notes go: region anchors, first positions, the force simulation of the network shape
// and the fixed targets of the other six shapes.
import {hash1, hash2} from './hash.js';
import {RepelKernel} from './render/repel_kernel.js';

export const SHAPES = [
  {key: 'network', name: 'Network', yaw: 0.6, pitch: 0.22},
  {key: 'cortex', name: 'Brain', yaw: 1.0, pitch: 0.3},
  {key: 'sphere', name: 'Sphere', yaw: 0.4, pitch: 0.3},
  {key: 'galaxy', name: 'Galaxy', yaw: 0.3, pitch: 0.95},
  {key: 'helix', name: 'DNA helix', yaw: 0.5, pitch: 0.06},
  {key: 'rings', name: 'Orbits', yaw: 0.4, pitch: 0.55},
  {key: 'layers', name: 'Layers', yaw: -0.38, pitch: 0.26},
];

export const REPULSION = 340;
export const SPRING = 0.35;
export const ANCHOR_PULL = 0.0055;
export const SPEED_LIMIT = 24;
export const DAMPING = 0.72;
export const ALPHA_DECAY = 0.988;
export const ALPHA_MIN = 0.004;
const REPEL_RANGE2 = 40000;
const CELL = 200;
const GOLDEN = 2.39996;

// Anchors per group index (x, y, z); "Ideas" sits at the centre.
export function regionAnchors(groups, liveNotes, spread = 1) {
  const S = (70 + 10 * Math.sqrt(Math.max(liveNotes, 20))) * spread;
  const others = groups.filter((g) => g.name !== 'Ideas').length;
  const out = new Float32Array(Math.max(1, groups.length) * 3);
  let k = 0;
  groups.forEach((g, gi) => {
    if (g.name === 'Ideas') return;
    const y = 1 - (2 * (k + 0.5)) / others;
    const r = Math.sqrt(Math.max(0, 1 - y * y));
    const th = GOLDEN * k;
    out[gi * 3] = Math.cos(th) * r * S;
    out[gi * 3 + 1] = 0.8 * y * S;
    out[gi * 3 + 2] = Math.sin(th) * r * S;
    k++;
  });
  return out;
}

// 15 % of the way to the centre point plus a random point on a shell of radius 6 to 16.
export function placeAround(pos, i, cx, cy, cz, rand = Math.random, share = 0.15) {
  const u = rand() * 2 - 1;
  const th = rand() * Math.PI * 2;
  const rr = 6 + rand() * 10;
  const s = Math.sqrt(1 - u * u);
  pos[i * 3] = cx * share + Math.cos(th) * s * rr;
  pos[i * 3 + 1] = cy * share + u * rr;
  pos[i * 3 + 2] = cz * share + Math.sin(th) * s * rr;
}

export class Simulation {
  // `kernel`: a RepelKernel for the repulsion (null: in script).
  constructor(graph, kernel = RepelKernel.create(graph.cap)) {
    this.g = graph;
    this.kernel = kernel;
    this.alpha = 1;
    this.anchors = new Float32Array(3);
    this.table = 4096;
    // Live notes bucketed by the hash of their grid cell: bucket h holds sorted[start[h]] up to
    // sorted[start[h + 1]], in note order, with their positions packed alongside (px, py, pz)
    // and what they are pushed by as the later note of a pair gathered there (qx, qy, qz).
    this.start = new Int32Array(this.table + 1);
    this.fill = new Int32Array(this.table);
    this.sorted = new Int32Array(graph.cap);
    this.bucketOf = new Int32Array(graph.cap);
    // With a kernel they live in its memory.
    for (const k of ['px', 'py', 'pz', 'qx', 'qy', 'qz']) this[k] = kernel ? kernel[k] : new Float64Array(graph.cap);
    this.cells = new Int32Array(graph.cap * 3);
    this.buckets = new Int32Array(27);
    this.turn = 0;
    // Bumped by every change made here or told of by touch(): a step worked out elsewhere from
    // an older state is dropped. `shape` counts changes to the notes and links themselves.
    this.version = 0;
    this.shape = 0;
  }

  setAnchors(anchors) {
    this.anchors = anchors;
    this.version++;
  }

  // Notes were placed, added, removed or linked outside the simulation.
  touch() {
    this.version++;
    this.shape++;
  }

  pairShare(live) {
    return live > 1200 ? Math.ceil(live / 1200) : 1;
  }

  reheat(min) {
    if (this.alpha < min) {
      this.alpha = min;
      this.version++;
    }
  }

  get running() {
    return this.alpha > ALPHA_MIN;
  }

  // Adds to g.vel the push of every pair of live notes closer than the repulsion range, each
  // pair taken once from its lower note; only notes i with i % share === turn take theirs.
  // Through a grid: a note's pairs are among the notes of the 27 cells around its own. The
  // buckets are packed in note order, so a note's later partners in a bucket are one run.
  repel(g, rep, share, turn) {
    const n = g.n;
    const pos = g.pos;
    const vel = g.vel;
    const mask = this.table - 1;
    const hash = (x, y, z) => ((Math.imul(x, 73856093) ^ Math.imul(y, 19349663) ^ Math.imul(z, 83492791)) & mask);
    const { start, sorted, bucketOf, px, py, pz, qx, qy, qz, cells, buckets, kernel } = this;
    // The arrays' addresses in the kernel's memory.
    const [ax, ay, az, bx, by, bz] = kernel ? [px, py, pz, qx, qy, qz].map((a) => a.byteOffset) : [];
    start.fill(0);
    for (let i = 0; i < n; i++) {
      if (g.dead[i]) continue;
      const cx = Math.floor(pos[i * 3] / CELL);
      const cy = Math.floor(pos[i * 3 + 1] / CELL);
      const cz = Math.floor(pos[i * 3 + 2] / CELL);
      cells[i * 3] = cx;
      cells[i * 3 + 1] = cy;
      cells[i * 3 + 2] = cz;
      const h = hash(cx, cy, cz);
      bucketOf[i] = h;
      start[h + 1]++;
    }
    for (let h = 0; h < this.table; h++) start[h + 1] += start[h];
    const fill = this.fill;
    fill.set(start.subarray(0, this.table));
    for (let i = 0; i < n; i++) {
      if (g.dead[i]) continue;
      const k = fill[bucketOf[i]]++;
      sorted[k] = i;
      px[k] = pos[i * 3];
      py[k] = pos[i * 3 + 1];
      pz[k] = pos[i * 3 + 2];
      qx[k] = 0;
      qy[k] = 0;
      qz[k] = 0;
    }
    for (let i = 0; i < n; i++) {
      if (g.dead[i] || (share > 1 && i % share !== turn)) continue;
      const xi = pos[i * 3];
      const yi = pos[i * 3 + 1];
      const zi = pos[i * 3 + 2];
      let nb = 0;
      for (let dx = -1; dx <= 1; dx++)
        for (let dy = -1; dy <= 1; dy++)
          for (let dz = -1; dz <= 1; dz++) {
            const h = hash(cells[i * 3] + dx, cells[i * 3 + 1] + dy, cells[i * 3 + 2] + dz);
            let seen = false;
            for (let q = 0; q < nb; q++)
              if (buckets[q] === h) {
                seen = true;
                break;
              }
            if (!seen) buckets[nb++] = h;
          }
      let fx = 0, fy = 0, fz = 0;
      if (kernel) kernel.out.fill(0);
      for (let q = 0; q < nb; q++) {
        const h = buckets[q];
        // The first note after i in the bucket.
        let lo = start[h], hi = start[h + 1];
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (sorted[mid] <= i) lo = mid + 1;
          else hi = mid;
        }
        if (kernel) {
          if (lo < start[h + 1]) kernel.run(xi, yi, zi, rep, REPEL_RANGE2, ax, ay, az, bx, by, bz, lo, start[h + 1], 0);
          continue;
        }
        for (let k = lo, end = start[h + 1]; k < end; k++) {
          const ddx = xi - px[k];
          const ddy = yi - py[k];
          const ddz = zi - pz[k];
          const raw = ddx * ddx + ddy * ddy + ddz * ddz;
          if (raw >= REPEL_RANGE2) continue;
          const d2 = raw + 1;
          const f = rep / (d2 * Math.sqrt(d2));
          fx += ddx * f;
          fy += ddy * f;
          fz += ddz * f;
          qx[k] -= ddx * f;
          qy[k] -= ddy * f;
          qz[k] -= ddz * f;
        }
      }
      if (kernel) {
        fx = kernel.out[0];
        fy = kernel.out[1];
        fz = kernel.out[2];
      }
      vel[i * 3] += fx;
      vel[i * 3 + 1] += fy;
      vel[i * 3 + 2] += fz;
    }
    const live = start[this.table];
    for (let k = 0; k < live; k++) {
      const j = sorted[k];
      vel[j * 3] += qx[k];
      vel[j * 3 + 1] += qy[k];
      vel[j * 3 + 2] += qz[k];
    }
  }

  // One step of the network layout; cfg carries the user's multipliers.
  step(cfg) {
    const g = this.g;
    const n = g.n;
    const pos = g.pos;
    const vel = g.vel;
    const alpha = this.alpha;
    // Big vaults: each step takes the pairs of every share-th note (in turn) with the force
    // scaled up, so one step stays a few milliseconds while the expected push is unchanged.
    const share = this.pairShare(g.liveCount);
    const turn = this.turn++ % share;
    const rep = REPULSION * (cfg.repel ?? 1) * alpha * share;
    this.repel(g, rep, share, turn);
    const dist = cfg.distance ?? 30;
    const k = alpha * SPRING * (cfg.strength ?? 1);
    for (let e = 0; e < g.ecount; e++) {
      const a = g.ea[e];
      const b = g.eb[e];
      const dx = pos[b * 3] - pos[a * 3];
      const dy = pos[b * 3 + 1] - pos[a * 3 + 1];
      const dz = pos[b * 3 + 2] - pos[a * 3 + 2];
      const d = Math.sqrt(dx * dx + dy * dy + dz * dz) || 0.01;
      const rest = g.grp[a] === g.grp[b] ? dist : 2.2 * dist;
      const da = g.deg[a] || 1;
      const db = g.deg[b] || 1;
      const c = ((d - rest) / d) * k / Math.min(da, db);
      const sa = db / (da + db);
      const sb = da / (da + db);
      vel[a * 3] += dx * c * sa;
      vel[a * 3 + 1] += dy * c * sa;
      vel[a * 3 + 2] += dz * c * sa;
      vel[b * 3] -= dx * c * sb;
      vel[b * 3 + 1] -= dy * c * sb;
      vel[b * 3 + 2] -= dz * c * sb;
    }
    const pull = ANCHOR_PULL * (cfg.cluster ?? 1) * alpha;
    const an = this.anchors;
    for (let i = 0; i < n; i++) {
      if (g.dead[i]) continue;
      const gi = g.grp[i] * 3;
      const ax = an[gi] || 0;
      const ay = an[gi + 1] || 0;
      const az = an[gi + 2] || 0;
      let vx = (vel[i * 3] + (ax - pos[i * 3]) * pull) * DAMPING;
      let vy = (vel[i * 3 + 1] + (ay - pos[i * 3 + 1]) * pull) * DAMPING;
      let vz = (vel[i * 3 + 2] + (az - pos[i * 3 + 2]) * pull) * DAMPING;
      const sp = Math.sqrt(vx * vx + vy * vy + vz * vz);
      if (sp > SPEED_LIMIT) {
        const s = SPEED_LIMIT / sp;
        vx *= s;
        vy *= s;
        vz *= s;
      }
      vel[i * 3] = vx;
      vel[i * 3 + 1] = vy;
      vel[i * 3 + 2] = vz;
      pos[i * 3] += vx;
      pos[i * 3 + 1] += vy;
      pos[i * 3 + 2] += vz;
      if (!Number.isFinite(pos[i * 3]) || !Number.isFinite(pos[i * 3 + 1]) || !Number.isFinite(pos[i * 3 + 2])) {
        placeAround(pos, i, ax, ay, az);
        vel[i * 3] = vel[i * 3 + 1] = vel[i * 3 + 2] = 0;
      }
    }
    this.alpha *= ALPHA_DECAY;
    this.version++;
  }
}

// The live notes ordered by group, then by link count (most first).
export function shapeOrder(g) {
  const order = [];
  for (let i = 0; i < g.n; i++)
    if (!g.dead[i]) order.push(i);
  order.sort((a, b) => g.grp[a] - g.grp[b] || g.deg[b] - g.deg[a] || a - b);
  return order;
}

function fib(k, m) {
  const y = m <= 1 ? 0 : 1 - (2 * (k + 0.5)) / m;
  const r = Math.sqrt(Math.max(0, 1 - y * y));
  const th = GOLDEN * k;
  return [Math.cos(th) * r, y, Math.sin(th) * r];
}

// Fills g.tgt for a fixed shape; returns labels to draw in the scene (layer names), if any.
export function shapeTargets(g, shape) {
  const order = shapeOrder(g);
  const n = order.length;
  const R = 60 + 9 * Math.sqrt(n);
  const t = g.tgt;
  const set = (i, x, y, z) => {
    t[i * 3] = x;
    t[i * 3 + 1] = y;
    t[i * 3 + 2] = z;
  };
  const labels = [];
  const gname = (i) => g.groups[g.grp[i]]?.name;
  if (shape === 'sphere') {
    order.forEach((i, k) => {
      const [x, y, z] = fib(k, n);
      set(i, x * R, y * R, z * R);
    });
  } else if (shape === 'cortex') {
    const ideas = order.filter((i) => gname(i) === 'Ideas');
    const diary = order.filter((i) => gname(i) === 'Diary');
    const rest = order.filter((i) => gname(i) !== 'Ideas' && gname(i) !== 'Diary');
    const half = Math.ceil(rest.length / 2);
    rest.forEach((i, k) => {
      const left = k < half;
      const m = left ? half : rest.length - half;
      const [fx, fy, fz] = fib(left ? k : k - half, m);
      let x = fx * 0.62 * R;
      // The inner side is flattened by half.
      if ((left && fx > 0) || (!left && fx < 0)) x *= 0.5;
      if (!left) x = -x;
      let y = fy * 0.85 * R;
      if (fy < -0.35) y = (-0.35 + (fy + 0.35) * 0.55) * 0.85 * R;
      const z = fz * 1.25 * R;
      const wr = 1 + 0.04 * Math.sin(fx * 9 + fz * 7) * Math.cos(fy * 11);
      set(i, (x + (left ? -0.62 : 0.62) * R) * wr, y * wr, z * wr);
    });
    ideas.forEach((i, k) => {
      const u = ideas.length <= 1 ? 0 : k / (ideas.length - 1) - 0.5;
      set(i, (hash1(i) - 0.5) * 0.08 * R, 0.18 * R + Math.cos(u * Math.PI) * 0.12 * R, u * 1.6 * R);
    });
    diary.forEach((i, k) => {
      const [fx, fy, fz] = fib(k, diary.length);
      set(i, fx * 0.55 * R, -0.85 * R + fy * 0.25 * R, -1.05 * R + fz * 0.35 * R);
    });
  } else if (shape === 'galaxy') {
    const arms = [...new Set(order.filter((i) => gname(i) !== 'Ideas').map((i) => g.grp[i]))];
    const byArm = new Map(arms.map((a) => [a, []]));
    const core = [];
    for (const i of order) (gname(i) === 'Ideas' ? core : byArm.get(g.grp[i])).push(i);
    core.forEach((i, k) => {
      const [x, y, z] = fib(k, core.length);
      set(i, x * 0.17 * R, y * 0.17 * R * 0.6, z * 0.17 * R);
    });
    arms.forEach((a, ai) => {
      const list = byArm.get(a);
      const start = (ai / arms.length) * Math.PI * 2;
      list.forEach((i, k) => {
        const f = list.length <= 1 ? 0 : k / (list.length - 1);
        const r = (0.24 + 1.35 * f) * R;
        const th = start + 2.6 * f + (hash1(i) - 0.5) * 0.25;
        const jr = (hash2(i, 1) - 0.5) * 0.12 * R;
        set(i, Math.cos(th) * (r + jr), (hash2(i, 2) - 0.5) * 0.08 * R, Math.sin(th) * (r + jr));
      });
    });
  } else if (shape === 'helix') {
    const turns = Math.min(5, Math.max(2, Math.ceil(n / 2) / 30));
    const per = Math.ceil(n / 2);
    order.forEach((i, k) => {
      const strand = k % 2;
      const s = per <= 1 ? 0 : Math.floor(k / 2) / (per - 1);
      const th = s * turns * Math.PI * 2 + strand * Math.PI;
      set(i, Math.cos(th) * 0.55 * R, (s - 0.5) * 2.8 * R, Math.sin(th) * 0.55 * R);
    });
  } else if (shape === 'rings') {
    const L = g.layers.length;
    const per = new Map();
    for (const i of order) {
      const l = g.layer[i];
      if (!per.has(l)) per.set(l, []);
      per.get(l).push(i);
    }
    for (const [l, list] of per) {
      const r = R * (0.2 + (1.7 * (l + 0.5)) / L);
      const tilt = (l - L / 2) * 0.16;
      list.forEach((i, k) => {
        const th = (k / list.length) * Math.PI * 2;
        const x = Math.cos(th) * r;
        const z = Math.sin(th) * r;
        set(i, x, z * Math.sin(tilt), z * Math.cos(tilt));
      });
    }
  } else if (shape === 'layers') {
    const used = [...new Set(order.map((i) => g.layer[i]))].sort((a, b) => a - b);
    const gap = 120 + 4 * Math.sqrt(n);
    used.forEach((l, col) => {
      const list = order.filter((i) => g.layer[i] === l);
      const x = (col - (used.length - 1) / 2) * gap;
      let top = 0;
      list.forEach((i, k) => {
        const r = 12 * Math.sqrt(k + 0.5);
        const th = k * GOLDEN;
        set(i, x, Math.sin(th) * r, Math.cos(th) * r);
        top = Math.max(top, r);
      });
      labels.push({ text: (g.layers[l] || '').toUpperCase(), x, y: top + 30, z: 0 });
    });
  }
  return labels;
}

// Each frame notes move 7 % of the way to their shape target.
export function approachTargets(g, share = 0.07) {
  const p = g.pos;
  const t = g.tgt;
  for (let i = 0; i < g.n * 3; i++) p[i] += (t[i] - p[i]) * share;
}
