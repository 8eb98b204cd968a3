// Path finder: "Path to…" from the selected note waits for a second note (clicked or found with
// the search box), then shows the shortest chain of links through visible notes.
import {el} from '../../ui/dom.js';
import {toast} from '../../ui/dom.js';
import {findPath, noPathText, pathText, pathCameraDistance, beadAt} from '../../nav/path.js';
import {showPill, hidePill, pillButton} from '../../nav/view/pill.js';
import {overlayFor} from '../../nav/view/overlay.js';
import {tonesFor} from '../tones/tool.js';

const finders = new WeakMap();

export function pathFinderFor(ctx) {
  let f = finders.get(ctx.app);
  if (!f) {
    f = new PathFinder(ctx);
    finders.set(ctx.app, f);
  }
  return f;
}

class PathFinder {
  constructor(ctx) {
    this.app = ctx.app;
    this.from = -1;
    this.chain = null;
    this.app.on((what) => {
      if (what === 'select' && this.from >= 0 && this.app.selected >= 0 && this.app.selected !== this.from)
        this.finish(this.app.selected);
    });
  }

  name(i) {
    return this.app.graph.nodes[i]?.n ?? '';
  }

  start() {
    const app = this.app;
    if (app.selected < 0) {
      toast('Select a note first, then find a path from it.');
      return;
    }
    this.clear();
    this.from = app.selected;
    showPill('path', [
      `Path from ${this.name(this.from)}: click another note, or find it with /`,
      pillButton('Cancel', () => this.clear(), { 'data-act': 'cancel' }),
    ]);
  }

  // Finds and shows the chain to `to`; returns it (or null).
  finish(to) {
    const app = this.app, g = app.graph;
    const from = this.from;
    this.from = -1;
    const chain = findPath(g.adj, from, to, (i) => app.isVisible(i));
    if (!chain) {
      const hidden = app.hiddenGroups.size > 0 || !!app.focusSet;
      showPill('path', [noPathText(this.name(from), this.name(to), hidden), pillButton('Clear', () => this.clear())]);
      return null;
    }
    this.show(chain);
    return chain;
  }

  show(chain) {
    const app = this.app, g = app.graph;
    this.chain = chain;
    this.t0 = performance.now();
    for (const i of chain) g.flash[i] = Math.max(g.flash[i], 0.8);
    app.cam.wantDist = Math.max(app.cam.wantDist, pathCameraDistance(g.pos, chain));
    app.cam.userZoom = true;
    tonesFor(app).play('route');
    const list = el('ol', { cls: 'nav-path-list' });
    chain.forEach(
        (i) => list.append(el('li', {}, [el('button', { text: this.name(i), on: { click: () => app.goTo(i) } })])));
    showPill('path', [
      el('span', {
        attrs: { id: 'path-text' },
        text: pathText(this.name(chain[0]), this.name(chain.at(-1)), chain.length - 1)
      }),
      pillButton('Clear', () => this.clear(), { 'data-act': 'clear' }),
      list,
    ]);
    overlayFor(app).add('path', (ctx, now) => this.paint(ctx, now));
    app.interact();
  }

  clear() {
    this.from = -1;
    this.chain = null;
    hidePill('path');
    overlayFor(this.app).remove('path');
  }

  paint(ctx, now) {
    const app = this.app, g = app.graph, chain = this.chain;
    if (!chain) return;
    // A path through a note that is no longer shown is dropped.
    if (chain.some((i) => !app.isVisible(i))) return this.clear();
    const accent = app.cfg.accent || '#7fe7ff';
    const lw = Math.max(0.8, app.cfg.linkWidth || 1);
    const on = (i) => g.ss[i] > 0;
    const strokes = [[9, 0.12, null], [3.4, 0.35, null], [1.8, 0.95, [10, 7]]];
    ctx.save();
    ctx.strokeStyle = accent;
    ctx.lineCap = 'round';
    for (const [wd, alpha, dash] of strokes) {
      ctx.globalAlpha = alpha;
      ctx.lineWidth = Math.max(0.8, wd * lw);
      ctx.setLineDash(dash || []);
      ctx.lineDashOffset = dash ? -((now - this.t0) / 40) % 17 : 0;
      ctx.beginPath();
      for (let k = 1; k < chain.length; k++) {
        const a = chain[k - 1], b = chain[k];
        if (!on(a) || !on(b)) continue;
        ctx.moveTo(g.sx[a], g.sy[a]);
        ctx.lineTo(g.sx[b], g.sy[b]);
      }
      ctx.stroke();
    }
    ctx.setLineDash([]);
    // The bead, and the arriving note flashing.
    const bead = beadAt(now - this.t0, chain.length - 1);
    const a = chain[bead.link], b = chain[Math.min(chain.length - 1, bead.link + 1)];
    if (on(a) && on(b)) {
      const x = g.sx[a] + (g.sx[b] - g.sx[a]) * bead.t, y = g.sy[a] + (g.sy[b] - g.sy[a]) * bead.t;
      ctx.globalAlpha = 1;
      ctx.fillStyle = '#ffffff';
      ctx.shadowColor = accent;
      ctx.shadowBlur = 12;
      ctx.beginPath();
      ctx.arc(x, y, 4, 0, Math.PI * 2);
      ctx.fill();
      ctx.shadowBlur = 0;
    }
    if (bead.t >= 1 || bead.arrived) g.flash[b] = Math.max(g.flash[b], 0.7);
    // Pulsing rings around both ends.
    const pulse = 0.5 + 0.5 * Math.sin(now / 260);
    ctx.lineWidth = 1.6;
    for (const i of [chain[0], chain.at(-1)]) {
      if (!on(i)) continue;
      ctx.globalAlpha = 0.35 + 0.5 * pulse;
      ctx.beginPath();
      ctx.arc(g.sx[i], g.sy[i], g.rad[i] * g.ss[i] + 6 + 5 * pulse, 0, Math.PI * 2);
      ctx.stroke();
    }
    ctx.restore();
  }
}

export default {
  id: 'path',
  label: 'Path to…',
  open(ctx) {
    pathFinderFor(ctx).start();
  },
};
