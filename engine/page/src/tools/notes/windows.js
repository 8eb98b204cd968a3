// Note windows: movable, resizable windows with tabs that fuse when one is dropped on another's
// tab bar. A tab shows a note through the reader (markdown.js); the editor (editor.js) works in
// the same place. Note text goes in only through the reader, names and paths only as text.
import {el, clear, toast} from '../../ui/dom.js';
import {renderMd} from './markdown.js';
import {Editor} from './editor.js';
import {ReadAloud} from './read_aloud.js';
import {LookPopup, lookStyle, normLook} from './look.js';

const MIN_W = 300, MIN_H = 200, MARGIN = 8;
const REORDER_PX = 6, PULL_OUT_PX = 34, FUSE_PX = 6;
export const EMPTY = 'This note is empty.';
export const UNREADABLE = "Couldn't read this note. It may have been moved or deleted.";

// The live note a link names: its exact path first, else the shortest path with that name.
export function findNote(nodes, dead, target) {
  let t = String(target).trim().toLowerCase().replace(/\.md$/, '');
  if (!t) return -1;
  t = t.replace(/\\/g, '/');
  const last = t.split('/').pop();
  let best = -1;
  for (let i = 0; i < nodes.length; i++) {
    if (dead[i]) continue;
    const p = nodes[i].p.toLowerCase();
    if (p === t) return i;
    if (nodes[i].n.toLowerCase() === last && (best < 0 || nodes[i].p.length < nodes[best].p.length)) best = i;
  }
  return best;
}

export class NoteWindows {
  constructor({ app, wm, client }) {
    this.app = app;
    this.wm = wm;
    this.client = client;
    this.layer = wm.layer;
    this.windows = [];
    this.cache = new Map(); // note index -> text (null: couldn't read)
    this.active = null;
    this.speech = new ReadAloud(app);
    this.lookPopup = new LookPopup({ cfg: () => app.cfg, changed: (key) => this.lookChanged(key) });
    window.addEventListener('resize', () => this.windows.forEach((w) => this.keepInside(w)));
    // Settings pulled from another window of the viewer: take their look too.
    app.on?.((what) => {
      if (what !== 'settings') return;
      this.windows.forEach((w) => this.applyLook(w));
      if (this.lookPopup.open) this.lookPopup.render();
    });
  }

  get look() {
    return normLook(this.app.cfg.note);
  }

  // A look field changed in the pop-up: every window takes it, and the choices that change
  // what a page holds (properties, linked notes) redraw the shown tabs.
  lookChanged(key) {
    for (const w of this.windows) {
      this.applyLook(w);
      if (key === null || key === 'props' || key === 'backlinks') this.draw(w, { keepScroll: true });
    }
    this.app.changed();
  }

  exists(target) {
    // A PDF link is the PDF reader's to resolve.
    if (/\.pdf$/i.test(String(target).trim())) return true;
    const g = this.app.graph;
    return findNote(g.nodes, g.dead, target) >= 0;
  }

  // Opens note i: the window already showing it, else the active one, else a new one.
  open(i, { win = null, fresh = false } = {}) {
    const g = this.app.graph;
    if (i < 0 || i >= g.n) return null;
    let w = this.windows.find((x) => x.tabs.some((t) => t.i === i));
    if (!w && !fresh) w = win || (this.look.openIn !== 'windows' ? this.active : null);
    if (!w || !this.windows.includes(w)) w = this.newWindow();
    let tab = w.tabs.find((t) => t.i === i);
    if (!tab) {
      tab = { i, scroll: 0 };
      const at = w.active ? w.tabs.indexOf(w.active) + 1 : w.tabs.length;
      w.tabs.splice(at, 0, tab);
    }
    if (w.collapsed) this.collapse(w, false);
    this.activate(w, tab);
    this.front(w);
    return w;
  }

