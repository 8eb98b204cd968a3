// A flat mind map of the selected note: pan by dragging, zoom with the wheel, click a note to
// centre on it, click the centre to read it; "Save" writes a large picture like a screenshot.
import {el, clear, toast} from '../../ui/dom.js';
import {button} from '../../study/view.js';
import {SAVE_SIZE, ZOOM_STEP, hitNode, mindMapLayout} from '../../extras/mindmap.js';

const NO_NOTE = 'Select a note first, then open its mind map.';

// Draws the map centred at (w/2 + ox, h/2 + oy) at `scale` onto a 2D context.
export function drawMap(
    c2, map, colorOf, {w, h, scale = 1, ox = 0, oy = 0, bg = '#05070e', ink = '#e8eefc', font = 'Inter, sans-serif'}) {
  c2.save();
  c2.fillStyle = bg;
  c2.fillRect(0, 0, w, h);
  c2.translate(w / 2 + ox, h / 2 + oy);
  c2.scale(scale, scale);
  c2.lineWidth = 1.4;
  for (const l of map.links) {
    const a = map.nodes[l.a], b = map.nodes[l.b];
    c2.strokeStyle = colorOf(b.i);
    c2.globalAlpha = b.ring === 2 ? 0.45 : 0.7;
    c2.beginPath();
    c2.moveTo(a.x, a.y);
    c2.quadraticCurveTo(l.cx, l.cy, b.x, b.y);
    c2.stroke();
  }
  c2.globalAlpha = 1;
  c2.textAlign = 'center';
  c2.textBaseline = 'top';
  for (const nd of map.nodes) {
    c2.fillStyle = colorOf(nd.i);
    c2.beginPath();
    c2.arc(nd.x, nd.y, nd.r, 0, Math.PI * 2);
    c2.fill();
    c2.fillStyle = ink;
    c2.font = `${nd.ring === 0 ? 600 : 400} ${nd.ring === 0 ? 15 : nd.ring === 1 ? 12 : 10}px ${font}`;
    // Canvas text is drawn as text: a note's name can't become markup here.
    c2.fillText(nd.name, nd.x, nd.y + nd.r + 4);
  }
  c2.restore();
}

class MindMap {
  constructor(ctx) {
    this.ctx = ctx;
    this.centre = ctx.app.selected;
    this.view = { scale: 1, ox: 0, oy: 0 };
  }

  colorOf(i) {
    const app = this.ctx.app;
    return app.regionColors?.[app.graph.grp[i]] || app.graph.groups[app.graph.grp[i]]?.color || '#9aa3b8';
  }

  look() {
    const s = getComputedStyle(document.documentElement);
    return {
      bg: s.getPropertyValue('--bg').trim() || '#05070e',
      ink: document.body.classList.contains('light') ? '#1b1f2a' : '#e8eefc'
    };
  }

  open() {
    if (this.centre < 0) return toast(NO_NOTE);
    const { wm } = this.ctx;
    this.win =
        wm.open('mind-map', { title: 'Mind map', w: 900, h: 680, resizable: true, cls: 'st-win ex-win ex-map-win' });
    const body = clear(this.win.body);
    this.canvas = el('canvas', { cls: 'ex-map', attrs: { 'aria-label': 'Mind map', 'data-part': 'mind-map' } });
    body.append(
        el('div', { cls: 'st-row' },
           [
             button('Save', () => this.save()),
             button(
                 'Centre again',
                 () => {
                   this.view = { scale: 1, ox: 0, oy: 0 };
                   this.draw();
                 }),
             el('span', {
               cls: 'st-muted',
               text: 'Drag to move, wheel to zoom. Click a note to centre it; click the centre to read it.'
             }),
           ]),
        this.canvas);
    this.wire();
    this.layout();
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(() => this.draw()).observe(this.canvas);
  }

  layout() {
    this.map = mindMapLayout(this.ctx.app.graph, this.centre);
    this.win.head.querySelector('.win-title').textContent = `Mind map · ${this.ctx.app.graph.nodes[this.centre].n}`;
    this.canvas.dataset.notes = String(this.map.nodes.length);
    this.draw();
  }

  size() {
    const r = this.canvas.getBoundingClientRect();
    return { w: Math.max(1, Math.round(r.width)), h: Math.max(1, Math.round(r.height)) };
  }

  draw() {
    if (!this.map) return;
    const { w, h } = this.size();
    const dpr = Math.min(2, window.devicePixelRatio || 1);
    if (this.canvas.width !== Math.round(w * dpr) || this.canvas.height !== Math.round(h * dpr)) {
      this.canvas.width = Math.round(w * dpr);
      this.canvas.height = Math.round(h * dpr);
    }
    const c2 = this.canvas.getContext('2d');
    c2.setTransform(dpr, 0, 0, dpr, 0, 0);
    // Fits the outer ring into the window at scale 1.
    const fit = Math.min(w / 900, h / 780);
    drawMap(
        c2, this.map, (i) => this.colorOf(i),
        { w, h, ...this.look(), scale: this.view.scale * fit, ox: this.view.ox, oy: this.view.oy });
    this.fit = fit;
  }

  toMap(e) {
    const r = this.canvas.getBoundingClientRect();
    const s = this.view.scale * this.fit;
    return {
      x: (e.clientX - r.left - r.width / 2 - this.view.ox) / s,
      y: (e.clientY - r.top - r.height / 2 - this.view.oy) / s
    };
  }

  wire() {
    let drag = null;
    this.canvas.addEventListener('pointerdown', (e) => {
      drag = { x: e.clientX, y: e.clientY, ox: this.view.ox, oy: this.view.oy, moved: false };
      this.canvas.setPointerCapture?.(e.pointerId);
    });
    this.canvas.addEventListener('pointermove', (e) => {
      if (!drag) return;
      const dx = e.clientX - drag.x, dy = e.clientY - drag.y;
      if (Math.hypot(dx, dy) > 4) drag.moved = true;
      if (!drag.moved) return;
      this.view.ox = drag.ox + dx;
      this.view.oy = drag.oy + dy;
      this.draw();
    });
    this.canvas.addEventListener('pointerup', (e) => {
      const was = drag;
      drag = null;
      if (!was || was.moved) return;
      const p = this.toMap(e);
      const k = hitNode(this.map, p.x, p.y);
      if (k < 0) return;
      const nd = this.map.nodes[k];
      if (nd.ring === 0) return this.ctx.app.openNote?.(nd.i);
      this.centre = nd.i;
      this.view = { scale: 1, ox: 0, oy: 0 };
      this.layout();
    });
    this.canvas.addEventListener('wheel', (e) => {
      e.preventDefault();
      const f = e.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP;
      this.view.scale = Math.max(0.2, Math.min(6, this.view.scale * f));
      this.draw();
    }, { passive: false });
  }

  async save() {
    const c = document.createElement('canvas');
    c.width = SAVE_SIZE.w;
    c.height = SAVE_SIZE.h;
    drawMap(
        c.getContext('2d'), this.map, (i) => this.colorOf(i),
        { w: SAVE_SIZE.w, h: SAVE_SIZE.h, ...this.look(), scale: Math.min(SAVE_SIZE.w / 900, SAVE_SIZE.h / 780) });
    try {
      const r = await this.ctx.client.post('/screenshot', { png: c.toDataURL('image/png') });
      toast(`Saved to ${r?.path ?? 'your Pictures folder'}`);
    } catch (err) {
      toast(err.message || "Couldn't save the picture.");
    }
  }
}

export default {
  id: 'mind-map',
  label: 'Mind map',
  open(ctx) {
    new MindMap(ctx).open();
  },
};
