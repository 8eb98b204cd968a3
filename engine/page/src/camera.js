// The orbit camera, the perspective projection into the graph's screen arrays and the fog.

export const MIN_DIST = 40;
export const MAX_DIST = 4000;

export class Camera {
  constructor() {
    this.yaw = 0.6;
    this.pitch = 0.22;
    this.dist = 600;
    this.wantDist = 600;
    this.tx = 0;
    this.ty = 0;
    this.tz = 0;
    this.wx = 0;
    this.wy = 0;
    this.wz = 0;
    this.ext = 200;
    this.userZoom = false;
    this.F = 500;
  }

  zoomBy(factor) {
    this.wantDist = Math.max(MIN_DIST, Math.min(MAX_DIST, this.wantDist * factor));
    this.userZoom = true;
  }

  turn(dx, dy) {
    this.yaw += dx * 0.006;
    this.pitch = Math.max(-1.45, Math.min(1.45, this.pitch + dy * 0.006));
  }

  // Eases toward the wanted target and distance; dt in ms.
  approach(dt) {
    const f = 2 * (1 - Math.pow(0.0015, Math.min(50, dt) / 1000));
    const k = Math.min(1, f);
    this.tx += (this.wx - this.tx) * k;
    this.ty += (this.wy - this.ty) * k;
    this.tz += (this.wz - this.tz) * k;
    this.dist += (this.wantDist - this.dist) * k;
  }

  // Projects every note into g.sx/sy/sz/ss/fog; z below 8 is marked with scale 0.
  project(g, w, h) {
    const F = (this.F = 0.95 * Math.min(w, h));
    const cy = Math.cos(this.yaw), sy = Math.sin(this.yaw);
    const cp = Math.cos(this.pitch), sp = Math.sin(this.pitch);
    const cx0 = w / 2, cy0 = h / 2;
    const near = this.dist - this.ext;
    const span = 2 * this.ext;
    const pos = g.pos;
    for (let i = 0; i < g.n; i++) {
      const x = pos[i * 3] - this.tx;
      const y = pos[i * 3 + 1] - this.ty;
      const z = pos[i * 3 + 2] - this.tz;
      const x1 = x * cy - z * sy;
      const z1 = x * sy + z * cy;
      const y2 = y * cp - z1 * sp;
      const z2 = y * sp + z1 * cp + this.dist;
      g.sz[i] = z2;
      if (z2 < 8) {
        g.ss[i] = 0;
        continue;
      }
      const s = F / z2;
      g.ss[i] = s;
      g.sx[i] = cx0 + x1 * s;
      g.sy[i] = cy0 - y2 * s;
      g.fog[i] = 1 - 0.7 * Math.max(0, Math.min(1, (z2 - near) / span));
    }
  }

  projectPoint(x, y, z, w, h) {
    x -= this.tx;
    y -= this.ty;
    z -= this.tz;
    const cy = Math.cos(this.yaw), sy = Math.sin(this.yaw);
    const cp = Math.cos(this.pitch), sp = Math.sin(this.pitch);
    const x1 = x * cy - z * sy;
    const z1 = x * sy + z * cy;
    const y2 = y * cp - z1 * sp;
    const z2 = y * sp + z1 * cp + this.dist;
    if (z2 < 8) return null;
    const s = (0.95 * Math.min(w, h)) / z2;
    return { x: w / 2 + x1 * s, y: h / 2 - y2 * s, s, z: z2 };
  }
}

// Centroid of the visible notes and their largest distance from it (at least 60).
export function sceneBounds(g, visible) {
  let cx = 0, cy = 0, cz = 0, c = 0;
  for (let i = 0; i < g.n; i++) {
    if (!visible(i)) continue;
    cx += g.pos[i * 3];
    cy += g.pos[i * 3 + 1];
    cz += g.pos[i * 3 + 2];
    c++;
  }
  if (!c) return { cx: 0, cy: 0, cz: 0, ext: 60 };
  cx /= c;
  cy /= c;
  cz /= c;
  let ext = 0;
  for (let i = 0; i < g.n; i++) {
    if (!visible(i)) continue;
    const dx = g.pos[i * 3] - cx, dy = g.pos[i * 3 + 1] - cy, dz = g.pos[i * 3 + 2] - cz;
    const d = dx * dx + dy * dy + dz * dz;
    if (d > ext) ext = d;
  }
  return { cx, cy, cz, ext: Math.max(60, Math.sqrt(ext)) };
}

// Nearest visible note under a point within its pick radius, or -1.
export function pick(g, x, y, visible, nodeSize = 1) {
  let best = -1;
  let bestD = Infinity;
  for (let i = 0; i < g.n; i++) {
    if (!visible(i) || g.ss[i] <= 0) continue;
    const dx = g.sx[i] - x, dy = g.sy[i] - y;
    const d = Math.sqrt(dx * dx + dy * dy);
    const r = Math.max(9, g.rad[i] * g.ss[i] * 1.4 * nodeSize);
    if (d <= r && d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}
