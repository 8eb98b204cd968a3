// The graphing calculator window: four function rows, a canvas sized to the screen's pixel
// ratio, zeros and y-intercepts of what is in view, hover readout, pan and zoom, and a value
// table. The arithmetic lives in math/graph_math.js; this file only draws and listens.
import {el, clear} from '../../ui/dom.js';
import {tryParse} from '../../math/expr.js';
import {fmtNum} from '../../math/format.js';
import {COLORS, DEFAULT_VIEW, squareView, zoomView, panView, tracePath, zerosLine, valueTable, gridLines} from '../../math/graph_math.js';

export const FIRST = '2x^2 - 3x - 2';
const PLACEHOLDERS = ['2x^2 - 3x - 2', 'sqrt(x+4)', '', ''];
const NAMES = ['y₁', 'y₂', 'y₃', 'y₄'];
const IDLE = 'Drag to move · scroll to zoom';
const MAX_TEXT = 500;

// The stored `graph` key: four texts, whatever was saved.
export function cleanGraph(v) {
  const f = v && typeof v === 'object' && Array.isArray(v.f) ? v.f : null;
  const out = [0, 1, 2, 3].map((k) => (f && typeof f[k] === 'string' ? f[k].slice(0, MAX_TEXT) : ''));
  if (!f) out[0] = FIRST;
  return { f: out };
}

const calcs = new WeakMap();
export function graphFor(ctx) {
  let g = calcs.get(ctx.app);
  if (!g) {
    g = new GraphCalc(ctx);
    calcs.set(ctx.app, g);
  }
  return g;
}

