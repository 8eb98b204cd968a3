// The PDF reader window: the vault's PDFs, a reader drawing pages as they come near the view
// (crisp at the screen's density, with a text layer to select from), four-colour highlights kept
// in the settings, cards from highlights and the highlights note. Everything from a PDF, a file
// name or a note goes in as text.
import {el, clear, toast} from '../../ui/dom.js';
import {hubFor} from '../../study/view.js';
import {loadPdfjs, openDocument, ReaderNotReady, NOT_READY, NOT_READY_WHY} from './library.js';
import {COLORS, NOT_IN_VAULT, NEEDS_SIDES, NEEDS_NOTE, cleanText, mergeLineRects, guessCard, noteChoices, checkHighlights, byPage, resolvePdf, fitScale, viewScale, currentPage, lastFolders, filterPdfs, recentlyHighlighted, highlightId, pdfKeyOf, pdfCard, addCard, cardsFromAll, highlightsNote, attemptName, noteFolder, localDay,} from './logic.js';

const WIN = 'pdf';
const NEAR_PX = 800;
const REMEMBER_MS = 800;
const TOUCH_MS = 350;
const CREATE_TRIES = 19;
const CANT_OPEN = "Couldn't open this PDF";
const CANT_OPEN_WHY = 'It may be damaged or protected with a password.';
const COLOR_NAMES = {
  y: 'Yellow',
  g: 'Green',
  b: 'Blue',
  p: 'Pink'
};

const isObj = (v) => v && typeof v === 'object' && !Array.isArray(v);

export class PdfReader {
  constructor({ app, wm, client }) {
    this.app = app;
    this.wm = wm;
    this.client = client;
    this.list = null; // /pdfs, once per page
    this.doc = null;
    this.src = null;
    this.pages = [];
    this.generation = 0;
    this.filter = '';
    app.on?.((what) => {
      if (what === 'settings' && this.doc) this.drawAllMarks();
    });
  }

  get cfg() {
    return this.app.cfg;
  }

  // ---- settings ----

  highlights(key = this.key) {
    const all = isObj(this.cfg.pdfhl) ? this.cfg.pdfhl : {};
    return checkHighlights(Object.hasOwn(all, key) ? all[key] : []);
  }

  setHighlights(list) {
    const all = isObj(this.cfg.pdfhl) ? {...this.cfg.pdfhl } : {};
    if (list.length) all[this.key] = list;
    else delete all[this.key];
    this.cfg.pdfhl = all;
    this.app.changed();
  }

  remember(page) {
    if (!this.key) return;
    const last = isObj(this.cfg.pdfLast) ? this.cfg.pdfLast : {};
    if (last[this.key] === page) return;
    this.cfg.pdfLast = {...last, [this.key]: page };
    this.app.changed();
  }

  // ---- window ----

  window() {
    const w = this.wm.open(WIN, {
      title: 'PDFs',
      x: 90,
      y: 60,
      w: Math.min(980, window.innerWidth - 40),
      h: Math.min(760, window.innerHeight - 90),
      resizable: true,
      cls: 'pdf-win',
      onClose: () => this.close(),
      onKey: (e) => this.onKey(e),
    });
    this.win = w;
    return w;
  }

  async openList() {
    this.close();
    const w = this.window();
    w.head.querySelector('.win-title').textContent = 'PDFs';
    clear(w.body);
    const box = el('input', {
      cls: 'pdf-filter',
      attrs: { type: 'search', placeholder: 'Filter by folder or name', 'aria-label': 'Filter PDFs' },
    });
    box.value = this.filter;
    const items = el('div', { cls: 'pdf-items' });
    const recent = el('div', { cls: 'pdf-recent' });
    const bar = el('div', { cls: 'pdf-listbar' }, [box]);
    if (this.client.live) {
      const pick = el('input', { attrs: { type: 'file', accept: '.pdf,application/pdf', hidden: true } });
      pick.addEventListener('change', () => {
        const f = pick.files && pick.files[0];
        if (f) this.openFile(f);
      });
      bar.append(
          pick, el('button', { cls: 'btn', text: 'Open a PDF from this PC', on: { click: () => pick.click() } }));
    }
    w.body.append(el('div', { cls: 'pdf-list' }, [bar, recent, items]));
    items.append(el('div', { cls: 'pdf-empty', text: 'Looking for PDFs…' }));
    let list;
    try {
      list = await this.pdfList();
    } catch (err) {
      clear(items).append(el('div', { cls: 'pdf-empty', text: err.message }));
      return;
    }
    const show = () => {
      this.filter = box.value;
      const shown = filterPdfs(list, box.value);
      clear(items);
      if (!list.length) items.append(el('div', { cls: 'pdf-empty', text: 'There are no PDFs in this vault yet.' }));
      else if (!shown.length) items.append(el('div', { cls: 'pdf-empty', text: 'No PDF matches.' }));
      for (const item of shown) items.append(this.row(item));
    };
    box.addEventListener('input', show);
    show();
    const rec = recentlyHighlighted(this.cfg.pdfhl);
    const known = rec.map((r) => list.find((x) => x.p === r.key)).filter(Boolean);
    if (known.length) {
      recent.append(el('div', { cls: 'pdf-sub', text: 'Recently highlighted' }));
      for (const item of known) recent.append(this.row(item));
    }
    box.focus();
  }

