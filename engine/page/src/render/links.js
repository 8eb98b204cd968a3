// The link bands of a frame, stroked onto a 2D context from a plain description of the scene
// (linkScene), so the same code draws on the page and on a worker's canvas.
import {rgba} from '../colors.js';
import {curveInto, subCurve, cubicAt, hairline} from './curves.js';

export const BAND_ALPHA = [0.07, 0.15, 0.26];
const TAU = Math.PI * 2;
// The fibre's pieces from the less-linked end: from, to, width.
const FIBRE_PIECES = [[0, 0.36, 1.7], [0.36, 0.7, 1.15], [0.7, 0.9, 0.75]];
const FIBRE_END = 0.9;
// The ink of a hairline [width, alpha]: what a one-pixel line of it lays on a pixel it covers.
const ink = ([lw, a]) => lw * a;
const BEADS = [0.33, 0.6, 0.94];

// What drawing the links needs to know, copied out of the page's state (small enough to hand
// to a worker every frame).
export function linkScene(app, detail) {
  const g = app.graph;
  const n = g.n;
  const ok = new Uint8Array(n);
  for (let i = 0; i < n; i++) ok[i] = app.isVisible(i) && g.ss[i] > 0 ? 1 : 0;
  const cfg = app.cfg;
  return {
    n,
    E: g.ecount,
    ea: g.ea.slice(0, g.ecount),
    eb: g.eb.slice(0, g.ecount),
    deg: g.deg.slice(0, n),
    sx: g.sx.slice(0, n),
    sy: g.sy.slice(0, n),
    fog: g.fog.slice(0, n),
    ok,
    slots: Int32Array.from(app.linkSlots.slice(0, n)),
    palette: app.linkPalette.slice(),
    dim: app.selected >= 0 ? 0.3 :
        app.search.active  ? 0.35 :
                             1,
    style: cfg.linkStyle,
    linkAlpha: cfg.linkAlpha ?? 1,
    linkWidth: cfg.linkWidth || 1,
    detail,
  };
}

// Whether a picture drawn with the notes at `at` ({ sx, sy, ok }) shows this frame's `scene`:
// the same notes shown, each within `slip` page pixels of where it is now.
export function placedWithin(at, scene, slip) {
  const { sx, sy, ok } = at;
  if (ok.length !== scene.n) return false;
  for (let i = 0; i < scene.n; i++) {
    if (ok[i] !== scene.ok[i]) return false;
    if (ok[i] && (Math.abs(sx[i] - scene.sx[i]) > slip || Math.abs(sy[i] - scene.sy[i]) > slip)) return false;
  }
  return true;
}

export class LinkPainter {
  constructor() {
    this.ebuf = new Int32Array(1024);
    this.ekeys = new Int32Array(1024);
    this.cp = null;
    this.piece = new Float64Array(8);
  }

  // Strokes every visible link in page pixels, batched per depth band and colour.
  draw(ctx, sc) {
    const E = sc.E;
    if (!E) return;
    if (this.ebuf.length < E) {
      this.ebuf = new Int32Array(E * 2);
      this.ekeys = new Int32Array(E * 2);
    }
    const { ea, eb, deg, fog, ok, slots } = sc;
    const nSlots = sc.palette.length;
    const counts = new Int32Array(3 * nSlots + 1);
    let kept = 0;
    for (let e = 0; e < E; e++) {
      const a = ea[e], b = eb[e];
      if (!ok[a] || !ok[b]) continue;
      const f = (fog[a] + fog[b]) / 2;
      const band = f < 0.55 ? 0 : f < 0.8 ? 1 : 2;
      const low = deg[a] <= deg[b] ? a : b;
      const key = band * nSlots + slots[low];
      this.ekeys[kept] = key;
      this.ebuf[kept++] = e;
      counts[key + 1]++;
    }
    for (let k = 1; k < counts.length; k++) counts[k] += counts[k - 1];
    const sorted = new Int32Array(kept);
    const at = counts.slice();
    for (let k = 0; k < kept; k++) sorted[at[this.ekeys[k]]++] = this.ebuf[k];
    const straight = sc.style === 'straight';
    // Each kept link's curve once (from its less-linked end), in sorted order.
    if (!this.cp || this.cp.length < kept * 8) this.cp = new Float64Array(kept * 16);
    const cp = this.cp;
    for (let k = 0; k < kept; k++) {
      const e = sorted[k];
      let a = ea[e], b = eb[e];
      if (deg[a] > deg[b]) {
        const t = a;
        a = b;
        b = t;
      }
      curveInto(cp, k * 8, sc.sx[a], sc.sy[a], sc.sx[b], sc.sy[b], a, b, straight);
    }
    for (let band = 0; band < 3; band++) {
      for (let s = 0; s < nSlots; s++) {
        const key = band * nSlots + s;
        const from = counts[key], to = counts[key + 1];
        if (from === to) continue;
        const color = sc.palette[s];
        const alpha = BAND_ALPHA[band] * sc.linkAlpha * sc.dim;
        if (sc.style === 'fiber') this.fiberBatch(ctx, from, to, color, alpha, band, sc.detail, sc.linkWidth);
        else this.curveBatch(ctx, from, to, color, alpha, band, sc.detail, sc.linkWidth, straight);
      }
    }
  }

