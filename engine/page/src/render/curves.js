// The shape of a link on screen, shared by the canvas strokes and the painted links.
import {hash2} from '../hash.js';

// Control points of a link's curve: at one and two thirds, pushed sideways by the fixed hash.
export function curve(ax, ay, bx, by, a, b, straight) {
  const q = [0, 0, 0, 0, 0, 0, 0, 0];
  curveInto(q, 0, ax, ay, bx, by, a, b, straight);
  return [q[2], q[3], q[4], q[5]];
}

// A software canvas fills strokes wider than one pixel as polygons, several times slower than
// one-pixel lines; the many link strokes become one-pixel lines carrying the same ink (alpha
// times width), which looks alike at these faint alphas.
export function hairline(width, alpha) {
  if (width <= 1) return [width, alpha];
  return [1, Math.min(1, alpha * width)];
}

export function bezierPoint(p0x, p0y, c1x, c1y, c2x, c2y, p1x, p1y, t) {
  const u = 1 - t;
  const a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return [a * p0x + b * c1x + c * c2x + d * p1x, a * p0y + b * c1y + c * c2y + d * p1y];
}

// A link's whole cubic written into out[o..o+7]: start, c1, c2, end.
export function curveInto(out, o, ax, ay, bx, by, a, b, straight) {
  const dx = bx - ax;
  const dy = by - ay;
  const push = straight ? 0 : (hash2(Math.min(a, b), Math.max(a, b)) - 0.5) * 0.55;
  const nx = -dy * push;
  const ny = dx * push;
  out[o] = ax;
  out[o + 1] = ay;
  out[o + 2] = ax + dx / 3 + nx;
  out[o + 3] = ay + dy / 3 + ny;
  out[o + 4] = ax + (2 * dx) / 3 + nx;
  out[o + 5] = ay + (2 * dy) / 3 + ny;
  out[o + 6] = bx;
  out[o + 7] = by;
}

// One coordinate (x at o, y at o + 1) of the cubic stored at cp[o..] at t.
export function cubicAt(cp, o, t) {
  const u = 1 - t;
  return u * u * u * cp[o] + 3 * u * u * t * cp[o + 2] + 3 * u * t * t * cp[o + 4] + t * t * t * cp[o + 6];
}

// The part of the cubic at cp[o..o+7] between t0 and t1, as a cubic of its own, into q.
export function subCurve(cp, o, t0, t1, q) {
  const k = (t1 - t0) / 3;
  const u0 = 1 - t0, u1 = 1 - t1;
  // Bernstein weights of the point and of the slope at both ends.
  const a0 = u0 * u0 * u0, a1 = 3 * u0 * u0 * t0, a2 = 3 * u0 * t0 * t0, a3 = t0 * t0 * t0;
  const b0 = u1 * u1 * u1, b1 = 3 * u1 * u1 * t1, b2 = 3 * u1 * t1 * t1, b3 = t1 * t1 * t1;
  const s0 = 3 * u0 * u0, s1 = 6 * u0 * t0, s2 = 3 * t0 * t0;
  const e0 = 3 * u1 * u1, e1 = 6 * u1 * t1, e2 = 3 * t1 * t1;
  for (let c = 0; c < 2; c++) {
    const p0 = cp[o + c], p1 = cp[o + 2 + c], p2 = cp[o + 4 + c], p3 = cp[o + 6 + c];
    const s = a0 * p0 + a1 * p1 + a2 * p2 + a3 * p3;
    const e = b0 * p0 + b1 * p1 + b2 * p2 + b3 * p3;
    const ds = s0 * (p1 - p0) + s1 * (p2 - p1) + s2 * (p3 - p2);
    const de = e0 * (p1 - p0) + e1 * (p2 - p1) + e2 * (p3 - p2);
    q[c] = s;
    q[2 + c] = s + k * ds;
    q[4 + c] = e - k * de;
    q[6 + c] = e;
  }
}