  row(item) {
    const n = this.highlights(item.p).length;
    return el('button', { cls: 'pdf-row', attrs: { 'data-pdf': item.p }, on: { click: () => this.openVault(item) } }, [
      el('span', { cls: 'pdf-row-name', text: item.n }),
      el('span', { cls: 'pdf-row-path', text: lastFolders(item.p) }),
      el('span', { cls: 'pdf-row-count', text: n ? `${n} highlight${n === 1 ? '' : 's'}` : '' }),
    ]);
  }

  async pdfList() {
    if (!this.list) {
      const r = await this.client.get('/pdfs');
      this.list =
          Array.isArray(r?.items) ? r.items.filter((x) => x && typeof x.p === 'string' && typeof x.n === 'string') : [];
    }
    return this.list;
  }

  // A wiki link's PDF, at its page.
  async openLink(target, page) {
    let item;
    try {
      item = resolvePdf(await this.pdfList(), target);
    } catch (err) {
      toast(err.message);
      return;
    }
    if (!item) {
      toast(NOT_IN_VAULT);
      return;
    }
    await this.openVault(item, page);
  }

  async openVault(item, page = null) {
    const gen = this.begin({ path: item.p, name: `${item.n}.pdf`, size: item.s }, page);
    let data;
    try {
      const r = await fetch(`/pdf?p=${encodeURIComponent(item.p)}`, { cache: 'no-store' });
      if (r.status === 404) throw new Error(NOT_IN_VAULT);
      if (!r.ok) throw new Error(CANT_OPEN);
      data = new Uint8Array(await r.arrayBuffer());
    } catch (err) {
      if (gen === this.generation) this.failed(err.message === NOT_IN_VAULT ? NOT_IN_VAULT : CANT_OPEN, '');
      return;
    }
    await this.load(gen, data, page);
  }

  async openFile(file) {
    const gen = this.begin({ path: '', name: file.name, size: file.size }, null);
    let data;
    try {
      data = new Uint8Array(await file.arrayBuffer());
    } catch {
      if (gen === this.generation) this.failed(CANT_OPEN, CANT_OPEN_WHY);
      return;
    }
    await this.load(gen, data, null);
  }

  begin(src, page) {
    this.close();
    const gen = ++this.generation;
    this.src = src;
    this.key = pdfKeyOf(src);
    const w = this.window();
    w.head.querySelector('.win-title').textContent = src.name;
    clear(w.body);
    w.body.append(el('div', { cls: 'pdf-empty', text: page ? `Opening page ${page}…` : 'Opening…' }));
    return gen;
  }

  failed(title, why) {
    const w = this.window();
    clear(w.body);
    w.body.append(el('div', { cls: 'pdf-fail' }, [
      el('strong', { text: title }),
      why ? el('p', { text: why }) : null,
      el('button', { cls: 'btn', text: 'Back to the list', on: { click: () => this.openList() } }),
    ]));
  }

  async load(gen, data, page) {
    let lib, doc;
    try {
      lib = await loadPdfjs();
    } catch (err) {
      if (gen === this.generation) this.failed(NOT_READY, NOT_READY_WHY);
      if (!(err instanceof ReaderNotReady)) console.error(err);
      return;
    }
    const task = openDocument(lib, data);
    try {
      doc = await task.promise;
    } catch {
      if (gen === this.generation) this.failed(CANT_OPEN, CANT_OPEN_WHY);
      return;
    }
    if (gen !== this.generation) {
      task.destroy();
      return;
    }
    this.lib = lib;
    this.doc = doc;
    this.task = task;
    try {
      await this.build(gen, page);
    } catch (err) {
      if (gen === this.generation) this.failed(CANT_OPEN, CANT_OPEN_WHY);
      console.error(err);
    }
  }

