// The network view's state and its animation: graph, layout, camera, colours, signals, live
// events and the frame loop. Panels read and drive it through its methods.
import {Graph} from './graph.js';
import {Simulation, regionAnchors, placeAround, shapeTargets, approachTargets, SHAPES} from './layout.js';
import {SimHost, WORKER_FROM} from './sim_host.js';
import {Camera, sceneBounds, pick} from './camera.js';
import {Signals, Ambient, randomLook, pickHub} from './signals.js';
import {Feed, KINDS} from './feed.js';
import {LEVELS, level, FrameGovernor} from './gfx.js';
import {SpriteFactory} from './render/sprites.js';
import {buildTissue} from './render/cell.js';
import {GlowCache} from './render/glows.js';
import {Renderer} from './render/renderer.js';
import {applyGraphEvent, firstNeighbour} from './live_events.js';
import {regionColor, finalColor, isLightBackground, colorBucket, modeScale, COLOR_MODES} from './colors.js';
import {seededRandom} from './hash.js';
import {quizScores} from './study/scores.js';
import {PlanFeed} from './plan/feed.js';
import {SelectionHistory} from './nav/back.js';

const TRAIL_MAX = 10;
const TRAIL_MS = 90000;
const FOLLOW_MS = 5000;
// Frames further apart than this (ms) are slow: sprites are then built within the early budget.
const SLOW_FRAME_MS = 50;
const TAU = Math.PI * 2;

export class App {
  // `tools`: where live events go besides the core (a ToolRegistry, or anything with deliver).
  // `seed`: of every random choice the view makes (placing notes, which neighbours fire, hubs
  // firing, the random note): a test or a recording can fix it, the page takes the clock's.
  constructor({ doc, mode, cfg, canvas, changed = () => {}, hooks = {}, tools = null, seed = Date.now() >>> 0 }) {
    this.seed = seed >>> 0;
    this.rand = seededRandom(this.seed);
    this.doc = doc;
    this.mode = mode;
    this.cfg = cfg;
    this.canvas = canvas;
    // Opaque when the page opens dark: a dark frame covers every pixel anyway, and a GPU
    // compositor then neither blends the canvas nor draws what lies under it (~12 ms a frame
    // in SwiftShader). Opened light, it stays transparent: light frames multiply onto the page.
    const openedLight = isLightBackground(cfg.bg);
    this.ctx = canvas ? canvas.getContext('2d', { alpha: openedLight }) : null;
    // An opaque canvas shows white where a transparent one would show the page: the same once
    // multiplied onto it (see Renderer.frameLight).
    this.opaque = !!this.ctx && !openedLight;
    this.changed = changed;
    this.hooks = hooks;
    this.tools = tools;
    this.taps = new Map(); // event kind -> the core's own listeners (settings)
    this.graph = new Graph(doc, this.rand);
    this.sim = new Simulation(this.graph);
    // Set by the page (workers exist only there): () => a Worker running sim_worker.js, or null.
    this.makeSimWorker = null;
    this.simHost = null;
    this.cam = new Camera();
    this.signals = new Signals();
    this.ambient = new Ambient();
    this.feed = new Feed();
    this.gov = new FrameGovernor();
    this.sprites = new SpriteFactory();
    this.glows = new GlowCache();
    this.renderer = new Renderer(this);
    this.selected = -1;
    this.hovered = -1;
    this.followed = -1;
    this.followUntil = 0;
    this.search = { active: false, hits: new Set() };
    this.ripples = [];
    this.trail = [];
    this.hiddenGroups = new Set();
    this.focusSet = null; // a set of notes when Focus is on
    this.replay = null; // growth replay running: uses graph.born
    this.pinned = new Set();
    this.revealers = new Set();
    this.visits = new SelectionHistory(); // selected notes, for back and forward
    // Study progress the colour modes read; the scores follow the settings (another window's quiz).
    this.study = { due: new Map(), score: quizScores(this.graph, cfg.quiz), topic: new Map(), topicNames: [] };
    // Due marks from the calendar and topics for the colour modes; the page starts its loading.
    this.plan = new PlanFeed(this);
    if (canvas) setTimeout(() => this.plan.start(), 0);
    this.sceneLabels = [];
    this.neighbourhood = new Set();
    this.frameNo = 0;
    this.last = 0;
    this.lastInteraction = 0;
    this.pointerDown = false;
    this.errors = 0;
    this.fps = 0;
    this.hidden = false;
    this.w = 800;
    this.h = 600;
    this.dpr = 1;
    this.labelFont = '"Lumen Mono", Consolas, ui-monospace, monospace';
    this.listeners = new Set();
    this.on((what) => {
      if (what === 'settings') this.refreshScores();
    });
    this.nodeColor = [];
    this.linkSlots = new Int32Array(this.graph.cap);
    this.linkPalette = ['#8fb8ff'];
    this.regionColors = [];
    this.level = level(cfg.gfx);
    this.applyPins();
    this.placeAll();
    this.recolor();
    this.applyShape(cfg.shape, { moveCamera: true });
  }

