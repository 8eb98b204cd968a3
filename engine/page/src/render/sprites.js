// When neuron images are made: sprite sets and close-ups are queued as notes ask for them and
// built a few steps a frame within a time budget (or asked of the sprite worker, one job at a
// time), stamps at drawn size nearest first within their own budget. What is drawn is
// cell.js; what is kept is sprite_cache.js.
import {makeCanvas, stepSize} from './glows.js';
import {SPRITE, cellKey, tint, blurred, mips, drawStamp, outlinePoints, stampBox} from './cell.js';
import {SpriteCache, STAMP_MAX} from './sprite_cache.js';

// Time for making stamps in one frame (ms); until its stamp exists a neuron is drawn the slow way.
export const STAMP_BUDGET_MS = 3;
// Stamps made in one frame that a neighbour stands in for meanwhile.
export const SPARE_PER_FRAME = 1;
// Jobs the sprite worker has at once. One, asked for in a frame's pump: at most a job a frame,
// so the worker takes less of the cores the frames need the slower they come, and a job asked
// for later (a nearer note) is never stuck behind many.
const IN_FLIGHT = 1;
// Requests for stamps kept waiting at most; older ones are likely stale (the view moved on).
const STAMP_WAITING = 600;
// The size a cell's outline is read at: its 160-pixel copies, two sprite units a pixel.
const OUTLINE_SIZE = 160;

// RGBA as a canvas gives it back (unpremultiplied) as packed premultiplied pixels, the base
// layer's kind (red in the low byte).
export function packPremultiplied(data) {
  const px = new Uint32Array(data.length / 4);
  for (let k = 0, o = 0; k < px.length; k++, o += 4) {
    const a = data[o + 3];
    if (!a) continue;
    px[k] = Math.round((data[o] * a) / 255) | (Math.round((data[o + 1] * a) / 255) << 8) |
        (Math.round((data[o + 2] * a) / 255) << 16) | (a << 24);
  }
  return px;
}

// Draws a canvas's recorded drawing through now (a one-pixel read does it); returns it.
function drawnThrough(cv) {
  cv.getContext('2d').getImageData(0, 0, 1, 1);
  return cv;
}
// Sprites per colour, cell type and variant: the sharp 320-pixel sprite with smaller copies,
// a blurred copy, and stamps made at the size and turn they are drawn at (turning or scaling
// an image while drawing is the slow path of software canvases). Look-ups miss into requests.
export class SpriteFactory extends SpriteCache {
  constructor() {
    super();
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
    this.stampQueue = []; // stamps nothing stands in for, nearest first
    this.spareQueue = []; // stamps a neighbour stands in for meanwhile
    this.stampQueued = new Set();
    this.outlines = new Map(); // cell shape * 2 + blurred -> outline points
    // Stamps for dark frames kept as pixels, added into the frame's base in script, rather
    // than as images the canvas draws (see Renderer.chooseCellPath).
    this.pixelStamps = false;
  }

  // Keeps stamps for dark frames as pixels (true) or images from now on; those kept are dropped.
  usePixelStamps(on) {
    this.pixelStamps = !!on;
    this.atSize.clear();
    this.stampQueue.length = 0;
    this.spareQueue.length = 0;
    this.stampQueued.clear();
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
    const c = this.keptCloseup(k);
    if (c) return c;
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
    const near = this.nearStamp(sprite, step, r, blurred, style);
    if (!this.stampQueued.has(key)) {
      this.stampQueued.add(key);
      // With a neighbour standing in, the stamp can wait: a slow spin asks for a few new turns
      // and sizes every frame, and a step off barely shows.
      (near ? this.spareQueue : this.stampQueue).push({ key, sprite, size, r, blurred, glow, glowK, light });
    }
    return near || null;
  }

