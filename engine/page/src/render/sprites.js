// Procedural neuron sprites: four seeded cell types drawn once as white stamps, tinted per
// colour, with a blurred half-size copy and a few sharp close-ups. Built a few at a time
// inside a per-frame time budget so drawing never stalls.
import { seededRandom, hash1 } from '../hash.js';
import { parseHex } from '../colors.js';
import { makeCanvas, SIZE_STEPS, sizeStep, stepSize, snap, GlowCache } from './glows.js';

export { SIZE_STEPS, sizeStep, stepSize, snap, GlowCache };

export const SPRITE = 320;
export const BODY = 12;
export const MAX_SEGMENTS = 6500;
export const MAX_CLOSEUPS = 24;
export const TYPES = ['pyramidal', 'stellate', 'purkinje', 'bipolar'];

// The cell type of a note: Purkinje for the diary, pyramidal for concepts and hubs, bipolar
// for tasks, otherwise a fixed coin per note.
export function cellType(i, groupName, layerName) {
  if (groupName === 'Diary') return 2;
  if (layerName === 'Concepts' || layerName === 'Hubs') return 0;
  if (layerName === 'Tasks & news') return 3;
  return hash1(3.7 * i + 1) < 0.6 ? 0 : 1;
}

export function cellVariant(i) {
  return Math.floor(3 * hash1(i + 11));
}

