// Draws one frame of the network onto the 2D canvas, in a fixed order: tissue, link bands,
// focused links, the assistant trail, notes far to near, ripples, signals, labels. On dark
// backgrounds light is added, so order among the added parts doesn't show: the background,
// tissue and small orbs are made in script and put first (base_layer), the rest follows.
import {rgba} from '../colors.js';
import {SPRITE, BODY, cellType, cellVariant, ROTATIONS, sharpFor, softFor} from './cell.js';
import {STAMP_MAX} from './sprite_cache.js';
import {SIZE_STEPS, sizeStep, stepSize, snap, makeCanvas, keepCanvasesInMemory} from './glows.js';
import {smoothstep} from '../signals.js';
import {LOD_BY_DETAIL} from '../gfx.js';
import {BaseLayer, addOrb, BIG_SIZED_GLOW, ADDER_GLOW_PIXELS} from './base_layer.js';
import {GlowAdder} from './glow_adder.js';
import {FramePen, SCRATCH_BYTES} from './frame_pen.js';
import {curve, bezierPoint} from './curves.js';
import {LinkPainter, linkScene} from './links.js';
import {measureCellPath} from './cell_path.js';

// Band images for pieces of line on accelerated canvases: a line BAND_WIDTH pixels wide across
// the middle of BAND_LENGTH by BAND_HEIGHT, one per colour (at most BANDS_KEPT kept).
const BAND_LENGTH = 8;
const BAND_HEIGHT = 8;
const BAND_WIDTH = 1.2;
const BANDS_KEPT = 64;

// Neuron sprite pixels per frame (device pixels) by detail: low, medium, full.
const SPRITE_BUDGET = [0.6e6, 1.2e6, 2.4e6];
const TAU = Math.PI * 2;
// How a note is drawn this frame (see planNeurons).
const ORB = 0, STAMP = 1, SLOW = 2;
// Device pixels of neurons drawn the slow way in one frame while their stamps are made.
const SLOW_PIXELS = 0.3e6;
// Page pixels a note may move in a frame for the links to be drawn ahead by the worker.
const DRIFT_PX = 4;
// The most frames a base from the worker may be made ahead.
const LINK_LAG_MAX = 4;
// How far (page pixels) the notes may have moved past where a base from the worker put them.
const SLIP_PX = 2;

// How far (in steps) a note's size or turn may drift from its stamp's before it takes another.
const HOLD = 0.75;

// A whole step for continuous value `want`, keeping `kept` (-1: none) while `want` is less
// than HOLD steps away from it.
export function keptStep(kept, want) {
  return kept >= 0 && Math.abs(want - kept) < HOLD ? kept : Math.max(0, Math.round(want));
}

// The same for a turn among `steps` around a circle (want in steps, any sign).
export function keptTurn(kept, want, steps) {
  const w = ((want % steps) + steps) % steps;
  if (kept >= 0) {
    const d = Math.abs(w - kept);
    if (Math.min(d, steps - d) < HOLD) return kept;
  }
  return Math.round(w) % steps;
}

// Sort keys: a depth's float32 bits (in an order that sorts) above the note's index.
const INDEX_SPAN = 2 ** 21;
const f32 = new Float32Array(1);
const u32 = new Uint32Array(f32.buffer);

// The shown notes (visible, in front of the camera) into `order`, farthest first, nearer ones
// of the same depth in index order; returns how many. Sorting numbers natively is several
// times faster than sorting with a comparator, and this runs every frame. `keys`: a
// Float64Array of the graph's capacity.
export function sortFarToNear(g, visible, order, keys) {
  if (g.n > INDEX_SPAN) {
    let m = 0;
    for (let i = 0; i < g.n; i++)
      if (g.ss[i] > 0 && visible(i)) order[m++] = i;
    order.subarray(0, m).sort((a, b) => g.sz[b] - g.sz[a]);
    return m;
  }
  let n = 0;
  for (let i = 0; i < g.n; i++) {
    if (g.ss[i] <= 0 || !visible(i)) continue;
    // In front of the camera depths are positive, so their bits grow with them; farther
    // first is larger bits first, so the key takes their complement.
    f32[0] = g.sz[i];
    keys[n++] = (0xffffffff - u32[0]) * INDEX_SPAN + i;
  }
  const sorted = keys.subarray(0, n).sort();
  for (let k = 0; k < n; k++) order[k] = sorted[k] % INDEX_SPAN;
  return n;
}

