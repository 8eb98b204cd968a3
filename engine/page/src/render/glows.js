// Soft glowing dots and the sizes images are made at; shared by the page and its worker.
import {parseHex} from '../colors.js';

// Whether canvases made from now on keep their pixels in memory (see keepCanvasesInMemory).
let inMemory = false;

// Where neurons are added as pixels, the images they are made from are drawn and read in
// script: on an accelerated canvas each read of a GPU-made image waits for the GPU (~20 ms a
// stamp in SwiftShader), so the page's own images are then made in memory.
export function keepCanvasesInMemory(on) {
  inMemory = !!on;
}

export function makeCanvas(w, h) {
  let c;
  if (typeof document === 'undefined' && typeof OffscreenCanvas !== 'undefined') c = new OffscreenCanvas(w, h);
  else {
    c = document.createElement('canvas');
    c.width = w;
    c.height = h;
  }
  // The first context asked for sets the kind: later plain asks get this one.
  if (inMemory) c.getContext('2d', { willReadFrequently: true });
  return c;
}

// Images copied at their drawn size to a whole-pixel spot: a software canvas copies such an
// image about four times faster than it filters a scaled or shifted one, and most of a frame
// is these copies. Sizes come in steps of an eighth of a doubling (9 %).
export const SIZE_STEPS = 8;

export function sizeStep(px) {
  return Math.round(SIZE_STEPS * Math.log2(Math.max(1, px)));
}

export function stepSize(step) {
  return Math.max(1, Math.round(2 ** (step / SIZE_STEPS)));
}

// The top-left whole pixel for an image of `size` pixels centred on x.
export function snap(x, size) {
  return Math.round(x - size / 2);
}

// The glow's radial gradient: a white-hot centre fading through the colour to nothing at the rim.
export function glowStops(color) {
  const [r, g, b] = parseHex(color) || [255, 255, 255];
  const hot = [Math.min(255, r + 120), Math.min(255, g + 120), Math.min(255, b + 120), 1];
  return [[0, hot], [0.18, [r, g, b, 0.9]], [0.45, [r, g, b, 0.25]], [1, [r, g, b, 0]]];
}

// The glow's premultiplied colour at distance d (0 to 1 of its radius) from the centre, packed
// one to a 32-bit word as the canvas's own bytes read on a little-endian machine (red lowest).
function glowAt(stops, d) {
  if (d >= 1) return 0;
  let k = 1;
  while (stops[k][0] < d) k++;
  const [t0, a] = stops[k - 1], [t1, b] = stops[k];
  const f = (d - t0) / (t1 - t0);
  const al = a[3] + (b[3] - a[3]) * f;
  const ch = (q) => Math.round((a[q] + (b[q] - a[q]) * f) * al);
  return ch(0) | (ch(1) << 8) | (ch(2) << 16);
}

// The glow at s by s pixels, for adding in script. Worked out directly: making and reading
// back a canvas for each size costs far more, above all in a worker.
export function glowPixels(color, s) {
  const stops = glowStops(color);
  const px = new Uint32Array(s * s);
  const c = s / 2;
  for (let y = 0; y < s; y++) {
    for (let x = 0; x < s; x++) px[y * s + x] = glowAt(stops, Math.hypot(x + 0.5 - c, y + 0.5 - c) / c);
  }
  return px;
}

// Steps from a glow's centre to its rim in a ramp: fine enough that a pixel read from the
// nearest step is within one level of the gradient's own.
export const RAMP_STEPS = 1024;

// The glow's colours from centre to rim (RAMP_STEPS + 1 of them, the last nothing), for
// glows too big to keep as pixels.
export function glowRamp(color) {
  const stops = glowStops(color);
  return Uint32Array.from({ length: RAMP_STEPS + 1 }, (_, i) => glowAt(stops, i / RAMP_STEPS));
}

// Sized glows kept, in pixels (a close view asks for big ones).
const GLOW_PIXELS = 4e6;

// A soft glowing dot per colour, for orbs, glows and signal heads.
export class GlowCache {
  constructor() {
    this.map = new Map();
    this.sizedMap = new Map();
    this.sizedPixels = 0;
  }

  clear() {
    this.map.clear();
    this.sizedMap.clear();
    this.sizedPixels = 0;
  }

  // The glow made at `size` pixels, for copying without scaling. Cheap and few (colours times
  // size steps), so made at once.
  sized(color, size) {
    const key = `${color}|${size}`;
    let c = this.sizedMap.get(key);
    if (!c) {
      c = makeCanvas(size, size);
      const ctx = c.getContext('2d');
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(this.get(color), 0, 0, size, size);
      // Dropped all at once when full: looked up for every orb of every frame, so kept a plain map.
      if (this.sizedPixels + size * size > GLOW_PIXELS) {
        this.sizedMap.clear();
        this.sizedPixels = 0;
      }
      this.sizedMap.set(key, c);
      this.sizedPixels += size * size;
    }
    return c;
  }

  get(color) {
    let c = this.map.get(color);
    if (!c) {
      c = makeCanvas(64, 64);
      const ctx = c.getContext('2d');
      const g = ctx.createRadialGradient(32, 32, 0, 32, 32, 32);
      for (const [at, [r, gr, b, a]] of glowStops(color)) g.addColorStop(at, `rgba(${r},${gr},${b},${a})`);
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, 64, 64);
      this.map.set(color, c);
    }
    return c;
  }
}