  newWindow(place = null) {
    const W = window.innerWidth, H = window.innerHeight;
    const top = document.body.classList.contains('no-titlebar') ? 0 : 38;
    const narrow = W < 760;
    const w = {
      tabs: [],
      active: null,
      collapsed: false,
      zoomed: null,
      gone: new Set(),
    };
    const root = el('section', { cls: 'nw', attrs: { role: 'dialog', 'aria-label': 'Note', tabindex: '-1' } });
    w.tabsEl = el('div', { cls: 'nw-tabs', attrs: { role: 'tablist' } });
    const btn = (cls, label, text, fn) =>
        el('button', { cls: `nw-btn ${cls}`, text, attrs: { title: label, 'aria-label': label }, on: { click: fn } });
    w.bar = el('div', { cls: 'nw-bar' }, [
      w.tabsEl,
      el('div', { cls: 'nw-btns' },
         [
           btn('nw-look-btn', 'Note look', 'Aa', () => this.lookPopup.show(w.root)),
           btn('nw-speak', 'Read aloud', '▶', () => this.speech.toggle(w)),
           btn('nw-collapse', 'Collapse', '–', () => this.collapse(w, !w.collapsed)),
           btn('nw-zoom', 'Zoom', '□', () => this.zoom(w)),
           btn('nw-close', 'Close', '×', () => this.closeWindow(w)),
         ]),
    ]);
    w.speakBar = el('div', { cls: 'nw-speakbar', attrs: { hidden: true } });
    w.body = el('div', { cls: 'nw-body' });
    w.body.addEventListener('scroll', () => {
      if (w.active && !w.active.editor) w.active.scroll = w.body.scrollTop;
    });
    w.body.addEventListener('click', (e) => this.onBodyClick(e, w));
    const grip = el('div', { cls: 'nw-grip', attrs: { 'aria-hidden': 'true' } });
    root.append(w.bar, w.speakBar, w.body, grip);
    w.root = root;
    root.addEventListener('pointerdown', () => this.front(w), true);
    w.bar.addEventListener('pointerdown', (e) => {
      if (e.target.closest('button, .nw-tab')) return;
      this.dragWindow(e, w);
    });
    w.bar.addEventListener('dblclick', (e) => {
      if (!e.target.closest('button')) this.zoom(w);
    });
    grip.addEventListener('pointerdown', (e) => this.resize(e, w));
    this.applyLook(w);
    const n = this.windows.length;
    const width = narrow ? W - 16 : 560;
    const height = narrow ? Math.round(H * 0.7) : Math.max(MIN_H, Math.min(640, H - top - 120));
    const x = place ? place.x : narrow ? 8 : W / 2 - 280 + 28 * n;
    const y = place ? place.y : narrow ? top + 8 : Math.max(top + 8, (H - height) / 2 + 28 * n);
    Object.assign(root.style, {
      left: `${Math.round(x)}px`,
      top: `${Math.round(y)}px`,
      width: `${place?.w ?? width}px`,
      height: `${place?.h ?? height}px`
    });
    this.layer.append(root);
    this.windows.push(w);
    this.keepInside(w);
    return w;
  }

  applyLook(w) {
    const { vars, data } = lookStyle(this.app.cfg.note);
    for (const [k, v] of Object.entries(vars)) w.root.style.setProperty(k, v);
    Object.assign(w.root.dataset, data);
  }

  front(w) {
    this.active = w;
    w.root.style.zIndex = String(++this.wm.z);
    for (const x of this.windows) x.root.classList.toggle('active', x === w);
  }

  // --- tabs ----------------------------------------------------------------------------------

