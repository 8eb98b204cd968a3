// The bottom of a dark frame, made in script and put onto the canvas in one call: the page's
// background and the tissue (kept ready per size and colours), then every small glowing orb
// added pixel by pixel. A software canvas spends microseconds on each image it draws, so
// thousands of small orbs cost more in calls than in pixels; added here they cost their pixels.
// Big glows cost more in pixels than in calls: in script, where the canvas adds pixels faster,
// those are drawn onto the canvas after the put; with SIMD they are worked out from their
// distance to the centre as they are added. Light backgrounds multiply instead of adding and
// keep the canvas path.
import {parseHex} from '../colors.js';
import {sizeStep, stepSize, glowPixels, glowRamp} from './glows.js';
import {GlowAdder} from './glow_adder.js';

// The body's background, radial-gradient(ellipse at center, bg2 0%, bg 75%), as pixels:
// the ellipse runs through the corners with the box's own proportions.
export function fillBackground(out, w, h, ratio, bg, bg2) {
  const a = parseHex(bg) || [0, 0, 0];
  const b = parseHex(bg2) || a;
  const cw = w / ratio, ch = h / ratio;
  const rx = (cw / 2) * Math.SQRT2, ry = (ch / 2) * Math.SQRT2;
  for (let y = 0; y < h; y++) {
    const dy = ((y + 0.5) / ratio - ch / 2) / ry;
    let o = y * w * 4;
    for (let x = 0; x < w; x++, o += 4) {
      const dx = ((x + 0.5) / ratio - cw / 2) / rx;
      const t = Math.min(1, Math.sqrt(dx * dx + dy * dy) / 0.75);
      out[o] = b[0] + (a[0] - b[0]) * t;
      out[o + 1] = b[1] + (a[1] - b[1]) * t;
      out[o + 2] = b[2] + (a[2] - b[2]) * t;
      out[o + 3] = 255;
    }
  }
}

// Adds premultiplied RGBA pixels (as a canvas gives them back, unpremultiplied) onto an
// opaque buffer of the same size.
export function addPixels(out, rgba) {
  for (let o = 0; o < out.length; o += 4) {
    const al = rgba[o + 3];
    if (!al) continue;
    out[o] += (rgba[o] * al) / 255;
    out[o + 1] += (rgba[o + 1] * al) / 255;
    out[o + 2] += (rgba[o + 2] * al) / 255;
  }
}

// Adds an s-by-s packed premultiplied image at whole pixel (x0, y0), scaled by alpha, onto
// an opaque w-by-h buffer of packed pixels, clipped to it (see addRect).
export function addImage(out, w, h, px, s, x0, y0, alpha) {
  addRect(out, w, h, px, s, s, x0, y0, alpha);
}

// Adds the pixels of `px` at the first `count` indices in `at` onto the same pixels of `out`
// (opaque packed pixels of the same size), each channel stopping at 255 (see addRect).
export function addListed(out, px, at, count) {
  for (let k = 0; k < count; k++) {
    const o = at[k];
    const p = px[o];
    const q = out[o];
    let rb = (q & 0xff00ff) + (p & 0xff00ff);
    const over = rb & 0x1000100;
    rb = (rb | (over - (over >>> 8))) & 0xff00ff;
    let g = ((q >>> 8) & 0xff) + ((p >>> 8) & 0xff);
    if (g > 255) g = 255;
    out[o] = (q & 0xff000000) | rb | (g << 8);
  }
}