  // ---- the reader ----

  async build(gen, page) {
    const w = this.window();
    const doc = this.doc;
    const first = await doc.getPage(1);
    if (gen !== this.generation) return;
    const base = first.getViewport({ scale: 1 });
    clear(w.body);
    const btn = (text, title, click, cls = '') =>
        el('button', { cls: `btn ghost pdf-btn ${cls}`, text, attrs: { title, 'aria-label': title }, on: { click } });
    this.label = el('span', { cls: 'pdf-page-label', attrs: { 'aria-live': 'polite' } });
    this.panelBtn = btn('Highlights', 'Show the highlights', () => this.togglePanel(), 'pdf-hl-btn');
    const bar = el('div', { cls: 'pdf-bar' }, [
      btn('‹ PDFs', 'Back to the list', () => this.openList()),
      btn('−', 'Zoom out', () => this.zoom(1 / 1.2)),
      btn('+', 'Zoom in', () => this.zoom(1.2)),
      btn('Fit', 'Fit the width', () => this.zoom(0)),
      this.label,
      el('span', { cls: 'pdf-gap' }),
      this.panelBtn,
    ]);
    this.scroller = el('div', { cls: 'pdf-scroll', attrs: { tabindex: '0' } });
    this.panel = el('aside', { cls: 'pdf-panel', attrs: { hidden: true } });
    this.popup = el('div', { cls: 'pdf-pop', attrs: { hidden: true, role: 'toolbar', 'aria-label': 'Highlight' } });
    this.form = el('div', { cls: 'pdf-form', attrs: { hidden: true, role: 'dialog', 'aria-label': 'New card' } });
    w.body.append(
        el('div', { cls: 'pdf-reader' },
           [bar, el('div', { cls: 'pdf-main' }, [this.scroller, this.panel]), this.popup, this.form]));
    this.fit = fitScale(this.scroller.clientWidth || w.body.clientWidth, base.width);
    this.scale = viewScale(this.fit, Number(this.cfg.pdfZoom) || 0);
    this.pages = [];
    for (let n = 1; n <= doc.numPages; n++) {
      const div = el('div', { cls: 'pdf-page', attrs: { 'data-page': n } });
      const p = {
        n,
        div,
        w: base.width,
        h: base.height,
        proxy: n === 1 ? first : null,
        drawn: 0,
        task: null,
        text: null
      };
      this.pages.push(p);
      this.scroller.append(div);
    }
    this.sizePages();
    this.observer = new IntersectionObserver((entries) => {
      for (const e of entries)
        if (e.isIntersecting) this.draw(this.pages[Number(e.target.dataset.page) - 1]);
    }, { root: this.scroller, rootMargin: `${NEAR_PX}px 0px` });
    for (const p of this.pages) this.observer.observe(p.div);
    this.scroller.addEventListener('scroll', () => this.onScroll(), { passive: true });
    this.scroller.addEventListener('pointerup', (e) => this.onPointerUp(e));
    this.scroller.addEventListener('pointerdown', (e) => {
      if (!this.popup.contains(e.target)) this.hidePopup();
    });
    this.scroller.addEventListener('click', (e) => this.onClick(e));
    const last = isObj(this.cfg.pdfLast) ? Number(this.cfg.pdfLast[this.key]) : 0;
    const want = Math.min(doc.numPages, Math.max(1, page || last || 1));
    this.goTo(want);
    this.current = want;
    this.showLabel();
    this.win.root.dataset.ready = '1';
    // Real page sizes arrive in the background (placeholders first take the first page's).
    for (const p of this.pages) {
      if (gen !== this.generation) return;
      if (p.proxy) continue;
      try {
        p.proxy = await doc.getPage(p.n);
      } catch {
        continue;
      }
      const vp = p.proxy.getViewport({ scale: 1 });
      if (vp.width !== p.w || vp.height !== p.h) {
        const keep = this.current;
        p.w = vp.width;
        p.h = vp.height;
        this.sizePage(p);
        if (p.n < keep) this.goTo(keep);
      }
    }
  }