  renderTabs(w) {
    clear(w.tabsEl);
    const g = this.app.graph;
    for (const t of w.tabs) {
      const rec = g.nodes[t.i];
      const gone = g.dead[t.i];
      const tabEl =
          el('div', {
            cls: `nw-tab${t === w.active ? ' on' : ''}${gone ? ' gone' : ''}`,
            attrs: {
              role: 'tab',
              title: `${rec.p}.md`,
              'aria-selected': t === w.active ? 'true' : 'false',
              'data-note': rec.p
            },
          },
             [
               el('span', { cls: 'nw-dot', style: { background: this.app.regionColors[g.grp[t.i]] || '#888' } }),
               el('span', { cls: 'nw-tab-name', text: rec.n }),
               el('button', {
                 cls: 'nw-tab-x',
                 text: '×',
                 attrs: { title: 'Close tab', 'aria-label': 'Close tab' },
                 on: {
                   click: (e) => {
                     e.stopPropagation();
                     this.closeTab(w, t);
                   }
                 }
               }),
             ]);
      tabEl.addEventListener('pointerdown', (e) => this.dragTab(e, w, t, tabEl));
      tabEl.addEventListener('auxclick', (e) => {
        if (e.button === 1) this.closeTab(w, t);
      });
      t.el = tabEl;
      w.tabsEl.append(tabEl);
    }
  }

  activate(w, tab) {
    if (w.active && w.active !== tab && w.active.editor && !w.active.editor.canLeave(() => this.activate(w, tab)))
      return;
    if (w.active && w.active !== tab) this.speech.stop();
    if (w.active && !w.active.editor) w.active.scroll = w.body.scrollTop;
    w.active = tab;
    this.renderTabs(w);
    this.draw(w);
  }

  closeTab(w, tab, { force = false } = {}) {
    if (!force && tab.editor && !tab.editor.canLeave(() => this.closeTab(w, tab, { force: true }))) return;
    const at = w.tabs.indexOf(tab);
    if (at < 0) return;
    w.tabs.splice(at, 1);
    tab.editor?.destroy();
    tab.editor = null;
    if (!w.tabs.length) {
      this.removeWindow(w);
      return;
    }
    if (w.active === tab) {
      w.active = null;
      this.activate(w, w.tabs[Math.min(at, w.tabs.length - 1)]);
    } else {
      this.renderTabs(w);
    }
  }

  closeWindow(w) {
    const dirty = w.tabs.find((t) => t.editor && t.editor.dirty);
    if (dirty) {
      if (w.active !== dirty) this.activate(w, dirty);
      if (!dirty.editor.canLeave(() => this.closeWindow(w))) return;
    }
    this.removeWindow(w);
  }

  removeWindow(w) {
    this.speech.stop(w);
    if (this.lookPopup.root.parentNode === w.root) this.lookPopup.close();
    for (const t of w.tabs) t.editor?.destroy();
    w.root.remove();
    this.windows = this.windows.filter((x) => x !== w);
    if (this.active === w) this.active = this.windows[this.windows.length - 1] || null;
  }

  closeActiveTab() {
    const w = this.active;
    if (w && w.active) this.closeTab(w, w.active);
  }

  // --- drawing a tab's page --------------------------------------------------------------------

  async text(i, { fresh = false } = {}) {
    if (!fresh && this.cache.has(i)) return this.cache.get(i);
    const app = this.app;
    const rec = app.graph.nodes[i];
    let text = null;
    if (app.mode.live) {
      try {
        const r = await this.client.get('/note', { p: rec.p });
        text = r && typeof r.text === 'string' ? r.text : null;
      } catch {
        text = null;
      }
    } else {
      const t = app.doc.texts[String(i)];
      text = typeof t === 'string' ? t : null;
    }
    if (text !== null) this.cache.set(i, text);
    return text;
  }