// Adds a pw-by-ph picture of packed premultiplied pixels at whole pixel (x0, y0), scaled by
// alpha, onto an opaque w-by-h buffer of packed pixels, clipped to it. Each channel stops at
// 255 like the canvas's adding does. Red and blue are added together in one word (their sums
// can't reach each other), green on its own.
export function addRect(out, w, h, px, pw, ph, x0, y0, alpha = 1) {
  const xa = Math.max(0, x0), xb = Math.min(w, x0 + pw);
  const ya = Math.max(0, y0), yb = Math.min(h, y0 + ph);
  if (xa >= xb || ya >= yb) return;
  const k = Math.round(Math.min(1, alpha) * 256);
  if (k <= 0) return;
  for (let y = ya; y < yb; y++) {
    let o = y * w + xa;
    let j = (y - y0) * pw + (xa - x0);
    for (let x = xa; x < xb; x++, o++, j++) {
      const p = px[j];
      if (p === 0) continue;
      const q = out[o];
      let rb = (q & 0xff00ff) + ((((p & 0xff00ff) * k) >>> 8) & 0xff00ff);
      const over = rb & 0x1000100;
      rb = (rb | (over - (over >>> 8))) & 0xff00ff;
      let g = ((q >>> 8) & 0xff) + ((((p >>> 8) & 0xff) * k) >>> 8);
      if (g > 255) g = 255;
      out[o] = (q & 0xff000000) | rb | (g << 8);
    }
  }
}

// Adds a pw-by-ph picture of packed premultiplied pixels scaled by `scale` (from its corner at
// (x0, y0), any fraction) and by alpha onto an opaque w-by-h buffer of packed pixels, clipped
// to it: each pixel takes the picture's four nearest pixels at its centre, weighted by distance
// (bilinear, as a canvas scales an image), the picture being empty around its edge.
export function addScaled(out, w, h, px, pw, ph, x0, y0, scale, alpha = 1) {
  if (!(scale > 0)) return;
  const xa = Math.max(0, Math.floor(x0)), xb = Math.min(w, Math.ceil(x0 + pw * scale));
  const ya = Math.max(0, Math.floor(y0)), yb = Math.min(h, Math.ceil(y0 + ph * scale));
  const a = Math.min(1, alpha);
  if (xa >= xb || ya >= yb || !(a > 0)) return;
  const inv = 1 / scale;
  const at = (u, v) => (u >= 0 && v >= 0 && u < pw && v < ph ? px[v * pw + u] : 0);
  for (let y = ya; y < yb; y++) {
    const v = (y + 0.5 - y0) * inv - 0.5;
    const v0 = Math.floor(v), fv = v - v0;
    let o = y * w + xa;
    for (let x = xa; x < xb; x++, o++) {
      const u = (x + 0.5 - x0) * inv - 0.5;
      const u0 = Math.floor(u), fu = u - u0;
      const p00 = at(u0, v0), p10 = at(u0 + 1, v0), p01 = at(u0, v0 + 1), p11 = at(u0 + 1, v0 + 1);
      if (!(p00 | p10 | p01 | p11)) continue;
      const w00 = (1 - fu) * (1 - fv) * a, w10 = fu * (1 - fv) * a, w01 = (1 - fu) * fv * a, w11 = fu * fv * a;
      const q = out[o];
      let r = (q & 0xff) + Math.round((p00 & 0xff) * w00 + (p10 & 0xff) * w10 + (p01 & 0xff) * w01 + (p11 & 0xff) * w11);
      let g = ((q >>> 8) & 0xff) +
          Math.round(((p00 >>> 8) & 0xff) * w00 + ((p10 >>> 8) & 0xff) * w10 + ((p01 >>> 8) & 0xff) * w01 + ((p11 >>> 8) & 0xff) * w11);
      let b = ((q >>> 16) & 0xff) + Math.round(((p00 >>> 16) & 0xff) * w00 + ((p10 >>> 16) & 0xff) * w10 +
          ((p01 >>> 16) & 0xff) * w01 + ((p11 >>> 16) & 0xff) * w11);
      if (r > 255) r = 255;
      if (g > 255) g = 255;
      if (b > 255) b = 255;
      out[o] = (q & 0xff000000) | r | (g << 8) | (b << 16);
    }
  }
}