  // Makes one stamp and keeps its visible part. The part is worked out from the cell's
  // outline (stampBox) and the stamp drawn straight into a canvas of that size, which hands
  // its pixels over as a bitmap: nothing is read back, which on an accelerated canvas would
  // wait for the GPU each time.
  makeStamp(j) {
    // Where a stamp shows doesn't depend on its colour (tints keep the cell's alpha and glows
    // share their stops), so the box is worked out once per cell shape, size and turn.
    const shape = `${j.sprite.shape}|${j.size}|${j.blurred ? 'b' : 's'}${j.r}|${j.glowK}`;
    const box = this.boxFor(shape, () => stampBox(this.outline(j.sprite, j.blurred), j.size, j.r, j.glowK));
    this.stampQueued.delete(j.key);
    if (!box) {
      this.keepStamp(j.key, null, box, j.size);
      return;
    }
    if (this.pixelStamps && !j.light) {
      // Drawn on a canvas made for reading (in memory, never the GPU's) and read once.
      const ctx = this.pixelReader(box.w, box.h);
      ctx.setTransform(1, 0, 0, 1, -box.x, -box.y);
      drawStamp(ctx, j.sprite, j.glow, j.size, j.r, j.blurred, j.glowK, j.light);
      this.keepStamp(j.key, null, box, j.size, packPremultiplied(ctx.getImageData(0, 0, box.w, box.h).data));
      return;
    }
    const transfer =
        typeof OffscreenCanvas === 'function' && typeof OffscreenCanvas.prototype.transferToImageBitmap === 'function';
    const cv = transfer ? (this.stampCanvas ||= new OffscreenCanvas(1, 1)) : makeCanvas(box.w, box.h);
    cv.width = box.w;
    cv.height = box.h;
    const ctx = cv.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, -box.x, -box.y);
    drawStamp(ctx, j.sprite, j.glow, j.size, j.r, j.blurred, j.glowK, j.light);
    this.keepStamp(j.key, transfer ? cv.transferToImageBitmap() : cv, box, j.size);
  }

  // The canvas stamps are read from, cleared at w by h.
  pixelReader(w, h) {
    if (!this.stampReader) this.stampReader = makeCanvas(w, h).getContext('2d', { willReadFrequently: true });
    const ctx = this.stampReader;
    if (ctx.canvas.width !== w || ctx.canvas.height !== h) {
      ctx.canvas.width = w;
      ctx.canvas.height = h;
    } else {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, w, h);
    }
    return ctx;
  }

  // The outline of a sprite set's cell, sharp or blurred (see outlinePoints), read once per
  // cell shape from its 160-pixel copy through a canvas made for reading.
  outline(sprite, blurred) {
    const key = sprite.shape * 2 + (blurred ? 1 : 0);
    let pts = this.outlines.get(key);
    if (!pts) {
      const src = blurred ? sprite.blur : sprite.mid;
      const w = OUTLINE_SIZE;
      if (!this.reader) this.reader = makeCanvas(w, w).getContext('2d', { willReadFrequently: true });
      const ctx = this.reader;
      ctx.clearRect(0, 0, w, w);
      ctx.drawImage(src, 0, 0, w, w);
      pts = outlinePoints(ctx.getImageData(0, 0, w, w).data, w, w);
      this.outlines.set(key, pts);
    }
    return pts;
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
      for (const b of img ? [img] : [set.sharp, ...set.small, set.blur, set.blurSmall])
        if (b && b.close) b.close();
      return;
    }
    const job = this.queue[at];
    this.queue.splice(at, 1);
    this.queued.delete(k);
    this.built++;
    if (job.kind === 'close') this.keepCloseup(job.key, img);
    else this.keepSet(job, set);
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
      if (q.length > STAMP_WAITING)
        for (const j of q.splice(0, q.length - STAMP_WAITING)) this.stampQueued.delete(j.key);
    }
  }

  clear() {
    super.clear();
    this.queue.length = 0;
    this.queued.clear();
    this.stampQueue.length = 0;
    this.spareQueue.length = 0;
    this.stampQueued.clear();
  }
}