// Which of the shown notes (`ord`, far to near, `n` of them) get a neuron this frame, while
// the `budget` (page pixels) lasts, each costing the part of its sprite on the w-by-h screen:
// first the notes centred on screen, nearest first, then those only reaching in from outside.
// Notes off screen cost nothing, a refused one takes nothing from those after it, and the
// nearest note centred on screen always gets its cell: zoomed in, notes right in front of the
// camera and mostly outside the view no longer leave every note in view a plain glow.
// Marks `ok` (1: neuron) and returns what was spent.
export function budgetSprites(g, ord, n, nodeSize, w, h, budget, ok) {
  let spent = 0;
  let first = true;
  for (let pass = 0; pass < 2; pass++) {
    for (let k = n - 1; k >= 0; k--) {
      const i = ord[k];
      const x = g.sx[i], y = g.sy[i];
      const centred = x >= 0 && y >= 0 && x < w && y < h;
      if (centred !== (pass === 0)) continue;
      ok[i] = 0;
      const half = (SPRITE * g.rad[i] * g.ss[i] * nodeSize * 0.36) / BODY / 2;
      const x0 = Math.max(0, x - half), x1 = Math.min(w, x + half);
      const y0 = Math.max(0, y - half), y1 = Math.min(h, y + half);
      if (x1 <= x0 || y1 <= y0) continue;
      const cost = (x1 - x0) * (y1 - y0);
      if (!(first && centred) && spent + cost > budget) continue;
      first = false;
      spent += cost;
      ok[i] = 1;
    }
  }
  return spent;
}

export class Renderer {
  constructor(app) {
    this.app = app;
    this.order = new Int32Array(app.graph.cap);
    this.sortKeys = new Float64Array(app.graph.cap);
    this.spriteOk = new Uint8Array(app.graph.cap);
    this.kind = new Uint8Array(app.graph.cap);
    this.blurOf = new Float32Array(app.graph.cap);
    this.stampOf = new Array(app.graph.cap).fill(null);
    // The size step and turn each note's stamp was last taken at (-1: none yet), and how much
    // its flash swells it as drawn.
    this.stepOf = new Int16Array(app.graph.cap).fill(-1);
    this.turnOf = new Int8Array(app.graph.cap).fill(-1);
    this.swellOf = new Float32Array(app.graph.cap);
    // Whether stampOf is the very stamp asked for (not a stand-in), what it was asked with and
    // the name of the stamp asked for.
    this.exactOf = new Uint8Array(app.graph.cap);
    this.keyOf = new Array(app.graph.cap).fill(null);
    this.blurredOf = new Uint8Array(app.graph.cap);
    this.spriteOf = new Array(app.graph.cap).fill(null);
    this.stampStyle = '';
    this.tissue = null;
    this.tissueFor = '';
    const adder = GlowAdder.create(ADDER_GLOW_PIXELS, SCRATCH_BYTES);
    this.base = new BaseLayer(adder);
    // Strokes the links into the base before it is put (with WebAssembly; else the canvas).
    this.pen = adder ? new FramePen(adder) : null;
    this.links = new LinkPainter();
    // Set by the page (workers exist only there): () => a LinkHost.
    this.makeLinkWorker = null;
    this.linkWorker = null;
    this.linkSeen = -1;
    this.linkLag = 1;
    this.frameId = 0;
    this.prevX = null;
    this.prevY = null;
    this.stepX = null;
    this.stepY = null;
    this.errors = 0;
    // How neurons reach the frame, chosen at the first frame from a short measurement (see
    // chooseCellPath): { cells: 'drawn' or 'added', ... }.
    this.path = null;
    this.bands = new Map(); // colour -> band image for pieces of line (see bandPiece)
  }

  // Neurons of dark frames added into the base in script where that is plainly cheaper than
  // the canvas drawing them one image at a time (an accelerated canvas, where each image drawn
  // is a draw call), else drawn; measured once, on a page with a document.
  chooseCellPath() {
    let m = null;
    try {
      m = measureCellPath();
    } catch (err) {
      m = null;
    }
    this.useCellPath(m && m.added ? 'added' : 'drawn', m);
  }

  // Neurons added as pixels ('added') or drawn as images ('drawn') from now on; the stamps
  // kept are made again. `measured`: what the choice was made from.
  useCellPath(kind, measured = null) {
    keepCanvasesInMemory(kind === 'added');
    this.app.glows.clear();
    this.app.sprites.stamps.clear();
    this.bands.clear();
    this.app.sprites.usePixelStamps(kind === 'added');
    this.stampOf.fill(null);
    this.keyOf.fill(null);
    this.exactOf.fill(0);
    this.path = { cells: kind, ...(measured ? { drawnMs: measured.drawnMs, addedMs: measured.addedMs } : {}) };
  }

  // One frame: the notes planned, then the dark or the light half, then what both draw on
  // top (ripples, signals, labels).
  frame(ctx, now) {
    const app = this.app;
    if (!this.path && typeof document !== 'undefined') this.chooseCellPath();
    const dpr = app.dpr;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = 1;
    const lv = app.level;
    const detail = app.gov.detail(lv);
    const tissueOn = app.cfg.tissue && lv.tissue && detail >= 2;
    this.prepareNotes(detail, lv);
    if (app.light) this.frameLight(ctx, now, detail, lv, tissueOn);
    else this.frameDark(ctx, now, detail, lv, tissueOn);
    this.drawRipples(ctx, now);
    this.drawSignals(ctx, now, lv);
    ctx.globalCompositeOperation = 'source-over';
    this.drawLabels(ctx, app.w, app.h);
    this.frameId++;
  }