// Glows up to this wide (device pixels) are added from pixels kept per colour and size; wider
// ones are drawn by the canvas after the put where glows are added in script (the canvas adds
// big ones faster), and with SIMD are added from the colour's ramp (several times faster than
// the canvas draws a scaled image: a close view of a young layout has thousands of glows over
// 48 pixels and hundreds over 128, 10 to 20 million pixels a frame).
export const BIG_GLOW = 48;
export const BIG_GLOW_SIMD = 128;
// On the canvas path, glows up to this many device pixels wide are copied from images made at
// their size; bigger ones (a close view) are the soft dot scaled as drawn: copies at their size
// would take megabytes each and a smooth gradient scales well.
export const BIG_SIZED_GLOW = 128;
// Premultiplied glow pixels kept, at four bytes each.
const KEPT_PIXELS = 3e6;
// The room a layer's adder needs for the glows it keeps.
export const ADDER_GLOW_PIXELS = KEPT_PIXELS + BIG_GLOW_SIMD * BIG_GLOW_SIMD;

// Small glows of a frame as plain numbers, ORB_FIELDS to a glow: colour (index into
// `colors`), size, x, y, alpha; enough to add them anywhere, a worker included.
export const ORB_FIELDS = 5;

export class BaseLayer {
  // `adder`: a GlowAdder to add the glows with (null: in script). Its memory then holds the
  // frame and the glows kept.
  constructor(adder = GlowAdder.create(ADDER_GLOW_PIXELS)) {
    this.adder = adder;
    // The widest glow added here.
    this.bigGlow = adder ? BIG_GLOW_SIMD : BIG_GLOW;
    this.adderGeneration = adder ? adder.generation : 0;
    this.key = '';
    this.ready = null; // background and tissue
    this.image = null;
    this.w = 0;
    this.h = 0;
    this.open = false;
    this.pixels = new Map(); // colour -> premultiplied glow pixels by size
    this.kept = 0;
    this.later = []; // big glows for the canvas: image, x, y, size, alpha
    this.huge = []; // big glows added from ramps: colour, x, y, size, alpha
    this.cells = []; // neuron stamps as pixels, added after the links: stamp, x, y, alpha, scale
    this.room = null; // the adder's scratch room, cells are copied there to be added
    // The small glows of the open frame (ORB_FIELDS each) and the note each belongs to.
    this.orbs = new Float32Array(ORB_FIELDS * 1024);
    this.notes = new Int32Array(1024);
    this.count = 0;
    this.colors = [];
    this.colorIndex = new Map();
  }

  // Makes the background (and tissue, when given) for a w-by-h device-pixel canvas, once per key.
  prepare(key, w, h, ratio, bg, bg2, tissue) {
    if (key === this.key && this.image) return;
    const ready = new Uint8ClampedArray(w * h * 4);
    fillBackground(ready, w, h, ratio, bg, bg2);
    if (tissue) {
      // The tissue is made at half size and stretched once, as the canvas would every frame.
      const full = document.createElement('canvas');
      full.width = w;
      full.height = h;
      const fctx = full.getContext('2d', { willReadFrequently: true });
      fctx.drawImage(tissue, 0, 0, w, h);
      addPixels(ready, fctx.getImageData(0, 0, w, h).data);
    }
    this.adopt(key, w, h, ready);
    this.words = this.frameWords();
    this.image =
        new ImageData(new Uint8ClampedArray(this.words.buffer, this.words.byteOffset, this.words.byteLength), w, h);
  }

  // Packed pixels of the layer's size to paint a frame in: in the adder's memory when there is
  // one (growing it drops the glows kept there).
  frameWords() {
    if (!this.adder) return new Uint32Array(this.w * this.h);
    const words = this.adder.frame(this.w, this.h);
    if (this.adder.generation !== this.adderGeneration) {
      this.adderGeneration = this.adder.generation;
      this.pixels.clear();
      this.kept = 0;
    }
    return words;
  }

  // Takes a background made elsewhere (the page's, in a worker).
  adopt(key, w, h, ready) {
    this.key = key;
    this.w = w;
    this.h = h;
    this.ready = ready;
  }

  // Opens a frame: small glows are noted from here on (add) and added at the end.
  begin() {
    this.later.length = 0;
    this.huge.length = 0;
    this.cells.length = 0;
    this.count = 0;
    this.colors.length = 0;
    this.colorIndex.clear();
    this.open = true;
  }

