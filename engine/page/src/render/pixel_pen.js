// The few 2D-context calls the link bands use (hairline strokes of lines and cubics, small
// filled discs), drawn in script onto packed premultiplied pixels (red lowest, as ImageData
// words on little-endian machines). A software canvas spends about 20 ms rasterizing the
// link bands of a 2,000-note network; here the same lines take well under half that, because every stroke
// is a faint one-pixel line and nothing else is needed: no paths to fill, no joins, no caps.
//
// Strokes are anti-aliased one-pixel lines whose ink is the colour's alpha times the line's
// width (a canvas treats strokes thinner than a pixel the same way; wider ones arrive already
// thinned by `hairline`). Overlapping strokes blend over each other (source-over).
import {parseHex} from '../colors.js';
import {addListed} from './base_layer.js';

const TAU = Math.PI * 2;
// Flattened cubics stay within this many pixels of the true curve.
const FLAT_TOLERANCE = 0.2;
const MAX_PIECES = 64;

// Premultiplied [r, g, b, a] on 0..255 for a CSS colour the painter uses: '#rgb', '#rrggbb'
// or 'rgba(r,g,b,a)' / 'rgb(r,g,b)'. Anything else is an error rather than a silent black.
export function parseColor(css) {
  const s = String(css).trim();
  if (s[0] === '#') {
    const rgb = parseHex(s);
    if (rgb) return [rgb[0], rgb[1], rgb[2], 255];
  } else {
    const m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.eE+-]+)\s*)?\)$/.exec(s);
    if (m) {
      const a = m[4] === undefined ? 1 : Math.max(0, Math.min(1, Number(m[4])));
      const c = (v) => Math.max(0, Math.min(255, Number(v))) * a;
      return [c(m[1]), c(m[2]), c(m[3]), 255 * a];
    }
  }
  throw new Error(`PixelPen: unsupported colour ${css}`);
}

// How many straight pieces keep the cubic (p0, c1, c2, p1) within FLAT_TOLERANCE.
export function flatPieces(x0, y0, x1, y1, x2, y2, x3, y3) {
  const ax = x0 - 2 * x1 + x2, ay = y0 - 2 * y1 + y2;
  const bx = x1 - 2 * x2 + x3, by = y1 - 2 * y2 + y3;
  const dd = Math.sqrt(Math.max(ax * ax + ay * ay, bx * bx + by * by));
  const n = Math.ceil(Math.sqrt((0.75 * dd) / FLAT_TOLERANCE));
  return n < 1 ? 1 : n > MAX_PIECES ? MAX_PIECES : n;
}

export class PixelPen {
  // Draws onto a transparent buffer of its own, sized by resize.
  constructor() {
    this.words = new Uint32Array(0);
    this.touched = new Int32Array(0);
    this.nt = 0;
    this.w = 0;
    this.h = 0;
    this.setTransform(1, 0, 0, 1, 0, 0);
    this.lineWidth = 1;
    this.stroke_ = [0, 0, 0, 255];
    this.fill_ = [0, 0, 0, 255];
    // The current path: flattened points (x, y, 1 when a subpath starts there) and discs.
    this.pts = new Float64Array(3 * 4096);
    this.np = 0;
    this.discs = [];
  }

  // A transparent w-by-h buffer, cleared. The pen notes each pixel as it first gets ink, so
  // what it drew can be listed and cleared without going over the whole buffer.
  resize(w, h) {
    if (this.w !== w || this.h !== h) {
      this.words = new Uint32Array(w * h);
      this.touched = new Int32Array(w * h);
      this.w = w;
      this.h = h;
      this.nt = 0;
    } else this.clear();
  }

  // Clears what the pen drew.
  clear() {
    const words = this.words, touched = this.touched;
    for (let k = 0; k < this.nt; k++) words[touched[k]] = 0;
    this.nt = 0;
  }

  // Adds what the pen drew onto `out`, opaque packed pixels of the pen's size, each channel
  // stopping at 255. Only the pixels that got ink are visited.
  addOnto(out) {
    addListed(out, this.words, this.touched, this.nt);
  }

  // Lays premultiplied (r, g, b, a) at coverage cov over pixel o (ia is a / 255).
  ink(o, cov, r, g, b, a, ia) {
    const words = this.words;
    const q = words[o];
    const keep = 1 - ia * cov;
    const nr = r * cov + (q & 255) * keep;
    const ng = g * cov + ((q >>> 8) & 255) * keep;
    const nb = b * cov + ((q >>> 16) & 255) * keep;
    const na = a * cov + (q >>> 24) * keep;
    const v = ((na + 0.5) << 24) | ((nb + 0.5) << 16) | ((ng + 0.5) << 8) | (nr + 0.5);
    // Ink too faint to round up leaves a pixel empty; once inked, a pixel never empties again
    // (colour stays at most alpha, and alpha only fades by what is laid over it).
    if (q === 0 && v !== 0) this.touched[this.nt++] = o;
    words[o] = v;
  }

  setTransform(a, b, c, d, e, f) {
    this.ma = a;
    this.mb = b;
    this.mc = c;
    this.md = d;
    this.me = e;
    this.mf = f;
  }

  set strokeStyle(css) {
    this.stroke_ = parseColor(css);
  }

  set fillStyle(css) {
    this.fill_ = parseColor(css);
  }

  beginPath() {
    this.np = 0;
    this.discs.length = 0;
  }

  // Appends a device-pixel point to the path.
  put(x, y, start) {
    if (this.np + 3 > this.pts.length) {
      const more = new Float64Array(this.pts.length * 2);
      more.set(this.pts);
      this.pts = more;
    }
    const p = this.pts;
    p[this.np] = x;
    p[this.np + 1] = y;
    p[this.np + 2] = start;
    this.np += 3;
  }