  // Dark: background, tissue and orbs in one put; everything after adds light onto it.
  frameDark(ctx, now, detail, lv, tissueOn) {
    const app = this.app;
    const { cfg } = app;
    const w = app.w, h = app.h, dpr = app.dpr;
    const cw = ctx.canvas.width, ch = ctx.canvas.height;
    const key = `${cw}x${ch}|${dpr}|${cfg.bg}|${cfg.bg2}|${tissueOn ? app.accent : ''}`;
    this.base.prepare(key, cw, ch, dpr, cfg.bg, cfg.bg2, tissueOn ? this.tissueImage(w, h) : null);
    this.base.begin();
    this.drawNotes(ctx, detail, lv, 'glows');
    // While the view drifts slowly (the idle spin, a settled layout) a worker makes the
    // frame's base beside this thread: the background, the small glows and the links drawn
    // in script (PixelPen: a software canvas spends several times as long on thousands of
    // short curves), where the notes will be by the time it arrives. When things move
    // faster this thread makes the base and the canvas strokes the links, in step (long
    // lines while a layout spreads out are its strength), painted over: several times
    // cheaper than added, and over this dark base alike.
    const scene = linkScene(app, detail);
    const made = this.workerBase(scene, cw, ch, dpr);
    const pen = made ? null : this.pen;
    this.base.end(ctx, made, pen && ((words) => {
                               pen.onto(words, cw, ch);
                               pen.setTransform(dpr, 0, 0, dpr, 0, 0);
                               this.links.draw(pen, scene);
                             }));
    if (!made && !pen) {
      ctx.globalCompositeOperation = 'source-over';
      this.links.draw(ctx, scene);
    }
    ctx.globalCompositeOperation = 'lighter';
    if (app.selected >= 0) this.drawFocusLinks(ctx, app.selected);
    this.drawTrail(ctx, now);
    this.drawNotes(ctx, detail, lv, 'cells');
    ctx.globalCompositeOperation = 'lighter';
  }

  // The link worker's base for this frame (an ImageData), or null: the page makes its own.
  // Asks for the next one while the worker is free.
  workerBase(scene, cw, ch, dpr) {
    const app = this.app;
    const moved = this.movedSince(scene);
    // Not while the layout runs: there the page's pen keeps up, and a worker starting up
    // and warming to its work beside the layout's own costs the page its frames.
    const still = moved <= DRIFT_PX && !(app.cfg.shape === 'network' && app.sim.running);
    if (!still) return null;
    if (!this.linkWorker && this.makeLinkWorker) this.linkWorker = this.makeLinkWorker();
    const lw = this.linkWorker;
    if (!lw) return null;
    // Bases arrive some frames after they were asked for: each is made that many steps
    // ahead, and used until the notes may have moved SLIP_PX past it (the next one takes
    // as long again to come).
    if (lw.id !== this.linkSeen && lw.id >= 0) {
      this.linkSeen = lw.id;
      this.linkLag = Math.max(1, Math.min(LINK_LAG_MAX, this.frameId - lw.id));
    }
    const slack = Math.max(1, Math.min(this.linkLag, Math.floor(SLIP_PX / Math.max(moved, 1e-3))));
    // A base older than that still does if the notes are where it drew them: stroking
    // thousands of links here instead is the dearest frame there is.
    const made = lw.picture(this.frameId - this.linkLag - slack, cw, ch, this.base.key) ||
        lw.pictureNear(cw, ch, this.base.key, scene, SLIP_PX);
    if (!lw.busy) {
      const lag = this.linkLag;
      const orbs = this.base.ahead(this.stepX, this.stepY, lag, dpr);
      lw.request(this.frameId, cw, ch, dpr, this.ahead(scene, lag), this.base, this.base.colors.slice(), orbs);
    }
    return made;
  }

