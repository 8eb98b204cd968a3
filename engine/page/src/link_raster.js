// Links of a dark frame, added as light into the base layer's pixels. A software canvas spends
// most of a big network's frame stroking thousands of faint curves; here each link is one
// polyline of anti-aliased one-pixel steps whose strength follows the fibre's taper, so a
// link costs about its length in pixels. Light backgrounds keep the canvas strokes.
import { curve } from './curves.js';

// Adds a line of `k` strength (colour r, g, b in 0..255 times k) from (x0, y0) to (x1, y1),
// anti-aliased over the two pixels nearest the line at each step of its longer axis (the
// end pixel is left to the next piece). Strength is scaled by the line's length per step,
// so slanted lines carry as much light as level ones.
export function addLine(d, w, h, x0, y0, x1, y1, r, g, b) {
  const dx = x1 - x0, dy = y1 - y0;
  const ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  if (ax >= ay) {
    if (ax < 1e-6) return;
    if (x0 > x1) {
      let t = x0; x0 = x1; x1 = t;
      t = y0; y0 = y1; y1 = t;
    }
    const grad = (y1 - y0) / (x1 - x0);
    const k = Math.sqrt(1 + grad * grad);
    const cr = r * k, cg = g * k, cb = b * k;
    let xs = Math.round(x0), xe = Math.round(x1);
    if (xs < 0) xs = 0;
    if (xe > w) xe = w;
    for (let x = xs; x < xe; x++) {
      const yf = y0 + grad * (x + 0.5 - x0) - 0.5;
      const yi = Math.floor(yf);
      const f = yf - yi;
      if (yi >= 0 && yi < h) {
        const o = (yi * w + x) << 2, c = 1 - f;
        d[o] += cr * c; d[o + 1] += cg * c; d[o + 2] += cb * c;
      }
      if (yi + 1 >= 0 && yi + 1 < h) {
        const o = ((yi + 1) * w + x) << 2;
        d[o] += cr * f; d[o + 1] += cg * f; d[o + 2] += cb * f;
      }
    }
  } else {
    if (y0 > y1) {
      let t = x0; x0 = x1; x1 = t;
      t = y0; y0 = y1; y1 = t;
    }
    const grad = (x1 - x0) / (y1 - y0);
    const k = Math.sqrt(1 + grad * grad);
    const cr = r * k, cg = g * k, cb = b * k;
    let ys = Math.round(y0), ye = Math.round(y1);
    if (ys < 0) ys = 0;
    if (ye > h) ye = h;
    for (let y = ys; y < ye; y++) {
      const xf = x0 + grad * (y + 0.5 - y0) - 0.5;
      const xi = Math.floor(xf);
      const f = xf - xi;
      const row = y * w;
      if (xi >= 0 && xi < w) {
        const o = (row + xi) << 2, c = 1 - f;
        d[o] += cr * c; d[o + 1] += cg * c; d[o + 2] += cb * c;
      }
      if (xi + 1 >= 0 && xi + 1 < w) {
        const o = (row + xi + 1) << 2;
        d[o] += cr * f; d[o + 1] += cg * f; d[o + 2] += cb * f;
      }
    }
  }
}

// Adds a small filled disc (radius in pixels, about 1), its edge anti-aliased by coverage.
export function addDot(d, w, h, x, y, radius, r, g, b) {
  const x0 = Math.floor(x - radius - 0.5), x1 = Math.ceil(x + radius + 0.5);
  const y0 = Math.floor(y - radius - 0.5), y1 = Math.ceil(y + radius + 0.5);
  for (let py = Math.max(0, y0); py < Math.min(h, y1); py++) {
    for (let px = Math.max(0, x0); px < Math.min(w, x1); px++) {
      const dist = Math.hypot(px + 0.5 - x, py + 0.5 - y);
      const c = Math.max(0, Math.min(1, radius + 0.5 - dist));
      if (c <= 0) continue;
      const o = (py * w + px) << 2;
      d[o] += r * c; d[o + 1] += g * c; d[o + 2] += b * c;
    }
  }
}

const PIECES = [0, 0.36, 0.7, 0.9];
const PIECE_WIDTH = [1.7, 1.15, 0.75];

// Strength of a stroke `width` pixels wide at `alpha`, drawn one pixel wide: the same ink.
export function inkOf(width, alpha) {
  return Math.min(1, Math.min(1, alpha) * width);
}