  moveTo(x, y) {
    this.put(this.ma * x + this.mc * y + this.me, this.mb * x + this.md * y + this.mf, 1);
  }

  lineTo(x, y) {
    this.put(this.ma * x + this.mc * y + this.me, this.mb * x + this.md * y + this.mf, this.np ? 0 : 1);
  }

  bezierCurveTo(c1x, c1y, c2x, c2y, x, y) {
    if (!this.np) this.moveTo(c1x, c1y);
    const { ma, mb, mc, md, me, mf } = this;
    // Flattened in device pixels from the last point.
    const x0 = this.pts[this.np - 3], y0 = this.pts[this.np - 2];
    const ax = ma * c1x + mc * c1y + me, ay = mb * c1x + md * c1y + mf;
    const bx = ma * c2x + mc * c2y + me, by = mb * c2x + md * c2y + mf;
    const ex = ma * x + mc * y + me, ey = mb * x + md * y + mf;
    const n = flatPieces(x0, y0, ax, ay, bx, by, ex, ey);
    for (let k = 1; k <= n; k++) {
      const t = k / n, u = 1 - t;
      const a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      this.put(a * x0 + b * ax + c * bx + d * ex, a * y0 + b * ay + c * by + d * ey, 0);
    }
  }

  // Whole circles only (the discs of beads and knobs).
  arc(x, y, r, a0, a1) {
    if (Math.abs(a1 - a0) < TAU - 1e-9) throw new Error('PixelPen: only whole circles');
    const scale = Math.sqrt(Math.abs(this.ma * this.md - this.mb * this.mc));
    this.discs.push(this.ma * x + this.mc * y + this.me, this.mb * x + this.md * y + this.mf, r * scale);
  }

  stroke() {
    const [r, g, b, a] = this.stroke_;
    const ink = Math.min(1, this.lineWidth);
    if (ink <= 0 || a <= 0) return;
    const p = this.pts;
    for (let k = 3; k < this.np; k += 3) {
      if (p[k + 2]) continue;
      this.hair(p[k - 3], p[k - 2], p[k], p[k + 1], r * ink, g * ink, b * ink, a * ink);
    }
  }

  // Fills the path's discs; a path with lines in it is not something the pen can fill.
  fill() {
    for (let k = 2; k < this.np; k += 3)
      if (!this.pts[k]) throw new Error('PixelPen: only discs can be filled');
    const [r, g, b, a] = this.fill_;
    if (a <= 0) return;
    const d = this.discs;
    for (let k = 0; k < d.length; k += 3) this.disc(d[k], d[k + 1], d[k + 2], r, g, b, a);
  }

  // An anti-aliased one-pixel line from (x0, y0) to (x1, y1): along its longer axis, each
  // pixel whose centre the line passes covers the two pixels across nearest the line, split
  // by distance. Joined lines share no pixels along that axis, so a polyline isn't inked twice
  // at its joints.
  hair(x0, y0, x1, y1, r, g, b, a) {
    let dx = x1 - x0, dy = y1 - y0;
    const steep = Math.abs(dy) > Math.abs(dx);
    if (steep) {
      let t = x0;
      x0 = y0;
      y0 = t;
      t = x1;
      x1 = y1;
      y1 = t;
      t = dx;
      dx = dy;
      dy = t;
    }
    if (dx === 0) return;
    if (x0 > x1) {
      let t = x0;
      x0 = x1;
      x1 = t;
      t = y0;
      y0 = y1;
      y1 = t;
    }
    const slope = (y1 - y0) / (x1 - x0);
    // Along the line only the part inside the buffer.
    const along = steep ? this.h : this.w;
    const from = Math.max(0, Math.ceil(x0 - 0.5)), to = Math.min(along, Math.ceil(x1 - 0.5));
    if (from >= to) return;
    const w = this.w;
    const ia = a / 255;
    if (steep) {
      const across = this.w;
      for (let c = from; c < to; c++) {
        const t = y0 + slope * (c + 0.5 - x0) - 0.5;
        const row = Math.floor(t);
        const f = t - row;
        const base = c * w;
        if (row >= 0 && row < across) this.ink(base + row, 1 - f, r, g, b, a, ia);
        if (f > 0 && row + 1 >= 0 && row + 1 < across) this.ink(base + row + 1, f, r, g, b, a, ia);
      }
    } else {
      const across = this.h;
      for (let c = from; c < to; c++) {
        const t = y0 + slope * (c + 0.5 - x0) - 0.5;
        const row = Math.floor(t);
        const f = t - row;
        if (row >= 0 && row < across) this.ink(row * w + c, 1 - f, r, g, b, a, ia);
        if (f > 0 && row + 1 >= 0 && row + 1 < across) this.ink((row + 1) * w + c, f, r, g, b, a, ia);
      }
    }
  }

  // A filled disc, each pixel covered by how far its centre lies inside the rim (one pixel
  // of soft edge).
  disc(cx, cy, rad, r, g, b, a) {
    const xa = Math.floor(cx - rad - 0.5), xb = Math.ceil(cx + rad + 0.5);
    const ya = Math.floor(cy - rad - 0.5), yb = Math.ceil(cy + rad + 0.5);
    for (let y = ya; y <= yb; y++) {
      for (let x = xa; x <= xb; x++) {
        const ex = x + 0.5 - cx, ey = y + 0.5 - cy;
        const d = Math.sqrt(ex * ex + ey * ey);
        const c = rad + 0.5 - d;
        if (c <= 0 || x < 0 || y < 0 || x >= this.w || y >= this.h) continue;
        this.ink(y * this.w + x, c > 1 ? 1 : c, r, g, b, a, a / 255);
      }
    }
  }
}