  async draw(w, { keepScroll = false } = {}) {
    const tab = w.active;
    if (!tab) return;
    if (tab.editor) {
      clear(w.body);
      w.body.append(tab.editor.root);
      return;
    }
    const scroll = keepScroll ? w.body.scrollTop : tab.scroll;
    const app = this.app;
    const g = app.graph;
    const i = tab.i;
    const rec = g.nodes[i];
    const text = await this.text(i);
    if (w.active !== tab || tab.editor) return;
    const page = el('article', { cls: 'nw-page', attrs: { 'data-note': rec.p } });
    const live = app.mode.live;
    page.append(el('header', { cls: 'nw-head' }, [
      el('h1', { cls: 'nw-title', text: rec.n }),
      el('div', { cls: 'nw-actions' },
         [
           el('button', { cls: 'btn ghost nw-show', text: 'Show in brain', on: { click: () => this.showInBrain(i) } }),
           live && !g.dead[i] ?
               el('button', { cls: 'btn ghost nw-edit', text: 'Edit', on: { click: () => this.edit(w, tab) } }) :
               null,
           live ? el('button',
                     { cls: 'btn ghost nw-history', text: 'History', on: { click: () => this.openHistory?.(rec.p) } }) :
                  null,
         ]),
      el('div', { cls: 'nw-path' },
         [
           el('span', { cls: 'nw-dot', style: { background: app.regionColors[g.grp[i]] || '#888' } }),
           el('span', { text: `${rec.p}.md · ${g.groupName(i)}` }),
         ]),
    ]));
    const content = el('div', { cls: 'md' });
    if (text === null) {
      content.append(el('p', { cls: 'nw-note', text: UNREADABLE }));
      if (!live)
        content.append(el('p', { cls: 'nw-note', text: 'Note text appears here in the live Mind Atlas window.' }));
    } else if (!text.trim()) {
      content.append(el('p', { cls: 'nw-note', text: EMPTY }));
    } else {
      // The reader escapes every piece of the note first: this is its one way into the page.
      content.innerHTML = renderMd(text, { exists: (t) => this.exists(t), whole: true });
      if (this.look.props === false) content.querySelector('.md-props')?.remove();
    }
    page.append(content);
    if (this.look.backlinks !== false) {
      const nb = g.adj[i].filter((j) => !g.dead[j]).sort((a, b) => g.deg[b] - g.deg[a] || a - b);
      page.append(el('div', { cls: 'nw-linked' }, [
        el('div', { cls: 'nw-linked-title', text: `Linked notes · ${nb.length}` }),
        el('div', { cls: 'nw-chips' },
           nb.slice(0, 300).map((j) => el('button', {
                                  cls: 'nw-chip',
                                  text: g.nodes[j].n,
                                  attrs: { 'data-i': String(j), title: `${g.nodes[j].p}.md` },
                                  style: { '--chip': app.regionColors[g.grp[j]] || '#888' },
                                }))),
      ]));
    }
    clear(w.body);
    w.body.append(page);
    w.body.scrollTop = scroll;
  }

  onBodyClick(e, w) {
    const a = e.target.closest('a.md-wiki, a.md-ext, button.nw-chip');
    if (!a || !w.body.contains(a)) return;
    e.preventDefault();
    if (a.classList.contains('md-ext')) {
      this.openExternal?.(a.getAttribute('href'));
      return;
    }
    if (a.dataset.note && /\.pdf$/i.test(a.dataset.note.trim()) && this.openPdf) {
      this.openPdf(a.dataset.note, a.dataset.sub || '');
      return;
    }
    const g = this.app.graph;
    let j;
    if (a.classList.contains('nw-chip')) j = Number(a.dataset.i);
    else j = a.dataset.note ? findNote(g.nodes, g.dead, a.dataset.note) : (w.active ? w.active.i : -1);
    if (!(j >= 0)) {
      toast("This note doesn't exist yet");
      return;
    }
    this.open(j, { win: w });
    this.app.fire(j, 3, null, false);
  }

  showInBrain(i) {
    const app = this.app;
    if (!app.isVisible(i)) {
      app.hiddenGroups.clear();
      app.notify('structure');
    }
    app.goTo(i);
  }

  edit(w, tab) {
    if (tab.editor) return;
    tab.editor = new Editor({
      app: this.app,
      client: this.client,
      path: this.app.graph.nodes[tab.i].p,
      onClose: () => {
        tab.editor = null;
        this.cache.delete(tab.i);
        if (w.active === tab) this.draw(w);
      },
      onSaved: () => this.cache.delete(tab.i),
    });
    this.draw(w);
  }