  // Something the panels show changed (counts, legend, selection).
  notify(what) {
    for (const fn of this.listeners) fn(what);
  }

  on(fn) {
    this.listeners.add(fn);
  }

  // The core's own listener for live events of one kind (tools declare theirs instead).
  listen(kind, fn) {
    if (!this.taps.has(kind)) this.taps.set(kind, []);
    this.taps.get(kind).push(fn);
  }

  isVisible(i) {
    const g = this.graph;
    if (g.dead[i]) return false;
    if (this.hiddenGroups.has(g.grp[i])) return false;
    if (this.focusSet && !this.focusSet.has(i)) return false;
    if (this.replay && !g.born[i]) return false;
    return true;
  }

  liveCount() {
    return this.graph.liveCount;
  }

  // --- layout --------------------------------------------------------------------------------

  anchors() {
    const a = regionAnchors(this.graph.groups, this.graph.liveCount, this.cfg.spread ?? 1);
    this.sim.setAnchors(a);
    return a;
  }

  placeAll() {
    const g = this.graph;
    const a = this.anchors();
    for (let i = 0; i < g.n; i++) {
      const gi = g.grp[i] * 3;
      placeAround(g.pos, i, a[gi] || 0, a[gi + 1] || 0, a[gi + 2] || 0, this.rand);
    }
    this.sim.touch();
  }

  placeNew(i) {
    const g = this.graph;
    this.sim.touch();
    const j = firstNeighbour(g, i);
    if (j >= 0) {
      // Around the neighbour itself: the 15 % share applies to anchors only.
      placeAround(g.pos, i, g.pos[j * 3], g.pos[j * 3 + 1], g.pos[j * 3 + 2], this.rand, 1);
    } else {
      const a = this.sim.anchors;
      const gi = g.grp[i] * 3;
      placeAround(g.pos, i, a[gi] || 0, a[gi + 1] || 0, a[gi + 2] || 0, this.rand);
    }
  }

  applyShape(shape, { moveCamera = true } = {}) {
    const s = SHAPES.find((x) => x.key === shape) || SHAPES[0];
    this.cfg.shape = s.key;
    if (s.key === 'network') {
      this.sceneLabels = [];
      this.sim.reheat(0.6);
    } else {
      this.sceneLabels = shapeTargets(this.graph, s.key);
    }
    if (moveCamera) {
      this.cam.yaw = s.yaw;
      this.cam.pitch = s.pitch;
      this.cam.userZoom = false;
    }
  }

  setShape(shape) {
    this.applyShape(shape, { moveCamera: true });
    this.changed();
    this.notify('shape');
  }

  afterStructure() {
    if (this.cfg.shape !== 'network') this.sceneLabels = shapeTargets(this.graph, this.cfg.shape);
    this.graph.rebuildHubs();
    this.recolor();
    this.sim.touch();
    this.sim.reheat(0.25);
    this.notify('structure');
  }

  // --- colours -------------------------------------------------------------------------------

  get light() {
    return isLightBackground(this.cfg.bg);
  }

  get accent() {
    return this.cfg.accent;
  }

