// The 3D graph's model: which notes and links are shown, the force layout and the projection.
// No drawing and no Obsidian here, so every rule runs in tests.

export const MAX_NODES = 500;
export const BALL_RADIUS = 120;
export const ALPHA_MIN = 0.02;

const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

// A uniform point in a ball: radius 120 x cube root of a uniform number, direction uniform on
// the sphere.
export function randomInBall(random) {
  const r = BALL_RADIUS * Math.cbrt(random());
  const z = 2 * random() - 1;
  const t = 2 * Math.PI * random();
  const s = Math.sqrt(1 - z * z);
  return [r * s * Math.cos(t), r * s * Math.sin(t), r * z];
}

// files: the vault's Markdown files in its own order ({path, basename}); links: the metadata
// cache's resolved links; previous: the nodes of the last build (their positions are kept).
export function buildGraph(files, links, previous, random = Math.random) {
  const index = new Map(files.map((f, i) => [f.path, i]));
  const degree = new Float64Array(files.length);
  for (const from of Object.keys(links)) {
    const a = index.get(from);
    if (a === undefined) continue;
    for (const to of Object.keys(links[from] || {})) {
      const b = index.get(to);
      if (b === undefined || b === a) continue;
      degree[a] += 1;
      degree[b] += 1;
    }
  }
  // Array.prototype.sort is stable: equal degrees keep the vault's order.
  const kept = files.map((_, i) => i).sort((a, b) => degree[b] - degree[a]).slice(0, MAX_NODES);
  const old = new Map((previous || []).map((n) => [n.path, n]));
  const nodes = kept.map((i) => {
    const f = files[i];
    const was = old.get(f.path);
    const [x, y, z] = was ? [was.x, was.y, was.z] : randomInBall(random);
    return { path: f.path, name: f.basename, degree: degree[i], x, y, z, vx: 0, vy: 0, vz: 0 };
  });
  const at = new Map(nodes.map((n, k) => [n.path, k]));
  const pairs = new Set();
  const edges = [];
  for (const from of Object.keys(links)) {
    const a = at.get(from);
    if (a === undefined) continue;
    for (const to of Object.keys(links[from] || {})) {
      const b = at.get(to);
      if (b === undefined || b === a || !own(links[from], to)) continue;
      const key = a < b ? a * 1048576 + b : b * 1048576 + a;
      if (pairs.has(key)) continue;
      pairs.add(key);
      edges.push([a, b]);
    }
  }
  return { nodes, edges, total: files.length, hidden: files.length - nodes.length };
}

// The heat after a rebuild: full for a first build, else at least 0.3.
export const reheat = (hadNodes, alpha) => (hadNodes ? Math.max(alpha, 0.3) : 1);

// One step of the layout; gives the new heat.
export function step(nodes, edges, alpha) {
  if (alpha < ALPHA_MIN) return alpha;
  const n = nodes.length;
  for (let i = 0; i < n; i++) {
    const a = nodes[i];
    for (let j = i + 1; j < n; j++) {
      const b = nodes[j];
      const dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      const d2 = dx * dx + dy * dy + dz * dz;
      const d = Math.sqrt(d2) || 1;
      const f = (900 / (d2 + 0.01)) * alpha / d;
      a.vx += dx * f;
      a.vy += dy * f;
      a.vz += dz * f;
      b.vx -= dx * f;
      b.vy -= dy * f;
      b.vz -= dz * f;
    }
  }
  for (const [i, j] of edges) {
    const a = nodes[i], b = nodes[j];
    const dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const d = Math.sqrt(dx * dx + dy * dy + dz * dz) + 0.01;
    const k = ((d - 40) / d) * 0.06 * alpha;
    a.vx += dx * k;
    a.vy += dy * k;
    a.vz += dz * k;
    b.vx -= dx * k;
    b.vy -= dy * k;
    b.vz -= dz * k;
  }
  for (const p of nodes) {
    const pull = 0.012 * alpha;
    p.vx = (p.vx - p.x * pull) * 0.82;
    p.vy = (p.vy - p.y * pull) * 0.82;
    p.vz = (p.vz - p.z * pull) * 0.82;
    p.x += p.vx;
    p.y += p.vy;
    p.z += p.vz;
  }
  return alpha * 0.988;
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
export const nearness = (depth) => 1 - clamp((depth + 200) / 400, 0, 1);

// Screen place of every node: yaw about the vertical axis, then pitch about the horizontal one,
// perspective 520 / max(60, 520 + depth), centred and scaled to the view.
export function project(nodes, {yaw, pitch, zoom, width, height}) {
  const scale = (Math.min(width, height) / 420) * zoom;
  const cy = Math.cos(yaw), sy = Math.sin(yaw), cp = Math.cos(pitch), sp = Math.sin(pitch);
  const root = Math.sqrt(scale);
  return nodes.map((n) => {
    const x1 = n.x * cy - n.z * sy;
    const z1 = n.x * sy + n.z * cy;
    const y2 = n.y * cp - z1 * sp;
    const depth = n.y * sp + z1 * cp;
    const persp = 520 / Math.max(60, 520 + depth);
    return {
      x: width / 2 + x1 * persp * scale,
      y: height / 2 + y2 * persp * scale,
      depth,
      r: Math.max(1.2, (2.2 + 1.3 * Math.sqrt(n.degree)) * persp * root),
    };
  });
}

// The note under the pointer: the nearest node whose circle, widened by 5 px, holds it.
export function hitTest(points, px, py) {
  let best = -1;
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    const r = p.r + 5;
    const dx = p.x - px, dy = p.y - py;
    if (dx * dx + dy * dy > r * r) continue;
    if (best < 0 || p.depth < points[best].depth) best = i;
  }
  return best;
}

export function caption(graph) {
  let s = `${graph.nodes.length} notes, ${graph.edges.length} links`;
  if (graph.hidden > 0) s += `, the ${MAX_NODES} most linked of ${graph.total}`;
  return s;
}

// Turning and zooming.
export const PITCH_LIMIT = 1.5;
export const turn = (view, dx, dy) => {
  view.yaw += dx * 0.006;
  view.pitch = clamp(view.pitch + dy * 0.006, -PITCH_LIMIT, PITCH_LIMIT);
};
export const zoomBy = (view, deltaY) => {
  view.zoom = clamp(view.zoom * (deltaY < 0 ? 1.1 : 0.9), 0.3, 4);
};
