// Growth replay (G): the network rebuilt in the order the notes were made, with a bar to play,
// pause and scrub; in the live view its video can be recorded and saved through the engine.
import {el, toast} from '../../ui/dom.js';
import {replayOrder, shownAt, advance, replayLabel} from '../../nav/replay.js';
import {showPill, hidePill, pillButton} from '../../nav/view/pill.js';
import {Recorder, canRecord} from './video.js';

const replays = new WeakMap();

export function replayFor(ctx) {
  let r = replays.get(ctx.app);
  if (!r) {
    r = new Replay(ctx);
    replays.set(ctx.app, r);
  }
  return r;
}

const shortDate = (s) =>
    new Date(s * 1000).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' });

class Replay {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.plan = null;
    this.p = 0;
    this.playing = false;
    this.shown = 0;
    this.raf = 0;
    this.recorder = null;
    this.endedAt = 0;
    // Going to a hidden note ends the replay.
    this.app.onReveal(() => this.close());
  }

  get open() {
    return !!this.plan;
  }

  start({ record = false } = {}) {
    const app = this.app, g = app.graph;
    if (this.plan) this.close();
    // Focus is left so every note can grow back.
    if (app.focusSet) {
      app.focusSet = null;
      hidePill('focus');
    }
    this.plan = replayOrder(g.nodes.slice(0, g.n), g.dead);
    for (let i = 0; i < g.n; i++) g.born[i] = 0;
    app.replay = this.plan;
    this.p = 0;
    this.shown = 0;
    this.playing = true;
    this.last = 0;
    this.endedAt = 0;
    this.bar();
    app.updateBounds();
    app.notify('structure');
    if (record) this.record();
    this.tick();
  }

  bar() {
    this.range = el(
        'input',
        { attrs: { type: 'range', min: 0, max: 1000, value: 0, 'aria-label': 'Replay position', id: 'replay-range' } });
    this.range.addEventListener('input', () => {
      this.playing = false;
      this.setP(Number(this.range.value) / 1000);
      this.playBtn.textContent = 'Play';
    });
    this.playBtn = pillButton('Pause', () => this.togglePlay(), { id: 'replay-play' });
    this.what = el('span', { attrs: { id: 'replay-what' }, text: 'The beginning' });
    this.count = el('span', { cls: 'nav-muted', attrs: { id: 'replay-count' } });
    const parts = [this.playBtn, this.range, this.what, this.count];
    if (canRecord(this.ctx)) {
      this.recBtn = pillButton(
          'Record video', () => (this.recorder ? this.recorder.stop() : this.start({ record: true })),
          { id: 'replay-record' });
      parts.push(this.recBtn);
    }
    parts.push(pillButton('Close', () => this.close(), { id: 'replay-close' }));
    showPill('replay', [el('div', { cls: 'nav-bar' }, parts)]);
  }

  togglePlay() {
    if (!this.plan) return;
    if (!this.playing && this.p >= 1) this.setP(0);
    this.playing = !this.playing;
    this.playBtn.textContent = this.playing ? 'Pause' : 'Play';
    this.tick();
  }

  setP(p) {
    const app = this.app, g = app.graph, plan = this.plan;
    this.p = p;
    const want = shownAt(p, plan.order.length);
    const grown = want - this.shown;
    if (want > this.shown) {
      for (let k = this.shown; k < want; k++) {
        const i = plan.order[k];
        g.born[i] = 1;
        // A few newcomers at a time flash, and some fire.
        if (grown < 30) {
          g.flash[i] = 1;
          if (app.rand() < 0.18) app.fire(i, 2);
        }
      }
    } else {
      for (let k = want; k < this.shown; k++) g.born[plan.order[k]] = 0;
    }
    if (want !== this.shown) {
      this.shown = want;
      app.updateBounds();
      app.notify('structure');
    }
    const label = replayLabel(plan, want, (i) => g.nodes[i].n, shortDate);
    this.what.textContent = label.what;
    this.count.textContent = label.count;
    this.range.value = String(Math.round(p * 1000));
    app.interact();
  }

  tick() {
    if (this.raf || !this.plan) return;
    this.raf = requestAnimationFrame((now) => {
      this.raf = 0;
      if (!this.plan) return;
      const dt = this.last ? Math.min(100, now - this.last) : 16;
      this.last = now;
      if (this.playing) {
        this.setP(advance(this.p, dt, this.app.cfg.replaySpeed));
        if (this.p >= 1) {
          this.playing = false;
          this.playBtn.textContent = 'Play';
          this.endedAt = now;
        }
      }
      // A recording stops 2.5 s after the replay's end.
      if (this.recorder && this.endedAt && now - this.endedAt > 2500) this.recorder.stop();
      if (this.playing || this.recorder) this.tick();
      else this.last = 0;
    });
  }

  record() {
    this.recorder = new Recorder(this.ctx, () => this.shown, () => {
      this.recorder = null;
      if (this.recBtn) this.recBtn.textContent = 'Record video';
    });
    if (this.recBtn) this.recBtn.textContent = 'Stop recording';
  }

  close() {
    const app = this.app, g = app.graph;
    if (!this.plan) return;
    cancelAnimationFrame(this.raf);
    this.raf = 0;
    this.plan = null;
    app.replay = null;
    for (let i = 0; i < g.n; i++) g.born[i] = 1;
    hidePill('replay');
    if (this.recorder) this.recorder.stop();
    app.updateBounds();
    app.notify('structure');
  }

  toggle() {
    if (this.plan) this.close();
    else this.start();
  }
}

export default {
  id: 'replay',
  label: 'Replay growth',
  key: 'g',
  open(ctx) {
    replayFor(ctx).toggle();
  },
};