  sizePage(p) {
    p.div.style.width = `${Math.floor(p.w * this.scale)}px`;
    p.div.style.height = `${Math.floor(p.h * this.scale)}px`;
    p.div.style.setProperty('--total-scale-factor', String(this.scale));
  }

  sizePages() {
    for (const p of this.pages) this.sizePage(p);
  }

  async draw(p) {
    if (!p || p.drawn === this.scale || p.task) return;
    const gen = this.generation;
    const scale = this.scale;
    try {
      if (!p.proxy) p.proxy = await this.doc.getPage(p.n);
      if (gen !== this.generation || scale !== this.scale) return;
      const vp = p.proxy.getViewport({ scale });
      // Crisp on dense screens: the canvas holds device pixels, at most twice the CSS size.
      const dpr = Math.min(2, window.devicePixelRatio || 1);
      const canvas = el('canvas', { cls: 'pdf-canvas' });
      canvas.width = Math.floor(vp.width * dpr);
      canvas.height = Math.floor(vp.height * dpr);
      canvas.style.width = `${Math.floor(vp.width)}px`;
      canvas.style.height = `${Math.floor(vp.height)}px`;
      p.task = p.proxy.render({ canvas, viewport: vp, transform: dpr !== 1 ? [dpr, 0, 0, dpr, 0, 0] : undefined });
      await p.task.promise;
      p.task = null;
      if (gen !== this.generation || scale !== this.scale) return;
      const text = el('div', { cls: 'pdf-text' });
      const marks = el('div', { cls: 'pdf-marks' });
      clear(p.div).append(canvas, marks, text);
      p.marks = marks;
      p.drawn = scale;
      this.drawMarks(p);
      p.text =
          new this.lib.TextLayer({ textContentSource: p.proxy.streamTextContent(), container: text, viewport: vp });
      await p.text.render();
      p.div.dataset.drawn = '1';
    } catch (err) {
      p.task = null;
      if (err && err.name === 'RenderingCancelledException') return;
      if (gen === this.generation) console.error(err);
    } finally {
      // Asked again at another scale while this one was being drawn.
      if (gen === this.generation && p.drawn !== this.scale && !p.task && this.near(p)) this.draw(p);
    }
  }

  near(p) {
    const v = this.scroller.getBoundingClientRect(), r = p.div.getBoundingClientRect();
    return r.bottom >= v.top - NEAR_PX && r.top <= v.bottom + NEAR_PX;
  }

  drawMarks(p) {
    if (!p.marks) return;
    clear(p.marks);
    for (const h of this.highlights())
      if (h.pg === p.n)
        for (const [x, y, w, hh] of h.r)
          p.marks.append(el('div', {
            cls: 'pdf-mark',
            attrs: { 'data-id': h.id },
            style: {
              left: `${x * 100}%`,
              top: `${y * 100}%`,
              width: `${w * 100}%`,
              height: `${hh * 100}%`,
              background: COLORS[h.c]
            },
          }));
  }

  drawAllMarks() {
    for (const p of this.pages) this.drawMarks(p);
    if (!this.panel.hidden) this.drawPanel();
  }

  goTo(n, focus = null) {
    const p = this.pages[n - 1];
    if (!p) return;
    this.scroller.scrollTop = p.div.offsetTop - this.scroller.offsetTop - 8 + (focus ?? 0) * p.div.offsetHeight;
  }

  pageNow() {
    const top = this.scroller.getBoundingClientRect().top;
    return currentPage(this.pages.map((p) => p.div.getBoundingClientRect().top - top), this.scroller.clientHeight);
  }

  showLabel() {
    this.label.textContent = `Page ${this.current} of ${this.pages.length}`;
  }

  onScroll() {
    this.hidePopup();
    this.current = this.pageNow();
    this.showLabel();
    clearTimeout(this.rememberTimer);
    this.rememberTimer = setTimeout(() => this.remember(this.current), REMEMBER_MS);
  }