  // The kept link k's curve between t0 and t1, as one cubic.
  path(ctx, k, t0, t1) {
    const cp = this.cp;
    const o = k * 8;
    if (t0 === 0 && t1 === 1) {
      ctx.moveTo(cp[o], cp[o + 1]);
      ctx.bezierCurveTo(cp[o + 2], cp[o + 3], cp[o + 4], cp[o + 5], cp[o + 6], cp[o + 7]);
      return;
    }
    const q = this.piece;
    subCurve(cp, o, t0, t1, q);
    ctx.moveTo(q[0], q[1]);
    ctx.bezierCurveTo(q[2], q[3], q[4], q[5], q[6], q[7]);
  }

  curveBatch(ctx, from, to, color, alpha, band, detail, widthK, straight) {
    const [lw, la] = hairline((0.6 + 0.4 * band) * widthK, alpha);
    ctx.strokeStyle = rgba(color, la);
    ctx.lineWidth = lw;
    ctx.beginPath();
    for (let k = from; k < to; k++) this.path(ctx, k, 0, 1);
    ctx.stroke();
    if (!straight && band === 2 && detail >= 2) {
      const cp = this.cp;
      ctx.fillStyle = rgba(color, Math.min(1, alpha * 2.2));
      ctx.beginPath();
      for (let k = from; k < to; k++) {
        for (const t of BEADS) {
          const x = cubicAt(cp, k * 8, t), y = cubicAt(cp, k * 8 + 1, t);
          ctx.moveTo(x + 1.4, y);
          ctx.arc(x, y, 1.4, 0, TAU);
        }
      }
      ctx.fill();
    }
  }

  fiberBatch(ctx, from, to, color, alpha, band, detail, widthK) {
    if (detail === 0) {
      const [lw, a] = hairline(widthK, alpha);
      ctx.strokeStyle = rgba(color, a);
      ctx.lineWidth = lw;
      ctx.beginPath();
      for (let k = from; k < to; k++) this.path(ctx, k, 0, 1);
      ctx.stroke();
      return;
    }
    if (band === 0) {
      // Far links are faint: one thin curve is all that shows.
      const [lw, a] = hairline(0.8 * widthK, Math.min(1, alpha * 2.4));
      ctx.strokeStyle = rgba(color, a);
      ctx.lineWidth = lw;
      ctx.beginPath();
      for (let k = from; k < to; k++) this.path(ctx, k, 0, FIBRE_END);
      ctx.stroke();
      return;
    }
    // Near links at full detail have a soft glow under the fibre (four pixels wide, so a
    // hairline carrying four times the ink: the very pixels of the fibre). Laid with each
    // piece in one stroke instead of a stroke of its own: the two inks over each other, at
    // half the pixels.
    const glow = detail === 2 && band === 2 ? ink(hairline(4 * widthK, alpha * 0.35)) : 0;
    // The fibre tapers from the less-linked end.
    for (const [t0, t1, wd] of FIBRE_PIECES) {
      const [lw, a] = hairline(wd * widthK * (0.6 + 0.2 * band), Math.min(1, alpha * 2.4));
      if (glow) {
        ctx.strokeStyle = rgba(color, 1 - (1 - glow) * (1 - lw * a));
        ctx.lineWidth = 1;
      } else {
        ctx.strokeStyle = rgba(color, a);
        ctx.lineWidth = lw;
      }
      ctx.beginPath();
      for (let k = from; k < to; k++) this.path(ctx, k, t0, t1);
      ctx.stroke();
    }
    if (glow) {
      // The glow goes on past the fibre's end.
      ctx.strokeStyle = rgba(color, glow);
      ctx.lineWidth = 1;
      ctx.beginPath();
      for (let k = from; k < to; k++) this.path(ctx, k, FIBRE_END, 1);
      ctx.stroke();
    }
    if (detail < 2 || band < 2) return;
    const cp = this.cp;
    const [kw, ka] = hairline(0.6 * widthK, Math.min(1, alpha * 2.4));
    ctx.strokeStyle = rgba(color, ka);
    ctx.lineWidth = kw;
    ctx.beginPath();
    const knobs = [];
    for (let k = from; k < to; k++) {
      const o = k * 8;
      const x = cubicAt(cp, o, 0.9), y = cubicAt(cp, o + 1, 0.9);
      const bx = cp[o + 6], by = cp[o + 7];
      const len = Math.hypot(bx - cp[o], by - cp[o + 1]) * 0.08;
      const base = Math.atan2(by - y, bx - x);
      for (let t = -1; t <= 1; t++) {
        const ex = x + Math.cos(base + t * 0.5) * len;
        const ey = y + Math.sin(base + t * 0.5) * len;
        ctx.moveTo(x, y);
        ctx.lineTo(ex, ey);
        knobs.push(ex, ey);
      }
    }
    ctx.stroke();
    ctx.fillStyle = rgba(color, Math.min(1, alpha * 2.4));
    ctx.beginPath();
    for (let k = 0; k < knobs.length; k += 2) {
      ctx.moveTo(knobs[k] + 1.1, knobs[k + 1]);
      ctx.arc(knobs[k], knobs[k + 1], 1.1, 0, TAU);
    }
    ctx.fill();
  }
}
