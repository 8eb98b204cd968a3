// What is kept of the neuron images: sprite sets per colour, cell type and variant, a few
// sharp close-ups, the white cells, and stamps at their drawn size and turn in a bounded LRU.
// Only look-ups and keeping here; sprites.js decides what is made when.
import {makeCanvas, stepSize} from './glows.js';
import {drawCell, cellKey, ROTATIONS, SPRITE} from './cell.js';

export const MAX_CLOSEUPS = 24;
// Neurons up to this many device pixels wide are copied from stamps made at their drawn size
// and turn (see SpriteFactory.sized); larger ones are turned and scaled as they are drawn (few
// of them fit in a frame's budget).
export const STAMP_MAX = 176;
// Stamps kept, in pixels (about 32 MB): several times what one frame's budget can show.
export const STAMP_PIXELS = 8e6;
// Stamp boxes remembered (a few bytes each).
export const MAX_BOXES = 20000;

// Stand-ins for a missing stamp, nearest first: (size steps, turn steps) away.
const NEAR = [[1, 0], [-1, 0], [0, 1], [0, -1], [1, 1], [1, -1], [-1, 1], [-1, -1], [2, 0], [-2, 0], [0, 2], [0, -2]];

// Bitmaps hold memory until closed; a released entry is marked gone for holders that kept it.
export function release(entry) {
  const img = entry && entry.img;
  if (img && typeof img.close === 'function') img.close();
  if (entry && typeof entry === 'object') entry.gone = true;
}

// Least recently used images, bounded by their total pixels.
export class ImageCache {
  constructor(maxPixels) {
    this.map = new Map();
    this.pixels = 0;
    this.maxPixels = maxPixels;
  }

  get(key) {
    const c = this.map.get(key);
    if (c !== undefined) {
      this.map.delete(key);
      this.map.set(key, c);
    }
    return c;
  }

  // `entry` has a width and height (a canvas, or an object with an image in `img`).
  set(key, entry) {
    const old = this.map.get(key);
    if (old) {
      this.pixels -= old.width * old.height;
      this.map.delete(key);
      release(old);
    }
    this.map.set(key, entry);
    this.pixels += entry.width * entry.height;
    for (const [k, c] of this.map) {
      if (this.pixels <= this.maxPixels || k === key) break;
      this.map.delete(k);
      this.pixels -= c.width * c.height;
      release(c);
    }
  }

  get size() {
    return this.map.size;
  }

  clear() {
    for (const c of this.map.values()) release(c);
    this.map.clear();
    this.pixels = 0;
  }
}

export class SpriteCache {
  constructor() {
    this.stamps = new Map(); // cellKey -> white cell (a canvas, or a bitmap from the worker)
    this.sprites = new Map(); // color|type|variant -> { sharp, mid, small: [40, 80, 160], blur, blurSmall }
    this.closeups = new Map(); // color|type|variant -> canvas or bitmap (insertion order = age)
    this.atSize = new ImageCache(STAMP_PIXELS);
    this.styleIds = new Map();
    this.spriteIds = 0;
    this.boxes = new Map(); // cell shape|size|turn|... -> visible box of its stamps (or null)
  }

  key(color, type, variant) {
    return `${color}|${type}|${variant}`;
  }

  // The name of a stamp: a number (hundreds are looked up a frame while a layout moves) made
  // of its style, sprite set, size (up to STAMP_MAX), blurred or not and turn.
  stampKey(sprite, size, r, blurred, style) {
    let styleId = this.styleIds.get(style);
    if (styleId === undefined) this.styleIds.set(style, (styleId = this.styleIds.size));
    return (((styleId * 65536 + sprite.id) * 256 + size) * 2 + (blurred ? 1 : 0)) * ROTATIONS + r;
  }

  // A kept stamp one size step or turn from the one of (step, r), nearest first, or null.
  nearStamp(sprite, step, r, blurred, style) {
    for (const [ds, dr] of NEAR) {
      const near = this.atSize.map.get(
          this.stampKey(sprite, stepSize(step + ds), (r + dr + ROTATIONS) % ROTATIONS, blurred, style));
      if (near) return near;
    }
    return null;
  }

  // A stamp handed out before, still kept: marks it used again. False once it was dropped.
  reuse(stamp) {
    return !!stamp && !stamp.gone && this.atSize.get(stamp.key) === stamp;
  }

  // The stamp of `key` (as sized named it in `wanted`) once it is made, else undefined: a note
  // shown with a stand-in looks only for that, not for names and neighbours anew each frame.
  made(key) {
    return this.atSize.get(key);
  }

  // Keeps a stamp's visible part (`box` of its `size` square; null: nothing shows): its image,
  // or `px`, its packed premultiplied pixels for adding into the base (see pixelStamps).
  keepStamp(key, img, box, size, px = null) {
    this.atSize.set(key, {
      key,
      img,
      px,
      dx: box ? box.x : 0,
      dy: box ? box.y : 0,
      size,
      width: box ? box.w : 0,
      height: box ? box.h : 0
    });
  }

  // The visible box of stamps of one cell shape, size and turn (they share it whatever the
  // colour), from `read()` the first time.
  boxFor(shape, read) {
    let box = this.boxes.get(shape);
    if (box === undefined) {
      box = read();
      if (this.boxes.size >= MAX_BOXES) this.boxes.clear();
      this.boxes.set(shape, box);
    }
    return box;
  }

  // A finished sprite set of `job` (images made here or by the worker).
  keepSet(job, { sharp, small, blur, blurSmall }) {
    this.sprites.set(job.k, {
      k: job.k,
      id: this.spriteIds++,
      shape: job.type * 3 + job.variant,
      sharp,
      mid: small[2],
      small,
      blur,
      blurSmall
    });
  }

  keepCloseup(key, img) {
    this.closeups.set(key, img);
    while (this.closeups.size > MAX_CLOSEUPS) {
      const [oldest, old] = this.closeups.entries().next().value;
      this.closeups.delete(oldest);
      if (old.close) old.close();
    }
  }

  // A close-up if kept (marked recent), else undefined.
  keptCloseup(key) {
    const c = this.closeups.get(key);
    if (c) {
      this.closeups.delete(key);
      this.closeups.set(key, c);
    }
    return c;
  }

  // The white cell of a type, variant and scale, drawn the first time.
  stamp(type, variant, scale = 1) {
    const k = cellKey(type, variant, scale);
    let s = this.stamps.get(k);
    if (!s) {
      s = makeCanvas(SPRITE * scale, SPRITE * scale);
      drawCell(s.getContext('2d'), type, variant, scale);
      this.stamps.set(k, s);
    }
    return s;
  }

  clear() {
    this.sprites.clear();
    this.closeups.clear();
    this.atSize.clear();
  }
}