  // factor 0: back to the width; the page and the place on it stay in view.
  zoom(factor) {
    const n = this.pageNow();
    const p = this.pages[n - 1];
    const into = p ? (this.scroller.scrollTop - (p.div.offsetTop - this.scroller.offsetTop)) / p.div.offsetHeight : 0;
    const zoom = factor ? Math.min(4, Math.max(0.4, (this.scale / this.fit) * factor)) : 0;
    // "Fit" measures the width again: the panel or the window may have changed it.
    if (!factor && this.pages[0]) this.fit = fitScale(this.scroller.clientWidth, this.pages[0].w);
    this.cfg.pdfZoom = zoom ? Math.round(zoom * 1000) / 1000 : 0;
    this.app.changed();
    this.scale = viewScale(this.fit, zoom);
    for (const q of this.pages) {
      if (q.task) q.task.cancel();
      q.task = null;
      q.text?.cancel?.();
      q.drawn = 0;
      q.marks = null;
      clear(q.div);
      delete q.div.dataset.drawn;
    }
    this.sizePages();
    if (p) this.scroller.scrollTop = p.div.offsetTop - this.scroller.offsetTop + Math.max(0, into) * p.div.offsetHeight;
    for (const q of this.pages)
      if (this.near(q)) this.draw(q);
  }

  onKey(e) {
    if (!this.doc || (e.target && e.target.closest && e.target.closest('input, textarea, select'))) return false;
    const mod = e.ctrlKey || e.metaKey;
    if (e.key === '+' || e.key === '=' || (mod && e.key === '+')) this.zoom(1.2);
    else if (e.key === '-' || e.key === '_') this.zoom(1 / 1.2);
    else if (e.key === 'ArrowRight' || e.key === 'PageDown') this.goTo(Math.min(this.pages.length, this.pageNow() + 1));
    else if (e.key === 'ArrowLeft' || e.key === 'PageUp') this.goTo(Math.max(1, this.pageNow() - 1));
    else return false;
    e.preventDefault();
    return true;
  }

  // ---- selecting ----

  // The selection when it is 2 or more characters inside one page's text: {p, text, rects}.
  selection() {
    const sel = window.getSelection();
    if (!sel || sel.isCollapsed || !sel.rangeCount) return null;
    const text = cleanText(sel.toString());
    if ([...text].length < 2) return null;
    const range = sel.getRangeAt(0);
    const pageOf = (node) => (node?.nodeType === 1 ? node : node?.parentElement)?.closest?.('.pdf-page');
    const a = pageOf(range.startContainer), b = pageOf(range.endContainer);
    if (!a || a !== b || !this.scroller.contains(a)) return null;
    const p = this.pages[Number(a.dataset.page) - 1];
    const box = a.getBoundingClientRect();
    const rects = mergeLineRects([...range.getClientRects()], box);
    return rects.length ? { p, text, rects } : null;
  }

  onPointerUp(e) {
    const later = e.pointerType === 'touch' ? TOUCH_MS : 0;
    setTimeout(() => {
      const s = this.selection();
      if (s) this.showPopup(s);
    }, later);
  }

  showPopup(s) {
    this.picked = s;
    const pop = this.popup;
    clear(pop);
    for (const c of Object.keys(COLORS))
      pop.append(el('button', {
        cls: 'pdf-swatch',
        attrs: { title: COLOR_NAMES[c], 'aria-label': COLOR_NAMES[c], 'data-color': c },
        style: { background: COLORS[c] },
        on: { click: () => this.addHighlight(c) },
      }));
    pop.append(
        el('button', { cls: 'btn pdf-pop-card', text: 'Card', on: { click: () => this.cardFromSelection() } }),
        el('button', { cls: 'btn ghost', text: 'Copy', on: { click: () => this.copy() } }));
    const range = window.getSelection().getRangeAt(0).getBoundingClientRect();
    const host = this.win.body.getBoundingClientRect();
    pop.hidden = false;
    const x = Math.max(4, Math.min(host.width - pop.offsetWidth - 4, range.left - host.left));
    const above = range.top - host.top - pop.offsetHeight - 8;
    pop.style.left = `${x}px`;
    pop.style.top = `${above > 4 ? above : range.bottom - host.top + 8}px`;
  }

  hidePopup() {
    if (this.popup) this.popup.hidden = true;
  }

  addHighlight(color) {
    const s = this.picked;
    if (!s) return null;
    const h = { id: highlightId(), pg: s.p.n, t: s.text, c: color, r: s.rects, at: Math.floor(Date.now() / 1000) };
    this.setHighlights([...this.highlights(), h]);
    window.getSelection().removeAllRanges();
    this.hidePopup();
    this.drawMarks(s.p);
    if (!this.panel.hidden) this.drawPanel(h.id);
    return h;
  }

