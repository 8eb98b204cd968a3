// Focus mode: only the selected note and the notes up to 1, 2 or 3 links away stay shown.
import {toast} from '../../ui/dom.js';
import {focusSet} from '../../nav/path.js';
import {showPill, hidePill, pillButton} from '../../nav/view/pill.js';

const focusers = new WeakMap();

export function focusFor(ctx) {
  let f = focusers.get(ctx.app);
  if (!f) {
    f = new Focus(ctx.app);
    focusers.set(ctx.app, f);
  }
  return f;
}

class Focus {
  constructor(app) {
    this.app = app;
    this.center = -1;
    app.onReveal(() => this.leave());
  }

  get on() {
    return !!this.app.focusSet;
  }

  depth() {
    const d = Number(this.app.cfg.focusDepth);
    return d === 2 || d === 3 ? d : 1;
  }

  enter(i) {
    const app = this.app;
    if (i < 0 || app.graph.dead[i]) {
      toast('Select a note first, then focus on it.');
      return;
    }
    this.center = i;
    this.apply();
  }

  apply() {
    const app = this.app, g = app.graph;
    app.focusSet = focusSet(g.adj, g.dead, this.center, this.depth());
    if (app.selected >= 0 && !app.isVisible(app.selected)) app.select(-1, { burst: false });
    this.refit();
    const depthButtons = [1, 2, 3].map((d) => {
      const b = pillButton(String(d), () => this.setDepth(d), { 'data-depth': d });
      if (d === this.depth()) b.classList.add('on');
      return b;
    });
    showPill('focus', [
      `Focus on ${g.nodes[this.center].n}`, ...depthButtons, 'links deep',
      pillButton('Leave', () => this.leave(), { 'data-act': 'leave' })
    ]);
  }

  setDepth(d) {
    this.app.cfg.focusDepth = d;
    this.app.changed();
    if (this.on) this.apply();
  }

  refit() {
    const app = this.app;
    app.cam.userZoom = false;
    app.updateBounds();
    if (app.cfg.shape === 'network') app.sim.reheat(0.15);
    app.notify('structure');
    app.interact();
  }

  leave() {
    if (!this.on) return;
    this.app.focusSet = null;
    this.center = -1;
    hidePill('focus');
    this.refit();
  }

  toggle() {
    if (this.on) this.leave();
    else this.enter(this.app.selected);
  }
}

export default {
  id: 'focus',
  label: 'Focus on the selected note',
  open(ctx) {
    focusFor(ctx).toggle();
  },
};
