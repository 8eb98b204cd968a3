// A tiny element tree with the helpers Obsidian adds to every element (createEl, createDiv,
// setText, addClass...). Setting markup is refused outright, so a test fails the moment the
// plugin would put text in as HTML.
'use strict';

class StubElement {
  constructor(tag, doc) {
    this.tagName = String(tag).toUpperCase();
    this.doc = doc;
    this.children = [];
    this.parent = null;
    this.text = '';
    this.classes = new Set();
    this.attrs = {};
    this.style = {};
    this.listeners = {};
    this.disabled = false;
    this.value = '';
    // Layout the tests control: a size > 0 makes an element count as shown.
    this.clientWidth = 0;
    this.clientHeight = 0;
  }
  set innerHTML(_) {
    throw new Error('markup set with innerHTML');
  }
  get innerHTML() {
    throw new Error('markup read with innerHTML');
  }
  set outerHTML(_) {
    throw new Error('markup set with outerHTML');
  }
  insertAdjacentHTML() {
    throw new Error('markup set with insertAdjacentHTML');
  }
  get textContent() {
    return this.text + this.children.map((c) => c.textContent).join('');
  }
  set textContent(v) {
    this.children = [];
    this.text = String(v);
  }
  get win() {
    return this.doc.win;
  }
  get isConnected() {
    let e = this;
    while (e.parent) e = e.parent;
    return e === this.doc.body;
  }
  get className() {
    return [...this.classes].join(' ');
  }
  appendChild(child) {
    if (child.parent) child.remove();
    child.parent = this;
    this.children.push(child);
    return child;
  }
  remove() {
    if (!this.parent) return;
    this.parent.children = this.parent.children.filter((c) => c !== this);
    this.parent = null;
  }
  createEl(tag, o, cb) {
    const el = new StubElement(tag, this.doc);
    if (typeof o === 'string') o = { cls: o };
    o = o || {};
    if (o.cls) el.addClass(...[].concat(o.cls).flatMap((c) => String(c).split(' ')).filter(Boolean));
    if (o.text !== undefined) el.setText(o.text);
    if (o.attr)
      for (const [k, v] of Object.entries(o.attr)) el.setAttr(k, v);
    if (o.title !== undefined) el.setAttr('title', o.title);
    if (o.value !== undefined) el.value = o.value;
    if (o.type !== undefined) el.setAttr('type', o.type);
    if (o.placeholder !== undefined) el.setAttr('placeholder', o.placeholder);
    if (o.href !== undefined) el.setAttr('href', o.href);
    this.appendChild(el);
    if (cb) cb(el);
    return el;
  }
  createDiv(o, cb) {
    return this.createEl('div', o, cb);
  }
  createSpan(o, cb) {
    return this.createEl('span', o, cb);
  }
  empty() {
    for (const c of this.children) c.parent = null;
    this.children = [];
    this.text = '';
  }
  setText(v) {
    this.textContent = v;
  }
  addClass(...c) {
    for (const x of c) this.classes.add(x);
  }
  removeClass(...c) {
    for (const x of c) this.classes.delete(x);
  }
  toggleClass(c, on) {
    for (const x of [].concat(c)) on ? this.classes.add(x) : this.classes.delete(x);
  }
  hasClass(c) {
    return this.classes.has(c);
  }
  setAttr(k, v) {
    if (/^on/i.test(k)) throw new Error(`event handler attribute ${k} set from text`);
    if (v === null) delete this.attrs[k];
    else this.attrs[k] = String(v);
  }
  getAttr(k) {
    return this.attrs[k] ?? null;
  }
  addEventListener(type, fn) {
    (this.listeners[type] ||= []).push(fn);
  }
  removeEventListener(type, fn) {
    this.listeners[type] = (this.listeners[type] || []).filter((f) => f !== fn);
  }
  // Runs the listeners of one event; a disabled button hears no click, as in a browser.
  dispatch(type, ev = {}) {
    if (this.disabled && type === 'click') return;
    const e = {
      type,
      target: this,
      preventDefault() {
        this.defaultPrevented = true;
      },
      ...ev
    };
    for (const fn of [...(this.listeners[type] || [])]) fn.call(this, e);
    return e;
  }
  click() {
    this.dispatch('click');
  }
  focus() {
    this.doc.activeElement = this;
  }
  getBoundingClientRect() {
    return { left: 0, top: 0, width: this.clientWidth, height: this.clientHeight };
  }
  setPointerCapture() {}
  getContext(kind) {
    if (this.tagName !== 'CANVAS' || kind !== '2d') return null;
    return (this.ctx ||= new RecordingContext());
  }
  // Test helpers.
  all(pred = () => true) {
    const out = [];
    const walk = (e) => {
      for (const c of e.children) {
        if (pred(c)) out.push(c);
        walk(c);
      }
    };
    walk(this);
    return out;
  }
  byClass(cls) {
    return this.all((e) => e.classes.has(cls));
  }
  button(text) {
    const found = this.all((e) => e.tagName === 'BUTTON' && e.textContent === text);
    if (found.length !== 1) throw new Error(`${found.length} buttons read "${text}"`);
    return found[0];
  }
}

// A 2D context that keeps what was drawn: fills, strokes and texts with their styles.
class RecordingContext {
  constructor() {
    this.ops = [];
    this.fillStyle = '';
    this.strokeStyle = '';
    this.font = '';
    this.lineWidth = 1;
  }
  setTransform() {}
  fillRect(x, y, w, h) {
    this.ops.push({ op: 'fillRect', x, y, w, h, style: this.fillStyle });
  }
  beginPath() {}
  moveTo() {}
  lineTo() {}
  stroke() {
    this.ops.push({ op: 'stroke', style: this.strokeStyle });
  }
  arc(x, y, r) {
    this.lastArc = { x, y, r };
  }
  fill() {
    this.ops.push({ op: 'fill', style: this.fillStyle, ...this.lastArc });
  }
  fillText(text, x, y) {
    this.ops.push({ op: 'text', text, x, y, style: this.fillStyle, font: this.font });
  }
  clear() {
    this.ops = [];
  }
}

class StubDocument {
  constructor() {
    this.activeElement = null;
    this.body = new StubElement('body', this);
  }
  createElement(tag) {
    return new StubElement(tag, this);
  }
}

module.exports = {
  StubElement,
  StubDocument,
  RecordingContext
};