  async copy() {
    const s = this.picked;
    this.hidePopup();
    if (!s) return;
    try {
      await navigator.clipboard.writeText(s.text);
      toast('Copied.');
    } catch {
      toast("Couldn't copy the text.");
    }
  }

  cardFromSelection() {
    const h = this.addHighlight('y');
    if (h) this.openForm(h);
  }

  // A click on a highlight (without selecting) opens the panel at it.
  onClick(e) {
    const sel = window.getSelection();
    if (sel && !sel.isCollapsed) return;
    const page = e.target.closest?.('.pdf-page');
    if (!page) return;
    const n = Number(page.dataset.page);
    const r = page.getBoundingClientRect();
    const fx = (e.clientX - r.left) / r.width, fy = (e.clientY - r.top) / r.height;
    const hit = this.highlights().find(
        (h) => h.pg === n && h.r.some(([x, y, w, hh]) => fx >= x && fx <= x + w && fy >= y && fy <= y + hh));
    if (hit) this.openPanel(hit.id);
  }

  // ---- cards ----

  notes(text) {
    const g = this.app.graph;
    return noteChoices({ nodes: g.nodes, dead: g.dead, layers: g.layers, pdfPath: this.src.path || '', text });
  }

  openForm(h) {
    const guess = guessCard(h.t);
    const offered = this.notes(h.t);
    const g = this.app.graph;
    const form = this.form;
    clear(form);
    const front = el('textarea', { cls: 'pdf-front', attrs: { rows: 3, 'aria-label': 'Front' } });
    const back = el('textarea', { cls: 'pdf-back', attrs: { rows: 3, 'aria-label': 'Back' } });
    front.value = guess.front;
    back.value = guess.back;
    const pick = el('select', { cls: 'pdf-note', attrs: { 'aria-label': 'Note' } });
    pick.append(el('option', { text: 'Pick a note…', attrs: { value: '' } }));
    for (const i of offered) pick.append(el('option', { text: g.nodes[i].n, attrs: { value: String(i) } }));
    if (offered.length) pick.value = String(offered[0]);
    const said = el('div', { cls: 'pdf-said', attrs: { role: 'alert' } });
    const save = () => {
      if (!front.value.trim() || !back.value.trim()) return (said.textContent = NEEDS_SIDES);
      const i = pick.value === '' ? -1 : Number(pick.value);
      if (!(i >= 0) || !g.nodes[i]) return (said.textContent = NEEDS_NOTE);
      const card =
          pdfCard({ pdfKey: this.key, page: h.pg, front: front.value, back: back.value, notePath: g.nodes[i].p });
      this.saveCloze((cloze) => addCard(cloze, card).list);
      this.setHighlights(this.highlights().map((x) => (x.id === h.id ? {...x, card: 1 } : x)));
      form.hidden = true;
      if (!this.panel.hidden) this.drawPanel(h.id);
      toast(`Card added to the ${g.nodes[i].n} flashcards.`);
    };
    form.append(
        el('div', { cls: 'pdf-sub', text: 'New card' }), el('label', { text: 'Front' }), front,
        el('label', { text: 'Back' }), back, el('label', { text: 'Goes with' }), pick, said,
        el('div', { cls: 'pdf-form-btns' }, [
          el('button', { cls: 'btn ghost', text: 'Cancel', on: { click: () => (form.hidden = true) } }),
          el('button', { cls: 'btn pdf-save-card', text: 'Save card', on: { click: save } }),
        ]));
    form.hidden = false;
    front.focus();
  }

  cardsFromAll() {
    const g = this.app.graph;
    const all = this.highlights();
    const offered = this.notes(all.map((h) => h.t).join(' '));
    if (!offered.length) {
      toast(NEEDS_NOTE);
      return;
    }
    const note = g.nodes[offered[0]];
    const hub = hubFor({ app: this.app, wm: this.wm, client: this.client });
    const r = cardsFromAll(
        { highlights: byPage(all), cloze: hub.st.cloze, pdfKey: this.key, notePath: note.p, noteName: note.n });
    if (r.made.length) {
      this.saveCloze(() => r.cloze);
      const made = new Set(r.made);
      this.setHighlights(all.map((h) => (made.has(h.id) ? {...h, card: 1 } : h)));
      this.drawPanel();
    }
    toast(r.message);
  }