  recolor() {
    const { graph: g, cfg } = this;
    const light = this.light;
    this.regionColors = g.groups.map((gr, gi) => finalColor(regionColor(gr, gi, cfg), cfg, light));
    const mode = COLOR_MODES[cfg.colorBy] ? cfg.colorBy : 'region';
    if (mode === 'cluster') this.plan.refreshTopics();
    const scale = modeScale(mode, cfg, light);
    const now = Date.now() / 1000;
    const colors = new Array(g.n);
    const slotOf = new Map();
    for (let i = 0; i < g.n; i++) {
      let c;
      if (!scale) c = this.regionColors[g.grp[i]] || '#9aa3b8';
      else {
        const b = colorBucket(mode, {
          m: g.nodes[i].m,
          links: g.deg[i],
          layer: g.layer[i],
          now,
          due: this.study.due.get(i) ?? null,
          score: this.study.score.get(i) ?? null,
          topic: this.study.topic.get(i) ?? -1,
        });
        c = finalColor(scale[Math.max(0, Math.min(scale.length - 1, b))], { hue: 0, sat: 1 }, false);
      }
      colors[i] = c;
    }
    this.nodeColor = colors;
    // Link colour slots: by region, by the neuron's own colour, or one colour.
    const palette = [];
    const slot = (c) => {
      let s = slotOf.get(c);
      if (s === undefined) {
        s = palette.length;
        palette.push(c);
        slotOf.set(c, s);
      }
      return s;
    };
    const one = finalColor(cfg.linkOne || '#8fb8ff', cfg, light);
    for (let i = 0; i < g.n; i++) {
      const c = cfg.linkColor === 'one' ? one :
          cfg.linkColor === 'neurons'   ? colors[i] :
                                          this.regionColors[g.grp[i]] || '#9aa3b8';
      this.linkSlots[i] = slot(c);
    }
    if (!palette.length) palette.push(one);
    this.linkPalette = palette;
    this.sigOne = finalColor(cfg.sigOne || '#7fe7ff', cfg, light);
    if (this.renderer) this.renderer.tissueFor = '';
    this.notify('colors');
  }

  refreshScores() {
    this.study.score = quizScores(this.graph, this.cfg.quiz);
    if (this.cfg.colorBy === 'mastery') this.recolor();
  }

  signalColor(i) {
    const cfg = this.cfg;
    if (cfg.sigColor === 'one') return this.sigOne;
    if (cfg.sigColor === 'neurons') return this.nodeColor[i] || this.sigOne;
    return this.regionColors[this.graph.grp[i]] || this.sigOne;
  }

  sizeBoost(i) {
    if (this.cfg.colorBy === 'due') {
      const d = this.study.due.get(i);
      if (d && !d.done && d.days >= 0 && d.days <= 7) return 1.7;
    }
    if (this.cfg.colorBy === 'mastery') {
      const s = this.study.score.get(i);
      if (s !== undefined && s !== null && s < 0.5) return 1.45;
    }
    return 1;
  }

  buildTissue(w, h) {
    return buildTissue(this.sprites, w, h, this.light ? '#8a93a8' : this.cfg.accent || '#7fe7ff');
  }

  // --- selection and signals -----------------------------------------------------------------

  select(i, { burst = true } = {}) {
    const g = this.graph;
    if (i < 0 || i >= g.n || g.dead[i]) i = -1;
    this.selected = i;
    this.visits.push(i);
    this.neighbourhood = new Set(i >= 0 ? [i, ...g.adj[i]] : []);
    if (i >= 0 && burst) this.fire(i, 4, null, true);
    this.notify('select');
  }

  // Firing: flash, then impulses to one or two random visible neighbours (or all).
  fire(i, energy, color = null, all = false, now = performance.now()) {
    const g = this.graph;
    if (i < 0 || i >= g.n || g.dead[i]) return;
    g.flash[i] = 1;
    if (!this.cfg.signals || energy <= 0) return;
    const nb = g.adj[i].filter((j) => this.isVisible(j));
    if (!nb.length) return;
    let targets = nb;
    if (!all) {
      const fan = this.rand() < 0.45 ? 2 : 1;
      targets = [];
      for (let k = 0; k < fan && nb.length; k++) targets.push(nb.splice(Math.floor(this.rand() * nb.length), 1)[0]);
    }
    for (const j of targets) {
      const look = randomLook(this.rand);
      if (!this.signals.launch(i, j, now, look.dur, energy - 1, look.size, look.glow, look.phase, color)) break;
    }
  }

