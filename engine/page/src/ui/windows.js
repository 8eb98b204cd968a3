// The window manager for panels and tool windows: move by the header, resize by the corner,
// snap to the grid, the one clicked last is in front and gets the keys. Positions and sizes
// are kept in the settings (`panels`, `sizes`).
import {el} from './dom.js';

export class WindowManager {
  constructor(layer, { cfg, changed }) {
    this.layer = layer;
    this.cfg = cfg;
    this.changed = changed;
    this.z = 10;
    this.wins = new Map();
    this.active = null;
  }

  snap(v) {
    const g = this.cfg.gridSize || 16;
    return this.cfg.snap ? Math.round(v / g) * g : Math.round(v);
  }

  // Creates (or returns) a window. opts: title, x, y, w, h, closable, resizable, onClose, cls.
  open(id, opts = {}) {
    if (this.wins.has(id)) {
      const w = this.wins.get(id);
      w.root.hidden = false;
      this.focus(id);
      return w;
    }
    const head = el('div', { cls: 'win-head' }, [el('span', { cls: 'win-title', text: opts.title || '' })]);
    const body = el('div', { cls: 'win-body' });
    const root =
        el('section', {
          cls: `win ${opts.cls || ''}`,
          attrs: { 'data-win': id, role: 'dialog', 'aria-label': opts.title || id, tabindex: '-1' }
        },
           [head, body]);
    const win = { id, root, head, body, opts };
    if (opts.closable !== false) {
      head.append(el('button', {
        cls: 'win-close',
        text: '×',
        attrs: { title: 'Close', 'aria-label': 'Close' },
        on: { click: () => this.close(id) }
      }));
    }
    if (opts.resizable) {
      root.append(el('div', { cls: 'win-resize', on: { pointerdown: (e) => this.drag(e, win, 'size') } }));
    }
    head.addEventListener('pointerdown', (e) => {
      if (e.target.closest('button')) return;
      this.drag(e, win, 'move');
    });
    root.addEventListener('pointerdown', () => this.focus(id), true);
    this.layer.append(root);
    this.wins.set(id, win);
    this.place(win);
    this.focus(id);
    return win;
  }

  place(win) {
    const saved = this.cfg.panels?.[win.id];
    const size = this.cfg.sizes?.[win.id];
    const o = win.opts;
    const W = window.innerWidth, H = window.innerHeight;
    const w = size?.w ?? o.w;
    const h = size?.h ?? o.h;
    if (w) win.root.style.width = `${Math.min(w, W - 8)}px`;
    if (h) win.root.style.height = `${Math.min(h, H - 8)}px`;
    let x = saved?.x ?? o.x ?? (W - (w || 320)) / 2;
    let y = saved?.y ?? o.y ?? 80;
    if (x < 0) x = W + x - (w || 0);
    x = Math.max(0, Math.min(W - 60, x));
    y = Math.max(0, Math.min(H - 40, y));
    win.root.style.left = `${x}px`;
    win.root.style.top = `${y}px`;
  }

  focus(id) {
    const w = this.wins.get(id);
    if (!w) return;
    if (this.active && this.active !== w) this.active.root.classList.remove('active');
    w.root.style.zIndex = String(++this.z);
    w.root.classList.add('active');
    this.active = w;
  }

  close(id) {
    const w = this.wins.get(id);
    if (!w) return;
    w.root.hidden = true;
    if (this.active === w) this.active = null;
    if (w.opts.onClose) w.opts.onClose();
  }

  isOpen(id) {
    const w = this.wins.get(id);
    return !!w && !w.root.hidden;
  }

  toggle(id, opts) {
    if (this.isOpen(id)) this.close(id);
    else return this.open(id, opts);
    return null;
  }

  drag(e, win, what) {
    if (e.button !== 0) return;
    e.preventDefault();
    const r = win.root.getBoundingClientRect();
    const sx = e.clientX, sy = e.clientY;
    const move = (ev) => {
      const dx = ev.clientX - sx, dy = ev.clientY - sy;
      if (what === 'move') {
        win.root.style.left = `${Math.max(0, Math.min(window.innerWidth - 60, this.snap(r.left + dx)))}px`;
        win.root.style.top = `${Math.max(0, Math.min(window.innerHeight - 30, this.snap(r.top + dy)))}px`;
      } else {
        win.root.style.width = `${Math.max(200, this.snap(r.width + dx))}px`;
        win.root.style.height = `${Math.max(120, this.snap(r.height + dy))}px`;
      }
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      const b = win.root.getBoundingClientRect();
      if (what === 'move')
        this.cfg.panels = {...this.cfg.panels, [win.id]: { x: Math.round(b.left), y: Math.round(b.top) } };
      else this.cfg.sizes = {...this.cfg.sizes, [win.id]: { w: Math.round(b.width), h: Math.round(b.height) } };
      this.changed();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  }

  // Keys go to the active window first (Escape closes it).
  handleKey(e) {
    const w = this.active;
    if (!w || w.root.hidden) return false;
    if (w.opts.onKey && w.opts.onKey(e)) return true;
    if (e.key === 'Escape' && w.opts.closable !== false && !w.opts.pinned) {
      this.close(w.id);
      return true;
    }
    return false;
  }
}