  // Notes the glow of `color` at s pixels square (at most bigGlow) centred at device pixel
  // (x, y), for note `note` (-1: none).
  add(color, s, x, y, alpha, note = -1) {
    let c = this.colorIndex.get(color);
    if (c === undefined) {
      c = this.colors.length;
      this.colors.push(color);
      this.colorIndex.set(color, c);
    }
    if (this.count === this.notes.length) {
      const orbs = new Float32Array(this.orbs.length * 2);
      orbs.set(this.orbs);
      this.orbs = orbs;
      const notes = new Int32Array(this.notes.length * 2);
      notes.set(this.notes);
      this.notes = notes;
    }
    const o = this.count * ORB_FIELDS;
    this.orbs[o] = c;
    this.orbs[o + 1] = s;
    this.orbs[o + 2] = x;
    this.orbs[o + 3] = y;
    this.orbs[o + 4] = alpha;
    this.notes[this.count++] = note;
  }

  // The frame's small glows with each note's moved on by k of its steps (device pixels
  // stepX/stepY times ratio): where they will be k frames on. A fresh copy, to hand away.
  ahead(stepX, stepY, k, ratio) {
    const out = this.orbs.slice(0, this.count * ORB_FIELDS);
    const f = k * ratio;
    for (let j = 0; j < this.count; j++) {
      const i = this.notes[j];
      if (i < 0) continue;
      out[j * ORB_FIELDS + 2] += f * stepX[i];
      out[j * ORB_FIELDS + 3] += f * stepY[i];
    }
    return out;
  }

  // Fills `words` (packed pixels of the layer's size) with the background and adds the glows
  // `orbs` (ORB_FIELDS each, colours from `colors`). With an adder they are painted in its
  // memory and copied to `words` if they are elsewhere.
  paint(words, colors, orbs, count = orbs.length / ORB_FIELDS) {
    const adder = this.adder;
    const into = adder && words.buffer !== adder.memory.buffer ? this.frameWords() : words;
    new Uint8ClampedArray(into.buffer, into.byteOffset, into.byteLength).set(this.ready);
    for (let j = 0, o = 0; j < count; j++, o += ORB_FIELDS) {
      const s = orbs[o + 1];
      const px = this.glowPixels(colors[orbs[o]], s);
      const x0 = Math.round(orbs[o + 2] - s / 2), y0 = Math.round(orbs[o + 3] - s / 2);
      if (adder && px.buffer === into.buffer) adder.addRect(into, this.w, this.h, px, s, s, x0, y0, orbs[o + 4]);
      else addImage(into, this.w, this.h, px, s, x0, y0, orbs[o + 4]);
    }
    if (into !== words) words.set(into);
  }

  // The glow of `color` at s pixels square, premultiplied and packed; kept within KEPT_PIXELS.
  glowPixels(color, s) {
    let sizes = this.pixels.get(color);
    if (!sizes) {
      sizes = [];
      this.pixels.set(color, sizes);
    }
    let px = sizes[s];
    if (!px) {
      if (this.kept + s * s > KEPT_PIXELS) {
        this.pixels.clear();
        this.pixels.set(color, sizes);
        sizes.length = 0;
        this.kept = 0;
        if (this.adder) this.adder.forget();
      }
      px = glowPixels(color, s);
      if (this.adder) px = this.adder.keep(px) || px;
      sizes[s] = px;
      this.kept += s * s;
    }
    return px;
  }

  // The colour's ramp for glows too big to keep (see glowRamp), kept in the adder's memory
  // with the glow pixels.
  ramp(color) {
    const key = `ramp ${color}`;
    let ramp = this.pixels.get(key);
    if (!ramp) {
      const made = glowRamp(color);
      if (this.kept + made.length > KEPT_PIXELS) {
        this.pixels.clear();
        this.kept = 0;
        this.adder.forget();
      }
      ramp = this.adder.keep(made);
      this.pixels.set(key, ramp);
      this.kept += made.length;
    }
    return ramp;
  }

  // A glow wider than bigGlow, added from its colour's ramp: `size` pixels across centred on
  // (x, y). Only with an adder.
  addHuge(color, x, y, size, alpha) {
    this.huge.push(color, x, y, size, alpha);
  }