  // An impulse arrived at `to` in the frame at `now`; the onward ones start then too.
  arrive(from, to, energy, color, now = performance.now()) {
    const g = this.graph;
    if (to >= g.n || g.dead[to]) return;
    if (energy > 0 && this.rand() < 0.82) this.fire(to, energy, color, false, now);
    else g.flash[to] = Math.max(g.flash[to], 0.6);
  }

  // --- live events ---------------------------------------------------------------------------

  onEvent(ev, now = performance.now()) {
    if (!ev || typeof ev !== 'object') return;
    const kind = ev.kind;
    const taps = this.taps.get(kind);
    if (taps)
      for (const fn of taps) fn(ev);
    // Tools hear a note's event once the graph has taken it (a deleted note is dead by then).
    if (!KINDS[kind]) {
      if (this.tools) this.tools.deliver(ev);
      return;
    }
    const res = applyGraphEvent(this.graph, ev);
    if (res.newGroup) {
      this.anchors();
      this.sim.reheat(0.3);
    }
    if (res.created) this.placeNew(res.i);
    const color = KINDS[kind].color;
    for (const [a, b] of res.added) {
      const from = b === res.i ? b : a;
      this.signals.launch(from, from === a ? b : a, now, 1100, 2, 1.6, 1.6, 0, color);
    }
    if (kind === 'delete' && this.selected === res.i) this.select(-1, { burst: false });
    if (res.structural) this.afterStructure();
    if (res.i >= 0 && res.live) {
      const i = res.i;
      this.ripples.push({ i, start: now, dur: kind === 'read' ? 1500 : 2200, color });
      if (kind === 'read') this.graph.flash[i] = Math.max(this.graph.flash[i], 0.9);
      else this.fire(i, 5, color, true, now);
      if (ev.by === 'claude') {
        this.trail = this.trail.filter((t) => t.i !== i);
        this.trail.push({ i, t: now });
        if (this.trail.length > TRAIL_MAX) this.trail.shift();
      }
      if (this.cfg.follow && this.selected < 0) {
        this.followed = i;
        this.followUntil = now + FOLLOW_MS;
      }
    }
    const row = this.feed.add(
        {
          kind,
          i: res.i >= 0 ? res.i : null,
          name: ev.name ?? null,
          text: kind === 'step' ? String(ev.text ?? '') : null,
          by: ev.by ?? null,
          links: res.added.length,
        },
        Date.now());
    if (row) this.notify({ feed: row });
    if (this.hooks.sound) this.hooks.sound(kind);
    if (this.tools) this.tools.deliver(ev);
  }

  // --- the frame -----------------------------------------------------------------------------

  resize(w, h, screenRatio = window.devicePixelRatio || 1) {
    this.w = Math.max(1, w);
    this.h = Math.max(1, h);
    this.level = level(this.cfg.gfx);
    let r = this.level.ratio(screenRatio);
    if (this.gov.lowRatio) r = Math.min(1, r);
    this.dpr = r;
    if (this.canvas) {
      this.canvas.width = Math.round(this.w * r);
      this.canvas.height = Math.round(this.h * r);
      this.canvas.style.width = `${this.w}px`;
      this.canvas.style.height = `${this.h}px`;
    }
    if (this.renderer) this.renderer.tissueFor = '';
  }

  interact(now = performance.now()) {
    this.lastInteraction = now;
  }

  updateBounds() {
    const b = sceneBounds(this.graph, (i) => this.isVisible(i));
    const cam = this.cam;
    cam.ext = b.ext;
    this.bounds = b;
  }

