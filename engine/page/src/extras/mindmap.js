// A flat mind map of one note: its links on an inner ellipse, a few of their own links on an
// outer one, each child within its parent's share of the circle.
import {clip} from '../study/notes.js';
import {isDiary, isKitNote} from '../plan/notes.js';

export const FIRST_MAX = 26;
export const INNER = Object.freeze({rx: 220, ry: 200});
export const OUTER = Object.freeze({rx: 400, ry: 350});
export const RADIUS = Object.freeze([18, 10, 6]);
export const SAVE_SIZE = Object.freeze({w: 2080, h: 1680});
export const ZOOM_STEP = 1.15;
// Links bend this share of the way toward the centre at their middle.
export const BEND = 0.12;

const live = (g, i) => Number.isInteger(i) && i >= 0 && i < g.n && !g.dead[i];
const byName = (g) => (a, b) => g.nodes[a].n.localeCompare(g.nodes[b].n) || a - b;

function firstRing(g, c) {
  const out = [];
  for (const j of new Set(g.adj[c] || [])) {
    if (j === c || !live(g, j) || isDiary(g, j)) continue;
    if (/calendar$/i.test(g.nodes[j].n.trim())) continue;
    out.push(j);
  }
  const name = byName(g);
  out.sort((a, b) => g.grp[a] - g.grp[b] || name(a, b));
  return out.slice(0, FIRST_MAX);
}

// {nodes: [{i, x, y, r, ring, name, parent}], links: [{a, b, cx, cy}]}; `a`/`b` index `nodes`.
export function mindMapLayout(g, centre) {
  if (!live(g, centre)) return { nodes: [], links: [] };
  const nodes = [{ i: centre, x: 0, y: 0, r: RADIUS[0], ring: 0, name: clip(g.nodes[centre].n, 40), parent: -1 }];
  const links = [];
  const shown = new Set([centre]);
  const first = firstRing(g, centre);
  for (const j of first) shown.add(j);
  const n = first.length;
  const step = n ? (2 * Math.PI) / n : 0;
  const perParent = n > 14 ? 1 : 3;
  const link = (a, b) => {
    const mx = (nodes[a].x + nodes[b].x) / 2, my = (nodes[a].y + nodes[b].y) / 2;
    links.push({ a, b, cx: mx * (1 - BEND), cy: my * (1 - BEND) });
  };
  // Note j on ring 1 (inner) or 2 (outer) at an angle, linked to its parent; its index.
  const place = (j, ring, angle, parent) => {
    const e = ring === 1 ? INNER : OUTER;
    nodes.push({
      i: j,
      x: e.rx * Math.cos(angle),
      y: e.ry * Math.sin(angle),
      r: RADIUS[ring],
      ring,
      name: clip(g.nodes[j].n, 26),
      parent
    });
    link(parent, nodes.length - 1);
    return nodes.length - 1;
  };
  first.forEach((j, k) => {
    const angle = -Math.PI / 2 + k * step;
    const at = place(j, 1, angle, 0);
    const kids = [...new Set(g.adj[j] || [])]
                     .filter((x) => live(g, x) && !shown.has(x) && !isKitNote(g, x))
                     .sort((a, b) => g.deg[b] - g.deg[a] || byName(g)(a, b))
                     .slice(0, perParent);
    const spread = 0.8 * step;
    kids.forEach((x, m) => {
      shown.add(x);
      const a = kids.length === 1 ? angle : angle - spread / 2 + (spread * (m + 0.5)) / kids.length;
      place(x, 2, a, at);
    });
  });
  return { nodes, links };
}

// The note under a point of the map's own coordinates (the nearest within its circle + 4).
export function hitNode(map, x, y) {
  let best = -1, bestD = Infinity;
  map.nodes.forEach((nd, k) => {
    const d = Math.hypot(nd.x - x, nd.y - y);
    if (d <= nd.r + 4 && d < bestD) {
      best = k;
      bestD = d;
    }
  });
  return best;
}