  // A note changed live: drop its text, flash its tabs, redraw the active one in place.
  changed(i, kind) {
    this.cache.delete(i);
    for (const w of this.windows) {
      for (const t of w.tabs) {
        if (t.i !== i) continue;
        if (t.editor) t.editor.onOutsideEdit(kind);
        if (t.el) {
          t.el.classList.toggle('gone', !!this.app.graph.dead[i]);
          t.el.classList.remove('flash');
          void t.el.offsetWidth;
          t.el.classList.add('flash');
        }
        if (w.active === t && !t.editor) this.draw(w, { keepScroll: true });
      }
    }
  }

  // Another tool changed a note's text (a restore): editors and pages take it.
  reload(path) {
    const g = this.app.graph;
    const i = g.nodes.findIndex((r) => r.p === path);
    if (i >= 0) this.changed(i, 'restore');
  }

  // --- window moves ----------------------------------------------------------------------------

  collapse(w, on) {
    w.collapsed = on;
    if (on) {
      w.root.dataset.h = w.root.style.height;
      w.root.style.height = '';
    } else if (w.root.dataset.h) {
      w.root.style.height = w.root.dataset.h;
    }
    w.root.classList.toggle('collapsed', on);
  }

  zoom(w) {
    const s = w.root.style;
    if (w.zoomed) {
      Object.assign(s, w.zoomed);
      w.zoomed = null;
      w.root.classList.remove('zoomed');
    } else {
      w.zoomed = { left: s.left, top: s.top, width: s.width, height: s.height };
      const top = document.body.classList.contains('no-titlebar') ? 0 : 38;
      Object.assign(s, {
        left: `${MARGIN}px`,
        top: `${top + MARGIN}px`,
        width: `${window.innerWidth - 2 * MARGIN}px`,
        height: `${window.innerHeight - top - 2 * MARGIN}px`
      });
      if (w.collapsed) this.collapse(w, false);
      w.root.classList.add('zoomed');
    }
  }

  keepInside(w) {
    const W = window.innerWidth, H = window.innerHeight;
    const s = w.root.style;
    const width = Math.min(parseFloat(s.width) || 560, W);
    const height = Math.min(parseFloat(s.height) || 400, H);
    s.width = `${Math.max(Math.min(MIN_W, W), width)}px`;
    if (!w.collapsed) s.height = `${Math.max(Math.min(MIN_H, H), height)}px`;
    s.left = `${Math.max(0, Math.min(W - width, parseFloat(s.left) || 0))}px`;
    s.top = `${Math.max(0, Math.min(H - 40, parseFloat(s.top) || 0))}px`;
  }

  resize(e, w) {
    if (e.button !== 0) return;
    e.preventDefault();
    const r = w.root.getBoundingClientRect();
    const move = (ev) => {
      w.root.style.width =
          `${Math.max(MIN_W, Math.min(window.innerWidth - r.left, r.width + ev.clientX - e.clientX))}px`;
      w.root.style.height =
          `${Math.max(MIN_H, Math.min(window.innerHeight - r.top, r.height + ev.clientY - e.clientY))}px`;
    };
    follow(move, () => {});
  }

  // The window under the pointer whose tab bar lies there (within 6 pixels), other than w.
  fuseTarget(w, x, y) {
    for (let k = this.windows.length - 1; k >= 0; k--) {
      const o = this.windows[k];
      if (o === w) continue;
      const b = o.tabsEl.getBoundingClientRect();
      if (x >= b.left && x <= b.right && y >= b.top - FUSE_PX && y <= b.bottom + FUSE_PX) return o;
    }
    return null;
  }