  // Fill-in cards live in the study state: changed through the page's one study hub, whose next
  // save would otherwise put back the list it holds and drop the card.
  saveCloze(change) {
    const hub = hubFor({ app: this.app, wm: this.wm, client: this.client });
    hub.st.cloze = change(hub.st.cloze);
    hub.store.save(['cloze']);
  }

  // ---- highlights panel ----

  togglePanel() {
    if (this.panel.hidden) this.openPanel();
    else this.panel.hidden = true;
  }

  openPanel(id = null) {
    this.panel.hidden = false;
    this.drawPanel(id);
  }

  drawPanel(focusId = null) {
    const panel = clear(this.panel);
    const list = byPage(this.highlights());
    panel.append(el('div', { cls: 'pdf-panel-btns' }, [
      el('button',
         { cls: 'btn ghost pdf-all-cards', text: 'Cards from all', on: { click: () => this.cardsFromAll() } }),
      el('button', { cls: 'btn ghost pdf-save-note', text: 'Save as a note', on: { click: () => this.saveNote() } }),
    ]));
    if (!list.length) panel.append(el('div', { cls: 'pdf-empty', text: 'Select text on a page to highlight it.' }));
    let focus = null;
    for (const h of list) {
      const item = el('div', { cls: 'pdf-hl', attrs: { 'data-id': h.id }, style: { '--hl': COLORS[h.c] } }, [
        el('div', { cls: 'pdf-hl-page', text: `Page ${h.pg}${h.card === 1 ? ' · card made' : ''}` }),
        el('div', { cls: 'pdf-hl-text', text: h.t }),
        el('div', { cls: 'pdf-hl-btns' },
           [
             el('button', { cls: 'btn ghost', text: 'Go', on: { click: () => this.goTo(h.pg, h.r[0]?.[1] ?? 0) } }),
             el('button', { cls: 'btn ghost', text: 'Card', on: { click: () => this.openForm(h) } }),
             el('button', { cls: 'btn ghost', text: 'Delete', on: { click: () => this.remove(h.id) } }),
           ]),
      ]);
      if (h.id === focusId) {
        item.classList.add('on');
        focus = item;
      }
      panel.append(item);
    }
    this.panelBtn.textContent = list.length ? `Highlights (${list.length})` : 'Highlights';
    focus?.scrollIntoView({ block: 'nearest' });
  }

  remove(id) {
    const h = this.highlights().find((x) => x.id === id);
    this.setHighlights(this.highlights().filter((x) => x.id !== id));
    if (h) this.drawMarks(this.pages[h.pg - 1]);
    this.drawPanel();
  }

  // ---- the highlights note ----

  async saveNote() {
    const list = this.highlights();
    if (!list.length) {
      toast('There are no highlights to save yet.');
      return;
    }
    const { name, text } = highlightsNote({ src: this.src, highlights: list, today: localDay() });
    const folder = noteFolder(this.src);
    let made = null;
    try {
      for (let k = 1; k <= CREATE_TRIES && !made; k++) {
        try {
          made = await this.client.post('/create', { folder, name: attemptName(name, k), text });
        } catch (err) {
          if (err.status !== 409) throw err;
        }
      }
    } catch (err) {
      toast(err.message);
      return;
    }
    if (!made) {
      toast('A note with that name is already there.');
      return;
    }
    toast(this.src.path ? 'Saved your highlights as a note next to the PDF.' : 'Saved your highlights as a note.');
    this.openWhenThere(String(made.p || ''));
  }

  // The new note is opened once the watcher has added it (checked every 200 ms, 25 times).
  openWhenThere(path, tries = 25) {
    const g = this.app.graph;
    const want = path.toLowerCase();
    const i = g.nodes.findIndex((r, k) => !g.dead[k] && r && String(r.p).toLowerCase() === want);
    if (i >= 0) this.app.openNote?.(i);
    else if (tries > 1) setTimeout(() => this.openWhenThere(path, tries - 1), 200);
  }

  close() {
    clearTimeout(this.rememberTimer);
    if (this.doc) {
      // The page tracked while scrolling: a closed window has no layout left to measure.
      this.remember(this.current || 1);
      this.observer?.disconnect();
      for (const p of this.pages) p.task?.cancel();
      // The loading task ends the document and its worker.
      this.task?.destroy();
    }
    this.task = null;
    this.generation++;
    this.doc = null;
    this.pages = [];
    if (this.win) delete this.win.root.dataset.ready;
  }
}