  updateCamera(now, dt) {
    const g = this.graph;
    const cam = this.cam;
    const b = this.bounds || { cx: 0, cy: 0, cz: 0, ext: 60 };
    if (this.followed >= 0 && (now > this.followUntil || g.dead[this.followed])) this.followed = -1;
    const focus = this.selected >= 0 ? this.selected : this.followed;
    if (focus >= 0) {
      cam.wx = g.pos[focus * 3];
      cam.wy = g.pos[focus * 3 + 1];
      cam.wz = g.pos[focus * 3 + 2];
      const cap = (this.selected >= 0 ? 1.6 : 1.7) * b.ext;
      if (cam.wantDist > cap) cam.wantDist = cap;
    } else if (this.frameNo % 20 === 0) {
      cam.wx = b.cx;
      cam.wy = b.cy;
      cam.wz = b.cz;
      if (!cam.userZoom) cam.wantDist = 2.25 * b.ext;
    }
    if (this.cfg.spin && !this.pointerDown && now - this.lastInteraction > 2500)
      cam.yaw += 0.00011 * (this.cfg.spinSpeed ?? 1) * dt;
    cam.approach(dt);
  }

  // Main axis of the screen directions to visible neighbours, pointed toward their weighted mean.
  updateDirections() {
    const g = this.graph;
    // Which notes are shown, worked out once: each is looked at again from every neighbour.
    if (!this.shown || this.shown.length < g.n) this.shown = new Uint8Array(g.cap);
    const shown = this.shown;
    for (let i = 0; i < g.n; i++) shown[i] = g.ss[i] > 0 && this.isVisible(i) ? 1 : 0;
    for (let i = 0; i < g.n; i++) {
      if (!shown[i]) continue;
      let sxx = 0, syy = 0, sxy = 0, mx = 0, my = 0, any = false;
      for (const j of g.adj[i]) {
        if (!shown[j]) continue;
        const dx = g.sx[j] - g.sx[i], dy = g.sy[j] - g.sy[i];
        const d = Math.sqrt(dx * dx + dy * dy) || 1;
        const w = (1 + Math.min(4, 0.1 * g.deg[j])) / (1 + 0.004 * d);
        const ux = dx / d, uy = dy / d;
        sxx += w * ux * ux;
        syy += w * uy * uy;
        sxy += w * ux * uy;
        mx += w * ux;
        my += w * uy;
        any = true;
      }
      if (!any) continue;
      const ang = 0.5 * Math.atan2(2 * sxy, sxx - syy);
      // The axis points toward the neighbours' mean; the sprite's apical side points up (-y),
      // so it turns a quarter further. Only the turn from the present one counts, wrapped.
      const toward = Math.cos(ang) * mx + Math.sin(ang) * my >= 0;
      let d = ang + (toward ? 0 : Math.PI) + Math.PI / 2 - g.dir[i];
      d -= TAU * Math.round(d / TAU);
      g.dir[i] += d * 0.12;
    }
  }

  step(now) {
    const dt = this.last ? Math.min(50, now - this.last) : 16;
    this.last = now;
    const g = this.graph;
    const cfg = this.cfg;
    if (cfg.shape === 'network') {
      if (this.sim.running && !this.stepElsewhere(cfg)) {
        const steps = g.liveCount < 300 ? 2 : 1;
        for (let k = 0; k < steps; k++) this.sim.step(cfg);
      }
    } else {
      approachTargets(g);
    }
    if (this.frameNo % 20 === 0) this.updateBounds();
    this.updateCamera(now, dt);
    this.cam.project(g, this.w, this.h);
    this.updateDirections();
    this.signals.advance(now, cfg.sigSpeed, (f, t, e, c) => this.arrive(f, t, e, c, now));
    if (cfg.signals && !this.hidden && g.hubs.length) {
      const n = this.ambient.tick(dt, cfg.sigAmount ?? 1, this.level.sigCount, !this.mode.live && !this.mode.demo);
      for (let k = 0; k < n; k++) {
        const i = pickHub(g.hubs, (x) => this.isVisible(x), this.rand);
        if (i >= 0) this.fire(i, 3 + Math.floor(this.rand() * 3), null, false, now);
      }
    }
    const decay = Math.pow(0.04, dt / 1000);
    for (let i = 0; i < g.n; i++)
      if (g.flash[i] > 0) g.flash[i] = g.flash[i] < 0.01 ? 0 : g.flash[i] * decay;
    if (this.ripples.length) this.ripples = this.ripples.filter((r) => now - r.start < r.dur);
    if (this.trail.length) this.trail = this.trail.filter((t) => now - t.t < TRAIL_MS);
    this.frameNo++;
    return dt;
  }

