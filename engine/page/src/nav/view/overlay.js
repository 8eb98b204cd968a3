// One canvas over the network view for the tools' own drawing (a path, its bead, rings). It
// follows the view's size and runs frames only while something is drawn on it.
import {el} from '../../ui/dom.js';

const overlays = new WeakMap();

export function overlayFor(app) {
  let o = overlays.get(app);
  if (!o) {
    o = new Overlay(app);
    overlays.set(app, o);
  }
  return o;
}

class Overlay {
  constructor(app) {
    this.app = app;
    this.painters = new Map();
    this.canvas = null;
    this.raf = 0;
  }

  ensure() {
    if (this.canvas) return;
    this.canvas = el('canvas', { cls: 'nav-overlay', attrs: { 'aria-hidden': 'true' } });
    const base = this.app.canvas;
    base.parentNode.insertBefore(this.canvas, base.nextSibling);
  }

  // `paint(ctx, now)` runs every frame until removed.
  add(id, paint) {
    this.ensure();
    this.painters.set(id, paint);
    if (!this.raf) this.raf = requestAnimationFrame((t) => this.frame(t));
  }

  remove(id) {
    this.painters.delete(id);
  }

  frame(now) {
    this.raf = 0;
    const app = this.app, c = this.canvas;
    const r = Math.min(2, window.devicePixelRatio || 1);
    const w = Math.round(app.w * r), h = Math.round(app.h * r);
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
      c.style.width = `${app.w}px`;
      c.style.height = `${app.h}px`;
    }
    const ctx = c.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, w, h);
    if (!this.painters.size) return;
    ctx.setTransform(r, 0, 0, r, 0, 0);
    for (const [id, paint] of this.painters) {
      try {
        paint(ctx, now);
      } catch (err) {
        console.error(`Mind Atlas overlay "${id}" failed:`, err);
        this.painters.delete(id);
      }
    }
    this.raf = requestAnimationFrame((t) => this.frame(t));
  }
}