  // Light: the canvas multiplies onto the page, drawn straight onto the cleared canvas (white
  // on an opaque one, which multiplies to the same).
  frameLight(ctx, now, detail, lv, tissueOn) {
    const app = this.app;
    const w = app.w, h = app.h;
    if (app.opaque) {
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, w, h);
    } else ctx.clearRect(0, 0, w, h);
    if (tissueOn) this.drawTissue(ctx, w, h);
    ctx.globalCompositeOperation = 'source-over';
    this.links.draw(ctx, linkScene(app, detail));
    if (app.selected >= 0) this.drawFocusLinks(ctx, app.selected);
    this.drawTrail(ctx, now);
    this.drawNotes(ctx, detail, lv, 'all');
    ctx.globalCompositeOperation = 'source-over';
  }

  // The farthest any shown note moved on screen since the previous frame (page pixels).
  movedSince(scene) {
    const { n, sx, sy, ok } = scene;
    let most = 0;
    if (!this.prevX || this.prevX.length !== n) {
      most = Infinity;
      this.prevX = new Float32Array(n);
      this.prevY = new Float32Array(n);
    } else {
      for (let i = 0; i < n; i++) {
        if (!ok[i]) continue;
        const d = Math.max(Math.abs(sx[i] - this.prevX[i]), Math.abs(sy[i] - this.prevY[i]));
        if (d > most) most = d;
      }
    }
    this.stepX = this.stepX && this.stepX.length === n ? this.stepX : new Float32Array(n);
    this.stepY = this.stepY && this.stepY.length === n ? this.stepY : new Float32Array(n);
    for (let i = 0; i < n; i++) {
      this.stepX[i] = most === Infinity ? 0 : sx[i] - this.prevX[i];
      this.stepY[i] = most === Infinity ? 0 : sy[i] - this.prevY[i];
    }
    this.prevX.set(sx);
    this.prevY.set(sy);
    return most;
  }

  // The scene with every note moved on by `k` of its last steps: where it will be k frames on.
  ahead(scene, k = 1) {
    const sx = scene.sx.slice(), sy = scene.sy.slice();
    for (let i = 0; i < scene.n; i++) {
      sx[i] += k * this.stepX[i];
      sy[i] += k * this.stepY[i];
    }
    return {...scene, sx, sy };
  }

  tissueImage(w, h) {
    const want = `${w}x${h}|${this.app.accent}|${this.app.light}`;
    if (this.tissueFor !== want) {
      this.tissue = this.app.buildTissue(w, h);
      this.tissueFor = want;
    }
    return this.tissue;
  }

  drawTissue(ctx, w, h) {
    const tissue = this.tissueImage(w, h);
    if (!tissue) return;
    ctx.globalCompositeOperation = 'multiply';
    ctx.drawImage(tissue, 0, 0, w, h);
  }

  drawFocusLinks(ctx, i) {
    const app = this.app;
    const g = app.graph;
    if (g.ss[i] <= 0) return;
    const dashed = app.cfg.linkStyle === 'axon';
    ctx.lineWidth = 1.6 * (app.cfg.linkWidth || 1);
    for (const j of g.adj[i]) {
      if (!app.isVisible(j) || g.ss[j] <= 0) continue;
      const grad = ctx.createLinearGradient(g.sx[i], g.sy[i], g.sx[j], g.sy[j]);
      grad.addColorStop(0, rgba(app.nodeColor[i], 0.9));
      grad.addColorStop(1, rgba(app.nodeColor[j], 0.7));
      ctx.strokeStyle = grad;
      ctx.setLineDash(dashed ? [6, 5] : []);
      ctx.beginPath();
      const [c1x, c1y, c2x, c2y] = curve(g.sx[i], g.sy[i], g.sx[j], g.sy[j], i, j, app.cfg.linkStyle === 'straight');
      ctx.moveTo(g.sx[i], g.sy[i]);
      ctx.bezierCurveTo(c1x, c1y, c2x, c2y, g.sx[j], g.sy[j]);
      ctx.stroke();
    }
    ctx.setLineDash([]);
  }

  drawTrail(ctx, now) {
    const app = this.app;
    const g = app.graph;
    const pts = app.trail.filter((t) => !g.dead[t.i] && g.ss[t.i] > 0);
    if (pts.length < 2) return;
    ctx.setLineDash([7, 6]);
    ctx.lineDashOffset = -now / 40;
    ctx.lineWidth = 1.6;
    for (let k = 1; k < pts.length; k++) {
      const a = pts[k - 1].i, b = pts[k].i;
      ctx.strokeStyle = rgba('#7fe7ff', 0.15 + (0.65 * k) / (pts.length - 1));
      ctx.beginPath();
      ctx.moveTo(g.sx[a], g.sy[a]);
      ctx.lineTo(g.sx[b], g.sy[b]);
      ctx.stroke();
    }
    ctx.setLineDash([]);
  }

  // The visible notes far to near, and which of them get a neuron within the frame's budget.
  prepareNotes(detail, lv) {
    const app = this.app;
    const { graph: g, cfg } = app;
    const n = sortFarToNear(g, (i) => app.isVisible(i), this.order, this.sortKeys);
    const ord = this.order.subarray(0, n);
    this.visible = n;
    budgetSprites(
        g, ord, n, cfg.nodeSize || 1, app.w, app.h, SPRITE_BUDGET[detail] / (app.dpr * app.dpr), this.spriteOk);
    if (cfg.nodeStyle === 'neuron') this.planNeurons(ord, n, detail, lv);
  }

  // How each note is drawn this frame (this.kind): as an orb, from a ready stamp, or the slow
  // way (turned and scaled while drawn). Neurons whose stamp is still being made are drawn the
  // slow way nearest first within a budget, the rest as orbs until their stamps exist: while
  // the layout moves everything, hundreds of stamps are wanted at once.
  planNeurons(ord, n, detail, lv) {
    const app = this.app;
    const { graph: g, cfg } = app;
    const kind = this.kind;
    const dpr = app.dpr;
    const lod = LOD_BY_DETAIL[detail] * lv.lod;
    const glowK = lv.glow * (cfg.glow ?? 1);
    const style = `${glowK}|${app.light ? 'source-over' : 'lighter'}`;
    const dof = lv.tissue ? cfg.dof ?? 0 : 0;
    if (style !== this.stampStyle) {
      this.exactOf.fill(0);
      this.keyOf.fill(null);
      this.stampStyle = style;
    }
    let slow = 0;
    for (let k = n - 1; k >= 0; k--) {
      const i = ord[k];
      kind[i] = ORB;
      const swell = 1 + 0.3 * g.flash[i];
      const body = g.rad[i] * g.ss[i] * (cfg.nodeSize || 1) * 0.36 * swell * app.sizeBoost(i);
      if (body < lod || !this.spriteOk[i]) continue;
      const color = app.nodeColor[i];
      const sprite = app.sprites.get(color, cellType(i, g.groupName(i), g.layerName(i)), cellVariant(i));
      if (!sprite) continue;
      const blur =
          dof > 0 ? Math.max(0, Math.min(1, (Math.abs(g.sz[i] - app.cam.dist) / app.cam.ext - 0.18) / 0.5)) * dof : 0;
      this.blurOf[i] = blur;
      const dev = ((SPRITE * body) / BODY) * dpr;
      if (dev > STAMP_MAX) {
        kind[i] = SLOW;
        continue;
      }
      // A stamp is taken at the size without the flash, which is added as the stamp is drawn:
      // a flash lasts about a second and would otherwise ask for three stamps on its way down.
      // A note keeps its stamp's size step and turn until it has drifted well past the halfway
      // mark, so a slow spin or a wavering direction doesn't ask for new stamps at every
      // boundary it crosses. Small cells take one image, sharp or blurred: a cross-fade of two
      // doubles the raster work and barely shows at this size.
      this.swellOf[i] = swell;
      const step = keptStep(this.stepOf[i], SIZE_STEPS * Math.log2(Math.max(1, dev / swell)));
      const r = keptTurn(this.turnOf[i], (g.dir[i] / TAU) * ROTATIONS, ROTATIONS);
      const blurred = blur >= 0.5 ? 1 : 0;
      // Most notes want the same stamp as last frame: skip the look-up by name. One shown with
      // a stand-in keeps it until the stamp asked for is made (or its wish changes); while the
      // view turns, hundreds wait so at a time.
      const same = this.keyOf[i] !== null && step === this.stepOf[i] && r === this.turnOf[i] &&
          blurred === this.blurredOf[i] && sprite === this.spriteOf[i];
      if (same && app.sprites.reuse(this.stampOf[i])) {
        kind[i] = STAMP;
        if (!this.exactOf[i]) {
          const own = app.sprites.made(this.keyOf[i]);
          if (own) {
            this.stampOf[i] = own;
            this.exactOf[i] = 1;
          }
        }
        continue;
      }
      this.stepOf[i] = step;
      this.turnOf[i] = r;
      this.blurredOf[i] = blurred;
      this.spriteOf[i] = sprite;
      const stamp = app.sprites.sized(sprite, step, r, blurred === 1, style, app.glows.get(color), glowK, app.light);
      this.exactOf[i] = stamp && app.sprites.exact ? 1 : 0;
      this.keyOf[i] = app.sprites.wanted;
      this.stampOf[i] = stamp;
      if (stamp) kind[i] = STAMP;
      else if (slow + dev * dev <= SLOW_PIXELS) {
        slow += dev * dev;
        kind[i] = SLOW;
        this.blurOf[i] = blur < 0.5 ? 0 : 1;
      }
    }
  }

  // Notes far to near. Orbs and most neurons are copied from images made at their drawn size
  // to whole device pixels (the frame's transform is dropped for them); the rest are drawn in
  // page pixels under the usual transform. `pass` 'glows' draws only the orbs and flashes (into
  // the base layer), 'cells' only the rest; adding light doesn't depend on order. 'all' is both.
  drawNotes(ctx, detail, lv, pass = 'all') {
    const app = this.app;
    const { graph: g, cfg } = app;
    const n = this.visible;
    const ord = this.order;
    const lod = LOD_BY_DETAIL[detail] * lv.lod;
    const glowK = lv.glow * (cfg.glow ?? 1);
    const bright = cfg.nBright ?? 0.85;
    const focus = app.selected >= 0 ? app.neighbourhood : null;
    const style = cfg.nodeStyle;
    const blend = app.light ? 'source-over' : 'lighter';
    const dpr = app.dpr;
    const glows = pass !== 'cells';
    const cells = pass !== 'glows';
    // What the frame showed as cells and as orbs, among the notes centred on screen (the
    // page's tests read it; counting costs nothing worth measuring).
    const tally = glows ? { neurons: 0, orbs: 0, nearest: -1, nearestNeuron: false } : null;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = blend;
    for (let k = 0; k < n; k++) {
      const i = ord[k];
      const color = app.nodeColor[i];
      const body = g.rad[i] * g.ss[i] * (cfg.nodeSize || 1) * 0.36 * (1 + 0.3 * g.flash[i]) * app.sizeBoost(i);
      let alpha = g.fog[i] * bright;
      if (focus && !focus.has(i)) alpha *= 0.22;
      else if (app.search.active && !app.search.hits.has(i)) alpha *= 0.13;
      const x = g.sx[i] * dpr, y = g.sy[i] * dpr;
      const asOrb = style === 'orb' || body < lod || (style === 'neuron' && this.kind[i] === ORB);
      if (tally && g.sx[i] >= 0 && g.sy[i] >= 0 && g.sx[i] < app.w && g.sy[i] < app.h) {
        if (asOrb) tally.orbs++;
        else tally.neurons++;
        tally.nearest = i;
        tally.nearestNeuron = !asOrb;
      }
      if (asOrb) {
        if (glows) this.orb(ctx, color, x, y, Math.max(2, body * 6) * dpr, Math.min(1, alpha * (0.6 + 0.4 * glowK)), i);
      } else if (style === 'cells') {
        if (glows && glowK > 0) this.orb(ctx, color, x, y, body * 7 * dpr, alpha * 0.22 * glowK, i);
        if (cells) {
          ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
          this.drawConnected(ctx, i, body, color, alpha);
          ctx.setTransform(1, 0, 0, 1, 0, 0);
          ctx.globalCompositeOperation = blend;
        }
      } else if (this.kind[i] === STAMP && this.stampOf[i].px) {
        // Pixels: added into the open base (dark frames only keep stamps so).
        if (glows && this.base.open && this.stampOf[i].width) {
          const st = this.stampOf[i];
          const k = this.swellOf[i];
          if (k < 1.01) this.base.addCell(st, snap(x, st.size) + st.dx, snap(y, st.size) + st.dy, alpha, 1);
          else {
            // Flashing: swollen about the note as the canvas scales a drawn stamp.
            const c = st.size / 2;
            this.base.addCell(st, x + (st.dx - c) * k, y + (st.dy - c) * k, alpha, k);
          }
        }
      } else if (cells) {
        this.drawNeuron(ctx, i, body, color, alpha, detail, lv, glowK);
      }
      if (glows && g.flash[i] > 0.02) {
        ctx.globalCompositeOperation = 'lighter';
        this.orb(ctx, '#ffffff', x, y, (body * 9 * g.flash[i] + 6) * dpr, Math.min(1, g.flash[i] * 0.8), i);
        ctx.globalCompositeOperation = blend;
      }
    }
    if (tally) this.tally = tally;
    ctx.globalAlpha = 1;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  }

  // A glow of about `size` device pixels centred on device point (x, y), under the identity transform.
  // While the base layer is open the glow is added there instead (`note`: the note it shows).
  orb(ctx, color, x, y, size, alpha, note = -1) {
    if (this.base.open) {
      addOrb(this.base, this.app.glows, color, x, y, size, alpha, note);
      return;
    }
    const s = stepSize(sizeStep(size));
    const img = s > BIG_SIZED_GLOW ? this.app.glows.get(color) : this.app.glows.sized(color, s);
    ctx.globalAlpha = alpha;
    if (img.width === s) ctx.drawImage(img, snap(x, s), snap(y, s));
    else ctx.drawImage(img, x - s / 2, y - s / 2, s, s);
  }

  // A neuron planned as STAMP or SLOW (see planNeurons). Called under the identity transform
  // with the blending set; leaves them so.
  drawNeuron(ctx, i, body, color, alpha, detail, lv, glowK) {
    const app = this.app;
    const g = app.graph;
    const dpr = app.dpr;
    const x = g.sx[i] * dpr, y = g.sy[i] * dpr;
    if (this.kind[i] === STAMP) {
      // The glow is part of the stamp.
      const stamp = this.stampOf[i];
      ctx.globalAlpha = alpha;
      if (!stamp.img) return;
      const k = this.swellOf[i];
      if (k < 1.01) ctx.drawImage(stamp.img, snap(x, stamp.size) + stamp.dx, snap(y, stamp.size) + stamp.dy);
      else {
        const c = stamp.size / 2;
        ctx.drawImage(stamp.img, x + (stamp.dx - c) * k, y + (stamp.dy - c) * k, stamp.width * k, stamp.height * k);
      }
      return;
    }
    const type = cellType(i, g.groupName(i), g.layerName(i));
    const variant = cellVariant(i);
    const sprite = app.sprites.get(color, type, variant);
    const size = (SPRITE * body) / BODY;
    const blur = this.blurOf[i];
    if (glowK > 0) this.orb(ctx, color, x, y, body * 7 * dpr, alpha * 0.22 * glowK);
    let sharp = sharpFor(sprite, size);
    if (detail >= 2 && size > lv.closeUp) sharp = app.sprites.closeup(color, type, variant) || sharp;
    const soft = softFor(sprite, size);
    const half = size / 2;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.translate(g.sx[i], g.sy[i]);
    ctx.rotate(g.dir[i]);
    if (blur < 1) {
      ctx.globalAlpha = alpha * (1 - blur);
      ctx.drawImage(sharp, -half, -half, size, size);
    }
    if (blur > 0) {
      ctx.globalAlpha = alpha * blur;
      ctx.drawImage(soft, -half, -half, size, size);
    }
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }

  drawConnected(ctx, i, body, color, alpha) {
    const app = this.app;
    const g = app.graph;
    ctx.globalAlpha = alpha;
    ctx.strokeStyle = color;
    ctx.lineWidth = Math.max(0.6, body * 0.35);
    ctx.beginPath();
    let c = 0;
    for (const j of g.adj[i]) {
      if (c >= 16) break;
      if (!app.isVisible(j) || g.ss[j] <= 0) continue;
      ctx.moveTo(g.sx[i], g.sy[i]);
      ctx.lineTo((g.sx[i] + g.sx[j]) / 2, (g.sy[i] + g.sy[j]) / 2);
      c++;
    }
    ctx.stroke();
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.arc(g.sx[i], g.sy[i], body, 0, TAU);
    ctx.fill();
  }

  drawRipples(ctx, now) {
    const app = this.app;
    const g = app.graph;
    for (const r of app.ripples) {
      const t = (now - r.start) / r.dur;
      if (t < 0 || t > 1 || g.ss[r.i] <= 0) continue;
      for (const off of [0, 0.35]) {
        const tt = t - off;
        if (tt < 0) continue;
        ctx.strokeStyle = rgba(r.color, (1 - tt) * 0.8);
        ctx.lineWidth = 2;
        ctx.beginPath();
        ctx.arc(g.sx[r.i], g.sy[r.i], 4 + 64 * tt, 0, TAU);
        ctx.stroke();
      }
    }
  }

  drawSignals(ctx, now, lv) {
    const app = this.app;
    const { graph: g, signals: S, cfg } = app;
    const speed = cfg.sigSpeed || 1;
    const sizeK = cfg.sigSize ?? 1;
    const glowK = (cfg.sigGlow ?? 1) * lv.sigGlow;
    // Where images are dear to draw one by one, paths are dearer still: an accelerated canvas
    // spends a pass of its own on stroking (in SwiftShader ~16 ms a frame for the first path,
    // however small), so the tails are drawn from images there.
    const bands = this.path && this.path.cells === 'added';
    for (let k = 0; k < S.count; k++) {
      const a = S.from[k], b = S.to[k];
      if (g.ss[a] <= 0 || g.ss[b] <= 0) continue;
      const t = smoothstep(((now - S.start[k]) * speed) / S.dur[k]);
      const ax = g.sx[a], ay = g.sy[a], bx = g.sx[b], by = g.sy[b];
      const [c1x, c1y, c2x, c2y] = curve(ax, ay, bx, by, a, b, cfg.linkStyle === 'straight');
      const color = S.color[k] || app.signalColor(a);
      const tail = Math.max(0, t - 0.22);
      const width = 1.2 * sizeK * S.size[k];
      if (bands) {
        // Five pieces copied from the colour's band, turned and stretched; 0.55 as the stroke's.
        ctx.globalAlpha = 0.55;
        let [px, py] = bezierPoint(ax, ay, c1x, c1y, c2x, c2y, bx, by, tail);
        for (let q = 1; q <= 5; q++) {
          const [x, y] = bezierPoint(ax, ay, c1x, c1y, c2x, c2y, bx, by, tail + ((t - tail) * q) / 5);
          this.bandPiece(ctx, color, px, py, x, y, width);
          px = x;
          py = y;
        }
        ctx.setTransform(app.dpr, 0, 0, app.dpr, 0, 0);
      } else {
        ctx.strokeStyle = rgba(color, 0.55);
        ctx.lineWidth = width;
        ctx.beginPath();
        for (let q = 0; q <= 5; q++) {
          const [x, y] = bezierPoint(ax, ay, c1x, c1y, c2x, c2y, bx, by, tail + ((t - tail) * q) / 5);
          if (q === 0) ctx.moveTo(x, y);
          else ctx.lineTo(x, y);
        }
        ctx.stroke();
      }
      const [hx, hy] = bezierPoint(ax, ay, c1x, c1y, c2x, c2y, bx, by, t);
      const s = (6 + 10 * S.glow[k] * glowK) * sizeK * (0.6 + 0.4 * S.size[k]);
      ctx.globalAlpha = 0.9;
      ctx.drawImage(app.glows.get(color), hx - s / 2, hy - s / 2, s, s);
      ctx.globalAlpha = 1;
    }
    // Search hits and pins get a ring.
    const rings = [];
    if (app.search.active)
      for (const i of app.search.hits) rings.push([i, '#ffffff']);
    for (const i of app.pinned) rings.push([i, '#ffd166']);
    ctx.lineWidth = 1.4;
    for (const [i, c] of rings) {
      if (!app.isVisible(i) || g.ss[i] <= 0) continue;
      ctx.strokeStyle = rgba(c, 0.8);
      ctx.beginPath();
      ctx.arc(g.sx[i], g.sy[i], Math.max(6, g.rad[i] * g.ss[i] * 0.8), 0, TAU);
      ctx.stroke();
    }
  }

  // A straight piece of line `width` page pixels wide from (x0, y0) to (x1, y1), butt ended,
  // copied from the colour's band image turned and stretched along it (the stroke's look
  // without a path). Leaves the canvas's transform changed.
  bandPiece(ctx, color, x0, y0, x1, y1, width) {
    const dx = x1 - x0, dy = y1 - y0;
    const len = Math.hypot(dx, dy);
    if (!(len > 1e-3) || !(width > 0)) return;
    let band = this.bands.get(color);
    if (!band) {
      if (this.bands.size >= BANDS_KEPT) this.bands.clear();
      band = makeCanvas(BAND_LENGTH, BAND_HEIGHT);
      const bctx = band.getContext('2d');
      bctx.fillStyle = color;
      bctx.fillRect(0, (BAND_HEIGHT - BAND_WIDTH) / 2, BAND_LENGTH, BAND_WIDTH);
      this.bands.set(color, band);
    }
    const d = this.app.dpr, ux = dx / len, uy = dy / len, k = width / BAND_WIDTH;
    ctx.setTransform(d * ux, d * uy, -d * uy * k, d * ux * k, d * x0, d * y0);
    ctx.drawImage(band, 0, -BAND_HEIGHT / 2, len, BAND_HEIGHT);
  }

  drawLabels(ctx, w, h) {
    const app = this.app;
    const { graph: g, cfg } = app;
    const size = cfg.textSize || 11.5;
    const boxes = [];
    const font = app.labelFont;
    const done = new Set();
    const draw = (i, strong) => {
      if (done.has(i) || i < 0 || i >= g.n || !app.isVisible(i) || g.ss[i] <= 0) return;
      let name = g.nodes[i].n;
      if (name.length > 42) name = `${name.slice(0, 40)}…`;
      const fs = strong ? size * 1.25 : size;
      ctx.font = `${strong ? 600 : 500} ${fs}px ${font}`;
      const tw = ctx.measureText(name).width;
      const r = Math.max(4, g.rad[i] * g.ss[i] * 0.5);
      let x = g.sx[i] + r + 6;
      const y = g.sy[i] - fs * 0.6;
      if (strong && x + tw + 10 > w) x = g.sx[i] - r - 6 - tw - 8;
      const box = [x - 4, y - 2, tw + 8, fs + 6];
      if (!strong) {
        if (box[0] < 0 || box[1] < 0 || box[0] + box[2] > w || box[1] + box[3] > h) return;
        for (const o of boxes)
          if (box[0] < o[0] + o[2] && o[0] < box[0] + box[2] && box[1] < o[1] + o[3] && o[1] < box[1] + box[3]) return;
      }
      boxes.push(box);
      done.add(i);
      ctx.globalAlpha = strong ? 1 : 0.6 + 0.4 * g.fog[i];
      ctx.fillStyle = app.light ? 'rgba(255,255,255,0.78)' : 'rgba(6,9,18,0.62)';
      ctx.fillRect(box[0], box[1], box[2], box[3]);
      ctx.fillStyle = app.light ? '#1b2233' : strong ? '#ffffff' : '#dfe6f5';
      ctx.textBaseline = 'top';
      ctx.fillText(name, x, y + 1);
    };
    if (app.selected >= 0) draw(app.selected, true);
    if (app.hovered >= 0) draw(app.hovered, true);
    for (const r of app.ripples) draw(r.i, true);
    if (app.search.active) {
      let c = 0;
      for (const i of g.hubs) {
        if (c >= 14) break;
        if (app.search.hits.has(i)) {
          draw(i, false);
          c++;
        }
      }
    }
    if (app.selected >= 0) {
      const nb = g.adj[app.selected].filter((j) => !g.dead[j]).sort((a, b) => g.deg[b] - g.deg[a]).slice(0, 24);
      for (const j of nb) draw(j, false);
    }
    if (cfg.colorBy === 'due') {
      const soon = [];
      for (const [i, d] of app.study.due)
        if (d && !d.done && d.days >= 0 && d.days <= 7) soon.push([d.days, i]);
      soon.sort((a, b) => a[0] - b[0]);
      for (const [, i] of soon.slice(0, 10)) draw(i, false);
    }
    if (app.selected < 0 && cfg.labelsOn) {
      const count = Math.max(0, cfg.labels | 0);
      for (let k = 0; k < Math.min(count, g.hubs.length); k++) draw(g.hubs[k], false);
    }
    // Layer names above the columns of the Layers shape.
    if (app.sceneLabels.length) {
      ctx.font = `600 ${size + 2}px ${font}`;
      ctx.fillStyle = app.light ? '#1b2233' : '#cfe6ff';
      ctx.globalAlpha = 0.85;
      for (const l of app.sceneLabels) {
        const p = app.cam.projectPoint(l.x, l.y, l.z, w, h);
        if (p) ctx.fillText(l.text, p.x - ctx.measureText(l.text).width / 2, p.y);
      }
    }
    ctx.globalAlpha = 1;
  }
}