  // A neuron stamp kept as pixels (`stamp.px`, stamp.width by stamp.height), added times alpha
  // once the links are in (the canvas drew it over them): at whole device pixel (x, y), or
  // scaled by `scale` (a flash) with its corner at (x, y).
  addCell(stamp, x, y, alpha, scale = 1) {
    this.cells.push(stamp, x, y, alpha, scale);
  }

  // The adder's scratch room as packed pixels, seen anew only when its memory has grown.
  scratchRoom() {
    const adder = this.adder;
    if (!this.room || this.room.buffer !== adder.memory.buffer)
      this.room = new Uint32Array(adder.memory.buffer, adder.scratchAt, adder.scratchBytes >> 2);
    return this.room;
  }

  // An image drawn by the canvas, added after the put: `size` pixels square centred on (x, y).
  addLater(img, x, y, size, alpha) {
    this.later.push(img, x, y, size, alpha);
  }

  // Puts the frame's base onto ctx, then adds the big glows. `made`, when given, is the base
  // made elsewhere (an ImageData of the layer's size, painted from this frame's glows or
  // nearly so): it is put instead. `over`, when given, draws onto the layer's own pixels
  // (`words`, packed) once its glows are in, before the put.
  end(ctx, made = null, over = null) {
    const huge = this.huge;
    if (!made) this.paint(this.words, this.colors, this.orbs, this.count);
    else if (huge.length || over || this.cells.length) {
      // The big glows go on top of the base made elsewhere, in the layer's own frame.
      new Uint8Array(this.words.buffer, this.words.byteOffset, this.words.byteLength).set(made.data);
      made = null;
    }
    for (let k = 0; k < huge.length; k += 5) {
      const s = huge[k + 3];
      this.adder.addRadial(
          this.words, this.w, this.h, this.ramp(huge[k]), huge[k + 1], huge[k + 2], s / 2, huge[k + 4]);
    }
    huge.length = 0;
    if (over) over(this.words);
    const cells = this.cells;
    // With the adder, each cell is copied into its scratch room and added there four pixels
    // at a time (the same sums as addRect): hundreds of cells a frame took the page ~12 ms
    // in script.
    const adder = this.adder;
    const room = cells.length && adder && this.words.buffer === adder.memory.buffer ? this.scratchRoom() : null;
    for (let k = 0; k < cells.length; k += 5) {
      const c = cells[k];
      if (cells[k + 4] !== 1)
        addScaled(this.words, this.w, this.h, c.px, c.width, c.height, cells[k + 1], cells[k + 2], cells[k + 4], cells[k + 3]);
      else if (room && c.px.length <= room.length) {
        room.set(c.px);
        adder.addRect(this.words, this.w, this.h, room, c.width, c.height, cells[k + 1], cells[k + 2], cells[k + 3]);
      } else addRect(this.words, this.w, this.h, c.px, c.width, c.height, cells[k + 1], cells[k + 2], cells[k + 3]);
    }
    cells.length = 0;
    ctx.putImageData(made || this.image, 0, 0);
    this.open = false;
    const later = this.later;
    if (!later.length) return;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'lighter';
    for (let k = 0; k < later.length; k += 5) {
      const img = later[k], s = later[k + 3];
      ctx.globalAlpha = Math.min(1, later[k + 4]);
      if (img.width === s) ctx.drawImage(img, Math.round(later[k + 1] - s / 2), Math.round(later[k + 2] - s / 2));
      else ctx.drawImage(img, later[k + 1] - s / 2, later[k + 2] - s / 2, s, s);
    }
    ctx.restore();
    later.length = 0;
  }
}

// A glowing orb of about `size` device pixels, centred on device point (x, y), into an open
// base: those up to the base's bigGlow added there from kept pixels, bigger ones from ramps
// with SIMD, else the soft dot scaled by the canvas. `note`: the note it shows, if any (the
// small glows move on with it).
export function addOrb(base, glows, color, x, y, size, alpha, note = -1) {
  const s = stepSize(sizeStep(size));
  if (s <= base.bigGlow) base.add(color, s, x, y, alpha, note);
  else if (base.adder) base.addHuge(color, x, y, s, alpha);
  else base.addLater(glows.get(color), x, y, s, alpha);
}