  // Big vaults step their layout in a worker; false when it runs here instead.
  stepElsewhere(cfg) {
    if (this.graph.liveCount < WORKER_FROM) return false;
    if (!this.simHost) {
      const worker = this.makeSimWorker ? this.makeSimWorker() : null;
      if (!worker) {
        this.makeSimWorker = null;
        return false;
      }
      this.simHost = new SimHost(this.sim, worker);
    }
    return this.simHost.step(cfg);
  }

  // One animation frame; returns false when the frame cap skipped it.
  frame(now) {
    if (!this.gov.admit(now, this.level.cap)) return false;
    const t0 = performance.now();
    try {
      this.step(now);
      // Frames far apart already: sprites wait a little longer rather than stretch them more.
      this.sprites.pump(undefined, this.prevFrame > 0 && now - this.prevFrame > SLOW_FRAME_MS);
      if (this.ctx) this.renderer.frame(this.ctx, now);
    } catch (err) {
      if (this.errors++ % 120 === 0) console.error('Mind Atlas frame error:', err);
    }
    this.lastFrameMs = performance.now() - t0;
    // A frame's time is the gap since the previous drawn frame: painting a software canvas
    // happens after the script, so script time alone would hide the slow part.
    const gap = this.prevFrame ? now - this.prevFrame : 16;
    const detail = this.gov.detail(this.level);
    const ratioLow = this.gov.lowRatio;
    if (!this.hidden && this.gov.record(Math.min(gap, 1000), this.level, this.cfg.gfxAuto)) {
      if (ratioLow !== this.gov.lowRatio) this.resize(this.w, this.h);
      this.notify('detail');
    }
    this.fps = this.fps ? this.fps * 0.95 + (1000 / Math.max(1, now - (this.prevFrame || now - 16))) * 0.05 : 60;
    this.prevFrame = now;
    return detail >= 0;
  }

  setLevel(n) {
    this.cfg.gfx = Math.max(1, Math.min(5, n | 0));
    this.gov.reset();
    this.resize(this.w, this.h);
    this.changed();
    this.notify('detail');
  }

  pickAt(x, y) {
    return pick(this.graph, x, y, (i) => this.isVisible(i), this.cfg.nodeSize || 1);
  }

  // Goes to a note: one hidden is shown first (the replay closes, focus is left, and all groups
  // come back on when its own is off), then it is selected and the camera flies to it.
  goTo(i) {
    const g = this.graph;
    if (!Number.isInteger(i) || i < 0 || i >= g.n || g.dead[i]) return;
    if (!this.isVisible(i)) {
      for (const leave of this.revealers) leave();
      // Modes left without their tool (a bare view) end here.
      if (this.replay) {
        this.replay = null;
        g.born.fill(1, 0, g.n);
      }
      this.focusSet = null;
      if (this.hiddenGroups.has(g.grp[i])) this.hiddenGroups.clear();
      this.updateBounds();
      this.notify('structure');
    }
    this.select(i);
    this.interact();
  }

  // A mode that hides notes (the replay, focus) says how it is left when goTo needs a note back.
  onReveal(leave) {
    this.revealers.add(leave);
  }

  applyPins() {
    this.pinned = new Set();
    const byPath = new Map(this.graph.nodes.map((r, i) => [r.p.toLowerCase(), i]));
    for (const p of Array.isArray(this.cfg.pins) ? this.cfg.pins : []) {
      const i = byPath.get(String(p).toLowerCase());
      if (i !== undefined && !this.graph.dead[i]) this.pinned.add(i);
    }
  }

  togglePin(i) {
    const p = this.graph.nodes[i].p;
    const pins = Array.isArray(this.cfg.pins) ? this.cfg.pins.slice() : [];
    const at = pins.findIndex((x) => String(x).toLowerCase() === p.toLowerCase());
    if (at >= 0) pins.splice(at, 1);
    else pins.push(p);
    this.cfg.pins = pins;
    this.applyPins();
    this.changed();
    return at < 0;
  }
}

export {LEVELS};