  dragWindow(e, w, start = null) {
    if (!start && e.button !== 0) return;
    e.preventDefault();
    const r = w.root.getBoundingClientRect();
    const sx = start ? start.x : e.clientX, sy = start ? start.y : e.clientY;
    let target = null;
    follow(
        (ev) => {
          w.root.style.left =
              `${Math.max(-r.width + 60, Math.min(window.innerWidth - 60, r.left + ev.clientX - sx))}px`;
          w.root.style.top = `${Math.max(0, Math.min(window.innerHeight - 30, r.top + ev.clientY - sy))}px`;
          const t = this.fuseTarget(w, ev.clientX, ev.clientY);
          if (t !== target) {
            target?.root.classList.remove('fuse');
            t?.root.classList.add('fuse');
            target = t;
          }
          w.lastX = ev.clientX;
        },
        () => {
          if (target) {
            target.root.classList.remove('fuse');
            this.fuse(w, target, w.lastX ?? sx);
          } else {
            this.keepInside(w);
          }
        });
  }

  // Moves w's tabs into target at the pointer's x, skipping notes target already shows.
  fuse(w, target, x) {
    let at = target.tabs.findIndex((t) => {
      if (!t.el) return false;
      const b = t.el.getBoundingClientRect();
      return b.left + b.width / 2 > x;
    });
    if (at < 0) at = target.tabs.length;
    const keep = w.active;
    const moved = w.tabs.filter((t) => !target.tabs.some((o) => o.i === t.i));
    target.tabs.splice(at, 0, ...moved);
    w.tabs = [];
    this.removeWindow(w);
    const act = target.tabs.find((t) => keep && t.i === keep.i) || target.active;
    target.active = null;
    this.activate(target, act);
    this.front(target);
  }

  dragTab(e, w, tab, tabEl) {
    if (e.button !== 0 || e.target.closest('button')) return;
    const sx = e.clientX, sy = e.clientY;
    const bar = w.tabsEl.getBoundingClientRect();
    const mid = bar.top + bar.height / 2;
    let moved = false;
    if (w.tabs.length === 1) {
      // The only tab drags its window (and fuses like it).
      let started = false;
      const once = (ev) => {
        if (!started && Math.hypot(ev.clientX - sx, ev.clientY - sy) > REORDER_PX) {
          started = true;
          window.removeEventListener('pointermove', once);
          window.removeEventListener('pointerup', cancel);
          this.dragWindow(ev, w, { x: sx, y: sy });
        }
      };
      const cancel = () => {
        window.removeEventListener('pointermove', once);
        window.removeEventListener('pointerup', cancel);
        if (!started) this.activate(w, tab);
      };
      window.addEventListener('pointermove', once);
      window.addEventListener('pointerup', cancel);
      return;
    }
    follow(
        (ev) => {
          if (Math.abs(ev.clientY - mid) > PULL_OUT_PX) {
            // Out into a window of the same size under the pointer.
            const r = w.root.getBoundingClientRect();
            moved = true;
            this.closeTab(w, tab, { force: true });
            tab.el = null;
            const nw = this.newWindow({ x: ev.clientX - 60, y: ev.clientY - 16, w: r.width, h: r.height });
            nw.tabs.push(tab);
            this.activate(nw, tab);
            this.front(nw);
            return false;
          }
          const dx = ev.clientX - sx;
          if (!moved && Math.abs(dx) <= REORDER_PX) return true;
          moved = true;
          const k = w.tabs.indexOf(tab);
          const prev = w.tabs[k - 1], next = w.tabs[k + 1];
          const mx = (t) => {
            const b = t.el.getBoundingClientRect();
            return b.left + b.width / 2;
          };
          if (next && next.el && ev.clientX > mx(next)) {
            w.tabs.splice(k, 2, next, tab);
            this.renderTabs(w);
          } else if (prev && prev.el && ev.clientX < mx(prev)) {
            w.tabs.splice(k - 1, 2, tab, prev);
            this.renderTabs(w);
          }
          return true;
        },
        () => {
          if (!moved) this.activate(w, tab);
        });
    void tabEl;
  }
}

// Follows the pointer until it is let go; `move` returning false ends the drag at once.
function follow(move, up) {
  const onMove = (ev) => {
    if (move(ev) === false) done(null);
  };
  const done = (ev) => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', done);
    if (ev) up(ev);
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', done);
}