class GraphCalc {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.view = {...DEFAULT_VIEW };
    this.fns = [null, null, null, null];
    this.errors = ['', '', '', ''];
    this.hover = null;
    this.timers = [];
    this.showTable = false;
  }

  get state() {
    return cleanGraph(this.app.cfg.graph);
  }

  save(texts) {
    this.app.cfg.graph = { f: texts.slice() };
    this.app.changed();
  }

  open() {
    const win =
        this.ctx.wm.open('graph', { title: 'Graphing calculator', w: 620, h: 640, resizable: true, cls: 'mt-win' });
    if (!this.win) this.build(win);
    this.win = win;
    this.readAll();
    this.redraw();
    return this;
  }

  // Opens with `text` in the first empty row (or y₁), for the homework helper and math tools.
  show(text) {
    this.open();
    const texts = this.state.f;
    const want = String(text).trim();
    let k = texts.findIndex((t) => t.trim() === want);
    if (k < 0) k = texts.findIndex((t) => !t.trim());
    if (k < 0) k = 0;
    texts[k] = String(text).slice(0, MAX_TEXT);
    this.inputs[k].value = texts[k];
    this.save(texts);
    this.readAll();
    this.view = {...DEFAULT_VIEW };
    this.redraw();
    return k;
  }

  build(win) {
    const body = clear(win.body);
    this.inputs = [];
    this.errEls = [];
    const rows = el('div', { cls: 'mt-rows' });
    const texts = this.state.f;
    for (let k = 0; k < 4; k++) {
      const input = el('input', {
        cls: 'mt-input',
        attrs: {
          type: 'text',
          spellcheck: 'false',
          placeholder: PLACEHOLDERS[k],
          'aria-label': `Function ${NAMES[k]}`,
          'data-fn': k,
          maxlength: MAX_TEXT
        },
      });
      input.value = texts[k];
      input.addEventListener('input', () => {
        clearTimeout(this.timers[k]);
        this.timers[k] = setTimeout(() => this.changedRow(k), 200);
      });
      const err = el('div', { cls: 'mt-error', attrs: { 'data-fn-error': k } });
      this.inputs.push(input);
      this.errEls.push(err);
      rows.append(
          el('div', { cls: 'mt-fnrow' },
             [
               el('span', { cls: 'mt-swatch', style: { background: COLORS[k] } }),
               el('span', { cls: 'mt-name', text: `${NAMES[k]} =` }),
               input,
             ]),
          err);
    }
    this.canvas = el('canvas', { cls: 'mt-canvas', attrs: { 'data-graph': '1', 'aria-label': 'Graph' } });
    this.wrap = el('div', { cls: 'mt-plot' }, [this.canvas]);
    this.readout = el('div', { cls: 'mt-readout', text: IDLE, attrs: { 'data-readout': '1' } });
    this.zeros = el('div', { cls: 'mt-zeros', attrs: { 'data-zeros-list': '1' } });
    const btn = (label, title, fn) =>
        el('button', { cls: 'st-btn', text: label, attrs: { type: 'button', title }, on: { click: fn } });
    const bar = el('div', { cls: 'mt-bar' }, [
      btn('+', 'Zoom in', () => this.zoom(1 / 1.5)),
      btn('−', 'Zoom out', () => this.zoom(1.5)),
      btn('Reset', 'Reset the view',
          () => {
            this.view = {...DEFAULT_VIEW };
            this.redraw();
          }),
      btn('Table', 'Show a table of values',
          () => {
            this.showTable = !this.showTable;
            this.redraw();
          }),
    ]);
    this.table = el('div', { cls: 'mt-table', attrs: { 'data-table': '1' } });
    body.append(rows, bar, this.wrap, this.readout, this.zeros, this.table);
    this.listen();
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(() => this.redraw()).observe(this.wrap);
  }

  changedRow(k) {
    const texts = this.state.f;
    texts[k] = this.inputs[k].value.slice(0, MAX_TEXT);
    this.save(texts);
    this.readAll();
    this.redraw();
  }

  readAll() {
    const texts = this.inputs ? this.inputs.map((i) => i.value) : this.state.f;
    for (let k = 0; k < 4; k++) {
      const t = texts[k].trim();
      if (!t) {
        this.fns[k] = null;
        this.errors[k] = '';
      } else {
        const r = tryParse(t);
        this.fns[k] = r.ok ? r.expr.fn('x') : null;
        this.errors[k] = r.ok ? '' : r.error;
      }
      if (this.errEls) this.errEls[k].textContent = this.errors[k];
    }
  }

  zoom(factor, px, py) {
    this.view = zoomView(this.view, factor, px, py);
    this.redraw();
  }

  size() {
    const r = this.wrap.getBoundingClientRect();
    return { w: Math.max(50, Math.floor(r.width)), h: Math.max(50, Math.floor(r.height)) };
  }

  // Graph units of a pointer position.
  at(e) {
    const r = this.canvas.getBoundingClientRect();
    const v = this.shown;
    return {
      px: e.clientX - r.left,
      x: v.x0 + ((e.clientX - r.left) / r.width) * (v.x1 - v.x0),
      y: v.y1 - ((e.clientY - r.top) / r.height) * (v.y1 - v.y0)
    };
  }

  listen() {
    const c = this.canvas;
    let drag = null;
    c.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      drag = { x: e.clientX, y: e.clientY, view: {...this.shown } };
      c.setPointerCapture?.(e.pointerId);
    });
    c.addEventListener('pointermove', (e) => {
      if (drag) {
        const r = c.getBoundingClientRect();
        const v = drag.view;
        const dx = -((e.clientX - drag.x) / r.width) * (v.x1 - v.x0),
              dy = ((e.clientY - drag.y) / r.height) * (v.y1 - v.y0);
        this.view = panView(v, dx, dy);
      }
      this.hover = this.at(e);
      this.redraw();
    });
    const end = () => {
      drag = null;
    };
    c.addEventListener('pointerup', end);
    c.addEventListener('pointercancel', end);
    c.addEventListener('pointerleave', () => {
      this.hover = null;
      this.redraw();
    });
    c.addEventListener('wheel', (e) => {
      e.preventDefault();
      const p = this.at(e);
      this.zoom(e.deltaY > 0 ? 1.15 : 1 / 1.15, p.x, p.y);
    }, { passive: false });
  }

  redraw() {
    if (!this.win || !this.ctx.wm.isOpen('graph')) return;
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  }

  draw() {
    const { w, h } = this.size();
    const dpr = Math.max(1, Math.min(4, window.devicePixelRatio || 1));
    const c = this.canvas;
    // The backing store in device pixels, the drawing in CSS pixels: crisp on dense screens.
    if (c.width !== Math.round(w * dpr) || c.height !== Math.round(h * dpr)) {
      c.width = Math.round(w * dpr);
      c.height = Math.round(h * dpr);
      c.style.width = `${w}px`;
      c.style.height = `${h}px`;
    }
    const g = c.getContext('2d');
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    const v = (this.shown = squareView(this.view, w, h));
    const X = (x) => ((x - v.x0) / (v.x1 - v.x0)) * w, Y = (y) => ((v.y1 - y) / (v.y1 - v.y0)) * h;
    g.fillStyle = '#0b1020';
    g.fillRect(0, 0, w, h);
    const grid = gridLines(v);
    g.lineWidth = 1;
    g.strokeStyle = 'rgba(160, 180, 220, 0.13)';
    g.beginPath();
    for (const x of grid.xs) {
      const px = Math.round(X(x)) + 0.5;
      g.moveTo(px, 0);
      g.lineTo(px, h);
    }
    for (const y of grid.ys) {
      const py = Math.round(Y(y)) + 0.5;
      g.moveTo(0, py);
      g.lineTo(w, py);
    }
    g.stroke();
    // Axes, slightly stronger, and labels beside them (kept on the canvas when the axis isn't).
    g.strokeStyle = 'rgba(200, 215, 245, 0.45)';
    g.beginPath();
    const ax = Math.round(Y(0)) + 0.5, ay = Math.round(X(0)) + 0.5;
    g.moveTo(0, ax);
    g.lineTo(w, ax);
    g.moveTo(ay, 0);
    g.lineTo(ay, h);
    g.stroke();
    g.fillStyle = 'rgba(200, 215, 245, 0.6)';
    g.font = '11px "JetBrains Mono", monospace';
    const ly = Math.min(h - 4, Math.max(12, ax + 13)), lx = Math.min(w - 30, Math.max(4, ay + 4));
    for (const x of grid.xs)
      if (Math.abs(x) > grid.step / 2) g.fillText(fmtNum(x, 4), X(x) + 3, ly);
    for (const y of grid.ys)
      if (Math.abs(y) > grid.step / 2) g.fillText(fmtNum(y, 4), lx, Y(y) - 3);
    // Curves: one sample per pixel column.
    g.lineWidth = 2;
    g.lineJoin = 'round';
    for (let k = 0; k < 4; k++) {
      const f = this.fns[k];
      if (!f) continue;
      g.strokeStyle = COLORS[k];
      g.beginPath();
      for (const run of tracePath(f, v, w, h)) {
        g.moveTo(run[0][0], run[0][1]);
        for (let i = 1; i < run.length; i++) g.lineTo(run[i][0], run[i][1]);
      }
      g.stroke();
    }
    this.drawHover(g, v, X, Y, h);
    this.drawText(v);
  }

  drawHover(g, v, X, Y, h) {
    const hv = this.hover;
    if (!hv) {
      this.readout.textContent = IDLE;
      return;
    }
    g.save();
    g.setLineDash([4, 4]);
    g.strokeStyle = 'rgba(230, 240, 255, 0.5)';
    g.lineWidth = 1;
    g.beginPath();
    g.moveTo(Math.round(X(hv.x)) + 0.5, 0);
    g.lineTo(Math.round(X(hv.x)) + 0.5, h);
    g.stroke();
    g.restore();
    let s = `x = ${fmtNum(hv.x, 3)}`;
    for (let k = 0; k < 4; k++) {
      const f = this.fns[k];
      if (!f) continue;
      const y = f(hv.x);
      s += `  ·  ${NAMES[k]} = ${fmtNum(y, 3)}`;
      if (Number.isFinite(y)) {
        g.fillStyle = COLORS[k];
        g.beginPath();
        g.arc(X(hv.x), Y(y), 4, 0, 2 * Math.PI);
        g.fill();
      }
    }
    this.readout.textContent = s;
  }

  drawText(v) {
    clear(this.zeros);
    for (let k = 0; k < 4; k++) {
      if (!this.fns[k]) continue;
      this.zeros.append(el('div', { attrs: { 'data-zeros': k } }, [
        el('b', { text: `${NAMES[k]}: `, style: { color: COLORS[k] } }),
        zerosLine(this.fns[k], v),
      ]));
    }
    clear(this.table);
    this.table.hidden = !this.showTable;
    if (!this.showTable) return;
    const used = [0, 1, 2, 3].filter((k) => this.fns[k]);
    const t = valueTable(used.map((k) => this.fns[k]), v);
    const head =
        el('tr', {},
           [el('th', { text: 'x' }), ...used.map((k) => el('th', { text: NAMES[k], style: { color: COLORS[k] } }))]);
    const table = el('table', { cls: 'st-table' }, [head]);
    for (const r of t.rows)
      table.append(
          el('tr', {}, [el('td', { text: fmtNum(r.x, 3) }), ...r.ys.map((y) => el('td', { text: t.text(y) }))]));
    this.table.append(table);
  }
}