// Draws the cell's geometry in white onto ctx, centred, at the given scale. Returns the
// number of segments drawn.
export function drawCell(ctx, type, variant, scale = 1) {
  const rand = seededRandom(type * 97 + variant * 13 + 7);
  const c = (SPRITE * scale) / 2;
  let segments = 0;
  ctx.save();
  ctx.translate(c, c);
  ctx.scale(scale, scale);
  ctx.lineCap = 'round';
  ctx.strokeStyle = '#fff';
  ctx.fillStyle = '#fff';
  const branch = (x, y, ang, len, w, depth, spines, curl = 0.22) => {
    let px = x, py = y, a = ang;
    const steps = Math.max(3, Math.round(len / 5));
    const stepLen = len / steps;
    for (let s = 0; s < steps && segments < MAX_SEGMENTS; s++) {
      a += (rand() - 0.5) * curl;
      const nx = px + Math.cos(a) * stepLen;
      const ny = py + Math.sin(a) * stepLen;
      const ww = Math.max(0.35, w * (1 - (s / steps) * 0.7));
      ctx.globalAlpha = 0.55 + 0.45 * (ww / (w + 0.01));
      ctx.lineWidth = ww;
      ctx.beginPath();
      ctx.moveTo(px, py);
      ctx.lineTo(nx, ny);
      ctx.stroke();
      segments++;
      if (spines && rand() < 0.5 && segments < MAX_SEGMENTS) {
        const sa = a + (rand() < 0.5 ? 1 : -1) * (0.9 + rand() * 0.6);
        ctx.lineWidth = 0.45;
        ctx.globalAlpha = 0.55;
        ctx.beginPath();
        ctx.moveTo(nx, ny);
        ctx.lineTo(nx + Math.cos(sa) * 1.8, ny + Math.sin(sa) * 1.8);
        ctx.stroke();
        segments++;
      }
      if (depth > 0 && s > 1 && rand() < 0.16) {
        branch(nx, ny, a + (rand() < 0.5 ? 1 : -1) * (0.35 + rand() * 0.5), len * (0.45 + rand() * 0.25), ww * 0.75, depth - 1, spines, curl);
      }
      px = nx;
      py = ny;
    }
    if (depth > 0 && segments < MAX_SEGMENTS) {
      branch(px, py, a - 0.35 - rand() * 0.3, len * 0.5, w * 0.45, depth - 1, spines, curl);
      branch(px, py, a + 0.35 + rand() * 0.3, len * 0.5, w * 0.45, depth - 1, spines, curl);
    }
  };
  const axon = (x, y, ang, len) => {
    let px = x, py = y, a = ang;
    const steps = Math.round(len / 6);
    for (let s = 0; s < steps && segments < MAX_SEGMENTS; s++) {
      a += (rand() - 0.5) * 0.12;
      const nx = px + Math.cos(a) * 6;
      const ny = py + Math.sin(a) * 6;
      // Myelin sheaths with gaps (nodes of Ranvier) along the middle of the axon.
      const myelin = s > 3 && s < steps - 4 && s % 5 !== 0;
      ctx.lineWidth = myelin ? 2.1 : 0.9;
      ctx.globalAlpha = myelin ? 0.75 : 0.9;
      ctx.beginPath();
      ctx.moveTo(px, py);
      ctx.lineTo(nx, ny);
      ctx.stroke();
      segments++;
      px = nx;
      py = ny;
    }
    for (let t = 0; t < 4; t++) {
      const ta = a + (t - 1.5) * 0.45;
      const ex = px + Math.cos(ta) * 14;
      const ey = py + Math.sin(ta) * 14;
      ctx.lineWidth = 0.6;
      ctx.beginPath();
      ctx.moveTo(px, py);
      ctx.lineTo(ex, ey);
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(ex, ey, 1.4, 0, Math.PI * 2);
      ctx.fill();
      segments += 2;
    }
  };
  const up = -Math.PI / 2;
  const down = Math.PI / 2;
  if (type === 0) {
    // Pyramidal: apical trunk with oblique branches and a tuft, basal dendrites, axon down.
    let px = 0, py = -BODY * 0.8;
    const trunk = 95 + rand() * 25;
    for (let s = 0; s < trunk / 6 && segments < MAX_SEGMENTS; s++) {
      const nx = px + (rand() - 0.5) * 1.6;
      const ny = py - 6;
      ctx.lineWidth = 3.2 * (1 - s / (trunk / 6)) + 0.7;
      ctx.globalAlpha = 0.95;
      ctx.beginPath();
      ctx.moveTo(px, py);
      ctx.lineTo(nx, ny);
      ctx.stroke();
      segments++;
      if (s > 2 && rand() < 0.28) branch(nx, ny, up + (rand() < 0.5 ? -1 : 1) * (0.7 + rand() * 0.5), 22 + rand() * 20, 1.2, 1, true);
      px = nx;
      py = ny;
    }
    for (let t = 0; t < 5; t++) branch(px, py, up + (t - 2) * 0.4 + (rand() - 0.5) * 0.2, 22 + rand() * 18, 1.1, 1, true);
    const basal = 4 + Math.floor(rand() * 3);
    for (let b = 0; b < basal; b++) {
      const a = down + ((b / (basal - 1)) - 0.5) * 2.6 + (rand() - 0.5) * 0.3;
      branch(Math.cos(a) * BODY * 0.8, Math.sin(a) * BODY * 0.8, a, 34 + rand() * 22, 2, 2, true);
    }
    axon(0, BODY, down + (rand() - 0.5) * 0.2, 110 + rand() * 25);
  } else if (type === 1) {
    // Spiny stellate: six to nine radial dendrites.
    const n = 6 + Math.floor(rand() * 4);
    for (let b = 0; b < n; b++) {
      const a = (b / n) * Math.PI * 2 + (rand() - 0.5) * 0.5;
      branch(Math.cos(a) * BODY * 0.8, Math.sin(a) * BODY * 0.8, a, 45 + rand() * 35, 2, 2, true, 0.3);
    }
    axon(0, BODY, down + 0.3, 80);
  } else if (type === 2) {
    // Purkinje: two dense fans above the body.
    for (const side of [-1, 1]) {
      const a = up + side * 0.45;
      branch(side * BODY * 0.4, -BODY * 0.8, a, 40, 3, 4, true, 0.3);
    }
    axon(0, BODY, down, 90);
  } else {
    // Bipolar: one dendrite up, the axon down.
    branch(0, -BODY * 0.9, up, 80 + rand() * 30, 2.4, 2, true, 0.18);
    axon(0, BODY * 0.9, down, 120);
  }
  ctx.globalAlpha = 1;
  ctx.restore();
  return segments;
}