// Adds the curve from (ax, ay) to (bx, by) with control points c between t0 and t1, in n
// straight steps, at strength k(t) given per piece by `strengthAt`.
function addCurve(d, w, h, ax, ay, c, bx, by, t0, t1, n, rgb, k) {
  let px = 0, py = 0;
  for (let s = 0; s <= n; s++) {
    const t = t0 + ((t1 - t0) * s) / n;
    const u = 1 - t;
    const b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    const x = b0 * ax + b1 * c[0] + b2 * c[2] + b3 * bx;
    const y = b0 * ay + b1 * c[1] + b2 * c[3] + b3 * by;
    if (s) addLine(d, w, h, px, py, x, y, rgb[0] * k, rgb[1] * k, rgb[2] * k);
    px = x;
    py = y;
  }
}

// Paints one link in device pixels. `a` is the less-linked end. `look` carries the style and
// the band's strengths (see linkLook).
export function paintLink(d, w, h, ax, ay, bx, by, a, b, rgb, look) {
  const c = curve(ax, ay, bx, by, a, b, look.straight);
  const len = Math.hypot(bx - ax, by - ay);
  // About one step per 10 pixels of curve: well under a pixel off the true curve.
  const steps = Math.max(2, Math.min(24, Math.ceil(len / 10)));
  if (look.glow > 0) addCurve(d, w, h, ax, ay, c, bx, by, 0, 1, steps, rgb, look.glow);
  if (look.full > 0) addCurve(d, w, h, ax, ay, c, bx, by, 0, look.fullTo, Math.max(1, Math.ceil(steps * look.fullTo)), rgb, look.full);
  if (look.pieces) {
    for (let p = 0; p < 3; p++) {
      const t0 = PIECES[p], t1 = PIECES[p + 1];
      addCurve(d, w, h, ax, ay, c, bx, by, t0, t1, Math.max(1, Math.ceil(steps * (t1 - t0))), rgb, look.pieces[p]);
    }
  }
  if (look.branches > 0) {
    const t = 0.9, u = 0.1;
    const x = u * u * u * ax + 3 * u * u * t * c[0] + 3 * u * t * t * c[2] + t * t * t * bx;
    const y = u * u * u * ay + 3 * u * u * t * c[1] + 3 * u * t * t * c[3] + t * t * t * by;
    const bl = Math.hypot(bx - ax, by - ay) * 0.08;
    const base = Math.atan2(by - y, bx - x);
    const k = look.branches, kk = look.knobs;
    for (let s = -1; s <= 1; s++) {
      const ex = x + Math.cos(base + s * 0.5) * bl;
      const ey = y + Math.sin(base + s * 0.5) * bl;
      addLine(d, w, h, x, y, ex, ey, rgb[0] * k, rgb[1] * k, rgb[2] * k);
      addDot(d, w, h, ex, ey, 1.1 * look.scale, rgb[0] * kk, rgb[1] * kk, rgb[2] * kk);
    }
  }
  if (look.beads > 0) {
    const kb = look.beads;
    for (const t of [0.33, 0.6, 0.94]) {
      const u = 1 - t;
      const x = u * u * u * ax + 3 * u * u * t * c[0] + 3 * u * t * t * c[2] + t * t * t * bx;
      const y = u * u * u * ay + 3 * u * u * t * c[1] + 3 * u * t * t * c[3] + t * t * t * by;
      addDot(d, w, h, x, y, 1.4 * look.scale, rgb[0] * kb, rgb[1] * kb, rgb[2] * kb);
    }
  }
}

// The strengths a link of this style, band (0 far .. 2 near) and detail (0 low .. 2 full) is
// painted with, matching the canvas strokes: a soft glow, a thin far line, the tapering fibre
// in three pieces with branches and knobs near, or the curve with beads.
export function linkLook(style, band, detail, alpha, widthK, scale) {
  const look = { straight: style === 'straight', glow: 0, full: 0, fullTo: 1, pieces: null, branches: 0, knobs: 0, beads: 0, scale };
  if (style !== 'fiber') {
    look.full = inkOf((0.6 + 0.4 * band) * widthK, alpha);
    if (style === 'axon' && band === 2 && detail >= 2) look.beads = Math.min(1, alpha * 2.2);
    return look;
  }
  if (detail === 0 || (detail === 2 && band === 2)) look.glow = inkOf((detail === 0 ? 1 : 4) * widthK, alpha * (detail === 0 ? 1 : 0.35));
  if (detail === 0) return look;
  const strong = Math.min(1, alpha * 2.4);
  if (band === 0) {
    look.full = inkOf(0.8 * widthK, strong);
    look.fullTo = 0.9;
    return look;
  }
  look.pieces = PIECE_WIDTH.map((wd) => inkOf(wd * widthK * (0.6 + 0.2 * band), strong));
  if (detail >= 2 && band === 2) {
    look.branches = inkOf(0.6 * widthK, strong);
    look.knobs = strong;
  }
  return look;
}