// A tinted, shaded sprite from a white stamp, on a new canvas or `cv` (size by size).
export function tint(stamp, color, size, cv = makeCanvas(size, size)) {
  const ctx = cv.getContext('2d');
  ctx.clearRect(0, 0, size, size);
  ctx.drawImage(stamp, 0, 0, size, size);
  ctx.globalCompositeOperation = 'source-in';
  ctx.fillStyle = color;
  ctx.fillRect(0, 0, size, size);
  ctx.globalCompositeOperation = 'source-over';
  const c = size / 2;
  const k = size / SPRITE;
  const rgb = parseHex(color) || [255, 255, 255];
  const lit = `rgb(${Math.min(255, rgb[0] + 90)},${Math.min(255, rgb[1] + 90)},${Math.min(255, rgb[2] + 90)})`;
  const body = ctx.createRadialGradient(c - 3 * k, c - 4 * k, 1, c, c, BODY * k);
  body.addColorStop(0, lit);
  body.addColorStop(0.7, color);
  body.addColorStop(1, `rgba(${rgb[0]},${rgb[1]},${rgb[2]},0.6)`);
  ctx.fillStyle = body;
  ctx.beginPath();
  ctx.arc(c, c, BODY * k, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = `rgba(${rgb[0] >> 2},${rgb[1] >> 2},${rgb[2] >> 2},0.55)`;
  ctx.beginPath();
  ctx.arc(c + 1 * k, c + 0.5 * k, BODY * 0.45 * k, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = 'rgba(255,255,255,0.85)';
  ctx.beginPath();
  ctx.arc(c + 2 * k, c - 0.5 * k, BODY * 0.14 * k, 0, Math.PI * 2);
  ctx.fill();
  const rand = seededRandom(size + rgb[0] * 7 + rgb[1] * 3 + rgb[2]);
  ctx.fillStyle = 'rgba(255,255,255,0.35)';
  for (let s = 0; s < 7; s++) {
    const a = rand() * Math.PI * 2;
    const r = (0.5 + rand() * 0.4) * BODY * k;
    ctx.fillRect(c + Math.cos(a) * r, c + Math.sin(a) * r, 0.8 * k, 0.8 * k);
  }
  return cv;
}

// A blurred copy of src at size by size, on a new canvas or `cv`, by way of `small` (a
// quarter of the size).
export function blurred(src, size, small = makeCanvas(blurStep(size), blurStep(size)), cv = makeCanvas(size, size)) {
  // Down and up again: a cheap blur that works in every engine.
  const sctx = small.getContext('2d');
  sctx.clearRect(0, 0, small.width, small.height);
  sctx.drawImage(src, 0, 0, small.width, small.height);
  const ctx = cv.getContext('2d');
  ctx.clearRect(0, 0, size, size);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(small, 0, 0, size, size);
  return cv;
}

export function blurStep(size) {
  return Math.max(8, size >> 2);
}

export const ROTATIONS = 16;
export const SMALL_LEVELS = [40, 80, 160];

// Neurons up to this many device pixels wide are copied from stamps made at their drawn size
// and turn (see SpriteFactory.sized); larger ones are turned and scaled as they are drawn (few
// of them fit in a frame's budget).
export const STAMP_MAX = 176;
// Stamps kept, in pixels (about 32 MB): several times what one frame's budget can show.
export const STAMP_PIXELS = 8e6;
// Stamp boxes remembered (a few bytes each).
const MAX_BOXES = 20000;
// Time for making stamps in one frame (ms); until its stamp exists a neuron is drawn the slow way.
export const STAMP_BUDGET_MS = 3;
// Stamps made in one frame that a neighbour stands in for meanwhile.
export const SPARE_PER_FRAME = 1;
// Jobs the sprite worker has at once. One, asked for in a frame's pump: at most a job a frame,
// so the worker takes less of the cores the frames need the slower they come, and a job asked
// for later (a nearer note) is never stuck behind many.
const IN_FLIGHT = 1;

// Stand-ins for a missing stamp, nearest first: (size steps, turn steps) away.
const NEAR = [[1, 0], [-1, 0], [0, 1], [0, -1], [1, 1], [1, -1], [-1, 1], [-1, -1], [2, 0], [-2, 0], [0, 2], [0, -2]];

// Bitmaps hold memory until closed; a released entry is marked gone for holders that kept it.
function release(entry) {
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

// The name a white cell of a type, variant and scale is kept under.
export function cellKey(type, variant, scale) {
  return `${type * 3 + variant}@${scale}`;
}

// Draws a canvas's recorded drawing through now (a one-pixel read does it); returns it.
function drawnThrough(cv) {
  cv.getContext('2d').getImageData(0, 0, 1, 1);
  return cv;
}

// Halves a canvas down to the given sizes, each from the one above, for cheap scaled drawing;
// onto new canvases or those in `into`.
export function mips(src, sizes, into = sizes.map((size) => makeCanvas(size, size))) {
  const out = [];
  let from = src;
  for (const [k, size] of sizes.entries()) {
    const cv = into[k];
    const ctx = cv.getContext('2d');
    ctx.clearRect(0, 0, size, size);
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(from, 0, 0, size, size);
    out.push(cv);
    from = cv;
  }
  return out;
}

// The sharp copy to scale to `size` pixels: the smallest not much smaller than that.
export function sharpFor(sprite, size) {
  for (let k = 0; k < SMALL_LEVELS.length; k++) if (size <= SMALL_LEVELS[k] * 1.05) return sprite.small[k];
  return sprite.sharp;
}

// The blurred copy to scale to `size` pixels.
export function softFor(sprite, size) {
  return size <= 72 ? sprite.blurSmall : sprite.blur;
}

// A neuron at its drawn size onto ctx's top-left `size` square: its faint glow under it, then
// the cell (sharp or blurred) turned to step r. glowK 0 leaves the glow out.
export function drawStamp(ctx, sprite, glow, size, r, blurred, glowK, light) {
  ctx.save();
  ctx.imageSmoothingQuality = 'high';
  const c = size / 2;
  ctx.globalCompositeOperation = light ? 'source-over' : 'lighter';
  if (glowK > 0) {
    const g = (7 * BODY * size) / SPRITE;
    ctx.globalAlpha = Math.min(1, 0.22 * glowK);
    ctx.drawImage(glow, c - g / 2, c - g / 2, g, g);
    ctx.globalAlpha = 1;
  }
  const src = blurred ? softFor(sprite, size) : sharpFor(sprite, size);
  ctx.translate(c, c);
  if (r) ctx.rotate((r / ROTATIONS) * Math.PI * 2);
  ctx.drawImage(src, -c, -c, size, size);
  ctx.restore();
}

// The smallest box holding every pixel whose alpha is above `floor` in RGBA data w by h, or
// null when none is: copying the empty margins of a turned neuron costs as much as its cell.
export function alphaBounds(data, w, h, floor = 1) {
  let x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (let y = 0; y < h; y++) {
    let o = y * w * 4 + 3;
    for (let x = 0; x < w; x++, o += 4) {
      if (data[o] > floor) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        y1 = y;
      }
    }
  }
  return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

// Sprites per colour, cell type and variant: the sharp 320-pixel sprite with smaller copies,
// a blurred copy, and stamps made at the size and turn they are drawn at (turning or scaling
// an image while drawing is the slow path of software canvases).
export class SpriteFactory {
  constructor() {
    this.stamps = new Map(); // cellKey -> white cell (a canvas, or a bitmap from the worker)
    this.sprites = new Map(); // color|type|variant -> { sharp, mid, small: [40, 80, 160], blur, blurSmall }
    this.closeups = new Map(); // color|type|variant -> canvas or bitmap (insertion order = age)
    this.queue = [];
    this.queued = new Set();
    // What each step of building took lately (ms; see build), to keep within the budget.
    this.cost = { cell: 20, ask: 0.1, tint: 4, mips: 2, blur: 2, close: 10 };
    // Where workers run, whole sprite sets and close-ups are made by one (useSpriteWorker);
    // the jobs (by k) asked for and not back.
    this.worker = null;
    this.asked = new Set();
    this.frames = 0;
    this.built = 0;
    this.atSize = new ImageCache(STAMP_PIXELS);
    this.stampQueue = []; // stamps nothing stands in for, nearest first
    this.spareQueue = []; // stamps a neighbour stands in for meanwhile
    this.stampQueued = new Set();
    this.styleIds = new Map();
    this.spriteIds = 0;
    this.boxes = new Map(); // cell shape|size|turn|... -> visible box of its stamps (or null)
  }

  key(color, type, variant) {
    return `${color}|${type}|${variant}`;
  }

  // The sprite set, or null and a build request.
  get(color, type, variant) {
    const k = this.key(color, type, variant);
    const s = this.sprites.get(k);
    if (s) return s;
    if (!this.queued.has(k)) {
      this.queued.add(k);
      this.queue.push({ k, color, type, variant, kind: 'sprite' });
    }
    return null;
  }

  closeup(color, type, variant) {
    const k = this.key(color, type, variant);
    const c = this.closeups.get(k);
    if (c) {
      this.closeups.delete(k);
      this.closeups.set(k, c);
      return c;
    }
    const qk = `close:${k}`;
    if (!this.queued.has(qk)) {
      this.queued.add(qk);
      this.queue.push({ k: qk, key: k, color, type, variant, kind: 'close' });
    }
    return null;
  }

  // A neuron stamp of size step `step` (see drawStamp): { img, dx, dy, size, key }, the visible
  // part of a `size` square. Missing, it is asked for and a neighbour (one size step or one
  // turn away) stands in when there is one, else null; `exact` tells which it was.
  sized(sprite, step, r, blurred, style, glow, glowK, light) {
    const size = stepSize(step);
    const key = this.stampKey(sprite, size, r, blurred, style);
    const c = this.atSize.get(key);
    this.exact = !!c;
    this.wanted = key;
    if (c) return c;
    let near = null;
    for (const [ds, dr] of NEAR) {
      near = this.atSize.map.get(this.stampKey(sprite, stepSize(step + ds), (r + dr + ROTATIONS) % ROTATIONS, blurred, style));
      if (near) break;
    }
    if (!this.stampQueued.has(key)) {
      this.stampQueued.add(key);
      // With a neighbour standing in, the stamp can wait: a slow spin asks for a few new turns
      // and sizes every frame, and a step off barely shows.
      (near ? this.spareQueue : this.stampQueue).push({ key, sprite, size, r, blurred, glow, glowK, light });
    }
    return near || null;
  }

  // The name of a stamp: a number (hundreds are looked up a frame while a layout moves) made
  // of its style, sprite set, size (up to STAMP_MAX), blurred or not and turn.
  stampKey(sprite, size, r, blurred, style) {
    let styleId = this.styleIds.get(style);
    if (styleId === undefined) this.styleIds.set(style, (styleId = this.styleIds.size));
    return (((styleId * 65536 + sprite.id) * 256 + size) * 2 + (blurred ? 1 : 0)) * ROTATIONS + r;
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

  // Makes one stamp on the scratch canvas and keeps its visible part.
  makeStamp(j) {
    const room = STAMP_MAX + 2;
    if (!this.scratch) {
      this.scratch = makeCanvas(room, room);
      this.scratchCtx = this.scratch.getContext('2d', { willReadFrequently: true });
    }
    const ctx = this.scratchCtx;
    ctx.clearRect(0, 0, j.size, j.size);
    drawStamp(ctx, j.sprite, j.glow, j.size, j.r, j.blurred, j.glowK, j.light);
    // Where a stamp shows doesn't depend on its colour (tints keep the cell's alpha and glows
    // share their stops), so the box is read back once per cell shape, size and turn.
    const shape = `${j.sprite.shape}|${j.size}|${j.blurred ? 'b' : 's'}${j.r}|${j.glowK}|${j.light ? 1 : 0}`;
    let box = this.boxes.get(shape);
    if (box === undefined) {
      box = alphaBounds(ctx.getImageData(0, 0, j.size, j.size).data, j.size, j.size);
      if (this.boxes.size >= MAX_BOXES) this.boxes.clear();
      this.boxes.set(shape, box);
    }
    const keep = (img) => {
      this.stampQueued.delete(j.key);
      this.atSize.set(j.key, { key: j.key, img, dx: box ? box.x : 0, dy: box ? box.y : 0, size: j.size, width: box ? box.w : 0, height: box ? box.h : 0 });
    };
    if (!box) keep(null);
    else if (typeof createImageBitmap === 'function') {
      // A bitmap copies the pixels now and needs no canvas of its own.
      createImageBitmap(this.scratch, box.x, box.y, box.w, box.h).then(keep, () => this.stampQueued.delete(j.key));
    } else {
      const cv = makeCanvas(box.w, box.h);
      cv.getContext('2d').drawImage(this.scratch, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h);
      keep(cv);
    }
  }

  // Has `worker` (running sprite_worker.js) make the sprite sets and close-ups from now on,
  // one at a time (IN_FLIGHT) so they still come nearest first. If it fails, they are made here again.
  useSpriteWorker(worker) {
    if (!worker) return;
    this.worker = worker;
    worker.onmessage = (e) => this.arrived(e.data);
    worker.onerror = () => {
      worker.terminate();
      this.worker = null;
      this.asked.clear();
    };
  }

  // A job's images from the worker: { k, kind, img } for a close-up, { k, kind, set } else.
  arrived({ k, img, set }) {
    this.asked.delete(k);
    const at = this.queue.findIndex((j) => j.k === k);
    if (at < 0) {
      // Cleared meanwhile, or made twice.
      for (const b of img ? [img] : [set.sharp, ...set.small, set.blur, set.blurSmall]) if (b && b.close) b.close();
      return;
    }
    const job = this.queue[at];
    this.queue.splice(at, 1);
    this.queued.delete(k);
    this.built++;
    if (job.kind === 'close') this.keepCloseup(job.key, img);
    else this.keepSet(job, set);
  }

  // A finished sprite set of `job` (images made here or by the worker).
  keepSet(job, { sharp, small, blur, blurSmall }) {
    this.sprites.set(job.k, { k: job.k, id: this.spriteIds++, shape: job.type * 3 + job.variant, sharp, mid: small[2], small, blur, blurSmall });
  }

  keepCloseup(key, img) {
    this.closeups.set(key, img);
    while (this.closeups.size > MAX_CLOSEUPS) {
      const [oldest, old] = this.closeups.entries().next().value;
      this.closeups.delete(oldest);
      if (old.close) old.close();
    }
  }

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

  // Does the next step of a queued sprite set or close-up; true once it is done. Each step
  // is drawn through (read back by a pixel) so its cost lands here, not in a later frame's
  // drawing: the cell itself the first time (its thousands of strokes take tens of ms), the
  // tinted sprite, its smaller copies, its blurred copies.
  build(job) {
    const step = this.nextStep(job);
    if (step === 'wait') return false;
    if (step === 'ask') {
      this.asked.add(job.k);
      this.worker.postMessage({ k: job.k, kind: job.kind, type: job.type, variant: job.variant, color: job.color });
      return false;
    }
    if (step === 'cell') {
      drawnThrough(this.stamp(job.type, job.variant, job.kind === 'close' ? 2 : 1));
      return false;
    }
    if (step === 'close') {
      this.keepCloseup(job.key, drawnThrough(tint(this.stamp(job.type, job.variant, 2), job.color, SPRITE * 2)));
      return true;
    }
    if (step === 'tint') {
      job.sharp = drawnThrough(tint(this.stamp(job.type, job.variant), job.color, SPRITE));
      return false;
    }
    if (step === 'mips') {
      // small[level] matches SMALL_LEVELS.
      const [mid, s80, s40] = mips(job.sharp, [160, 80, 40]);
      drawnThrough(s40);
      job.small = [s40, s80, mid];
      return false;
    }
    const blur = blurred(job.sharp, SPRITE / 2);
    const [blurSmall] = mips(blur, [64]);
    drawnThrough(blurSmall);
    this.keepSet(job, { sharp: job.sharp, small: job.small, blur, blurSmall });
    return true;
  }

  // The step `build` does next for a job. With a worker: 'ask' it for the whole job, or 'wait'
  // (asked, or IN_FLIGHT others are). Else here: the white 'cell' first, then 'close' for a
  // close-up, else 'tint', 'mips', 'blur'.
  nextStep(job) {
    if (this.worker) return this.asked.has(job.k) || this.asked.size >= IN_FLIGHT ? 'wait' : 'ask';
    if (!this.stamps.has(cellKey(job.type, job.variant, job.kind === 'close' ? 2 : 1))) return 'cell';
    if (job.kind === 'close') return 'close';
    return !job.sharp ? 'tint' : !job.small ? 'mips' : 'blur';
  }

  // Builds queued sprites until the budget (ms) is spent: small early on, larger later, and
  // small again while frames are `slow` already (a big network laying itself out). A step
  // runs to its end once started, so one likely to overrun what is left waits for the next
  // frame, unless it would be the frame's first. With a worker, building is asking it.
  pump(now = () => performance.now(), slow = false) {
    this.frames++;
    const budget = this.frames < 30 || slow ? 4 : 9;
    const t0 = now();
    let steps = 0;
    let at = 0; // jobs before it wait for the worker
    while (at < this.queue.length) {
      const spent = now() - t0;
      const job = this.queue[at];
      const step = this.nextStep(job);
      if (step === 'wait') {
        at++;
        continue;
      }
      const guess = this.cost[step] ?? 4;
      if (spent >= budget || (steps > 0 && spent + guess > budget)) break;
      const t = now();
      const done = this.build(job);
      this.cost[step] = 0.7 * guess + 0.3 * (now() - t);
      steps++;
      if (done) {
        this.queue.splice(at, 1);
        this.queued.delete(job.k);
        this.built++;
      }
    }
    // Stamps get a small budget of their own: a zoom asks for many at once. They are asked
    // for nearest first.
    const t1 = now();
    while (this.stampQueue.length && now() - t1 < STAMP_BUDGET_MS) this.makeStamp(this.stampQueue.shift());
    // Newest first: while the view turns, more are asked for than made, and the oldest are the
    // likeliest to be wanted no more.
    for (let k = 0; k < SPARE_PER_FRAME && this.spareQueue.length; k++) this.makeStamp(this.spareQueue.pop());
    // A request not served within a few frames is likely stale (the view moved on).
    for (const q of [this.stampQueue, this.spareQueue]) {
      if (q.length > 600) for (const j of q.splice(0, q.length - 600)) this.stampQueued.delete(j.key);
    }
  }

  clear() {
    this.sprites.clear();
    this.closeups.clear();
    this.queue.length = 0;
    this.queued.clear();
    this.atSize.clear();
    this.stampQueue.length = 0;
    this.spareQueue.length = 0;
    this.stampQueued.clear();
  }
}

// The background tissue: 46 faint blurred copies of six neurons at half resolution.
export function buildTissue(factory, w, h, color) {
  const cw = Math.max(1, Math.round(w / 2));
  const ch = Math.max(1, Math.round(h / 2));
  const cv = makeCanvas(cw, ch);
  const ctx = cv.getContext('2d');
  const rand = seededRandom(4242);
  const six = [];
  for (let k = 0; k < 6; k++) six.push(blurred(tint(factory.stamp(k % 4, k % 3), color, SPRITE), SPRITE / 2));
  for (let k = 0; k < 46; k++) {
    const s = six[k % 6];
    const size = (0.6 + rand() * 1.4) * Math.min(cw, ch) * 0.45;
    ctx.save();
    ctx.globalAlpha = 0.04 + rand() * 0.06;
    ctx.translate(rand() * cw, rand() * ch);
    ctx.rotate(rand() * Math.PI * 2);
    ctx.drawImage(s, -size / 2, -size / 2, size, size);
    ctx.restore();
  }
  return cv;
}
