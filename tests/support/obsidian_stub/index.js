// A stand-in for Obsidian's plugin API, written from its published type definitions, with
// what tests need to look inside: an in-memory vault, recorded notices, commands and views,
// a window whose animation frames run when the test says so.
'use strict';
const { StubElement, StubDocument } = require('./dom.js');

class Events {
  constructor() {
    this._handlers = {};
  }
  on(name, callback, ctx) {
    const ref = { e: this, name, fn: callback.bind(ctx) };
    (this._handlers[name] ||= []).push(ref);
    return ref;
  }
  offref(ref) {
    this._handlers[ref.name] = (this._handlers[ref.name] || []).filter((r) => r !== ref);
  }
  trigger(name, ...args) {
    for (const r of [...(this._handlers[name] || [])]) r.fn(...args);
  }
}

// Obsidian's path normalisation: forward slashes, no doubled, leading or trailing ones,
// non-breaking spaces as spaces, NFC.
function normalizePath(path) {
  let p = String(path).replace(/[\\/]+/g, '/').replace(/\u00a0|\u202f/g, ' ');
  p = p.replace(/^\/+|\/+$/g, '');
  return p === '' ? '/' : p.normalize('NFC');
}

class TAbstractFile {
  constructor(vault, path) {
    this.vault = vault;
    this.path = path;
    this.name = path.split('/').pop();
    this.parent = null;
  }
}
class TFile extends TAbstractFile {
  constructor(vault, path) {
    super(vault, path);
    const dot = this.name.lastIndexOf('.');
    this.basename = dot > 0 ? this.name.slice(0, dot) : this.name;
    this.extension = dot > 0 ? this.name.slice(dot + 1) : '';
    this.stat = { ctime: Date.now(), mtime: Date.now(), size: 0 };
  }
}
class TFolder extends TAbstractFile {
  constructor(vault, path) {
    super(vault, path);
    this.children = [];
  }
  isRoot() {
    return this.path === '/';
  }
}

// Files in memory, in the order they were made. `failWrites` makes create fail as a full disk.
class Vault extends Events {
  constructor(files = {}) {
    super();
    this.entries = new Map();
    this.data = new Map();
    this.failWrites = null;
    this.writes = [];
    const root = new TFolder(this, '/');
    root.name = '';
    this.entries.set('/', root);
    for (const [path, text] of Object.entries(files)) this._add(path, text);
  }
  _folder(path) {
    if (path === '' || path === '/') return this.entries.get('/');
    const f = this.entries.get(path);
    if (f) return f;
    const folder = new TFolder(this, path);
    const up = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '/';
    folder.parent = this._folder(up);
    folder.parent.children.push(folder);
    this.entries.set(path, folder);
    return folder;
  }
  _add(path, text) {
    const file = new TFile(this, path);
    const up = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '/';
    file.parent = this._folder(up);
    file.parent.children.push(file);
    file.stat.size = text.length;
    this.entries.set(path, file);
    this.data.set(path, text);
    return file;
  }
  getName() {
    return 'Test vault';
  }
  getAbstractFileByPath(path) {
    return this.entries.get(normalizePath(path)) || null;
  }
  getFileByPath(path) {
    const f = this.getAbstractFileByPath(path);
    return f instanceof TFile ? f : null;
  }
  getRoot() {
    return this.entries.get('/');
  }
  getFiles() {
    return [...this.entries.values()].filter((f) => f instanceof TFile);
  }
  getMarkdownFiles() {
    return this.getFiles().filter((f) => f.extension === 'md');
  }
  async read(file) {
    if (!this.data.has(file.path)) throw new Error(`ENOENT: ${file.path}`);
    return this.data.get(file.path);
  }
  async cachedRead(file) {
    return this.read(file);
  }
  async create(path, data) {
    path = normalizePath(path);
    if (this.entries.has(path)) throw new Error('File already exists.');
    const up = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '/';
    if (!(this.entries.get(up) instanceof TFolder)) throw new Error(`Folder ${up} does not exist.`);
    if (this.failWrites) throw new Error(this.failWrites);
    const file = this._add(path, data);
    this.writes.push(path);
    this.trigger('create', file);
    return file;
  }
  async createFolder(path) {
    path = normalizePath(path);
    if (this.entries.has(path)) throw new Error('Folder already exists.');
    if (this.failWrites) throw new Error(this.failWrites);
    return this._folder(path);
  }
  async modify(file, data) {
    this.data.set(file.path, data);
    this.writes.push(file.path);
  }
}

class MetadataCache extends Events {
  constructor() {
    super();
    this.resolvedLinks = {};
    this.unresolvedLinks = {};
  }
  getFileCache() {
    return null;
  }
}

class Component {
  constructor() {
    this._cleanups = [];
    this._loaded = false;
  }
  load() {
    this._loaded = true;
    return this.onload();
  }
  onload() {}
  unload() {
    for (const fn of this._cleanups.splice(0).reverse()) fn();
    this._loaded = false;
    this.onunload();
  }
  onunload() {}
  register(fn) {
    this._cleanups.push(fn);
  }
  registerEvent(ref) {
    this.register(() => ref.e.offref(ref));
  }
  registerDomEvent(el, type, fn, options) {
    el.addEventListener(type, fn, options);
    this.register(() => el.removeEventListener(type, fn));
  }
  registerInterval(id) {
    this.register(() => clearInterval(id));
    return id;
  }
}

class View extends Component {
  constructor(leaf) {
    super();
    this.leaf = leaf;
    this.app = leaf.app;
    this.containerEl = leaf.app.document.createElement('div');
    leaf.containerEl.appendChild(this.containerEl);
  }
  async onOpen() {}
  async onClose() {}
  getDisplayText() {
    return '';
  }
  getIcon() {
    return '';
  }
}
class ItemView extends View {
  constructor(leaf) {
    super(leaf);
    this.contentEl = this.containerEl.createDiv({ cls: 'view-content' });
  }
}

class WorkspaceLeaf {
  constructor(app) {
    this.app = app;
    this.view = null;
    this.file = null;
    this.containerEl = app.document.body.createDiv({ cls: 'workspace-leaf' });
  }
  async openFile(file) {
    this.file = file;
    this.app.workspace.opened.push(file.path);
  }
  async setViewState(state) {
    const make = this.app.viewRegistry[state.type];
    if (!make) throw new Error(`no view type ${state.type}`);
    this.view = make(this);
    this.view.load();
    await this.view.onOpen();
  }
  async detach() {
    if (this.view) {
      await this.view.onClose();
      this.view.unload();
    }
    this.containerEl.remove();
    this.app.workspace.leaves = this.app.workspace.leaves.filter((l) => l !== this);
  }
}

class Workspace extends Events {
  constructor(app) {
    super();
    this.app = app;
    this.activeFile = null;
    this.leaves = [];
    this.opened = [];
    this.revealed = [];
  }
  getActiveFile() {
    return this.activeFile;
  }
  getLeaf(newLeaf) {
    const leaf = new WorkspaceLeaf(this.app);
    leaf.kind = newLeaf;
    this.leaves.push(leaf);
    return leaf;
  }
  getLeavesOfType(type) {
    return this.leaves.filter((l) => l.view && l.view.getViewType() === type);
  }
  async revealLeaf(leaf) {
    this.revealed.push(leaf);
  }
}

// The window of the app: animation frames run only when the test calls runFrames.
class StubWindow {
  constructor() {
    this.frames = new Map();
    this.nextFrame = 1;
    this.devicePixelRatio = 2;
    this.reducedMotion = false;
    this.observers = [];
    const win = this;
    this.ResizeObserver = class {
      constructor(cb) {
        this.cb = cb;
        this.targets = [];
        win.observers.push(this);
      }
      observe(el) {
        this.targets.push(el);
      }
      disconnect() {
        this.targets = [];
        win.observers = win.observers.filter((o) => o !== this);
      }
    };
  }
  requestAnimationFrame(fn) {
    const id = this.nextFrame++;
    this.frames.set(id, fn);
    return id;
  }
  cancelAnimationFrame(id) {
    this.frames.delete(id);
  }
  runFrames(n = 1) {
    for (let i = 0; i < n; i++) {
      const due = [...this.frames.entries()];
      this.frames.clear();
      for (const [, fn] of due) fn(i * 16);
    }
  }
  matchMedia(q) {
    return { matches: q.includes('reduced-motion') && this.reducedMotion };
  }
}

class Scope {
  constructor() {
    this.keys = [];
  }
  register(modifiers, key, func) {
    const h = { modifiers, key, func };
    this.keys.push(h);
    return h;
  }
  unregister(h) {
    this.keys = this.keys.filter((k) => k !== h);
  }
  press(key) {
    for (const h of this.keys)
      if (h.key === key) h.func({ key }, { key });
  }
}

class App {
  constructor(files = {}) {
    this.document = new StubDocument();
    this.document.win = new StubWindow();
    this.vault = new Vault(files);
    this.metadataCache = new MetadataCache();
    this.workspace = new Workspace(this);
    this.viewRegistry = {};
    this.commands = {};
    this.ribbon = [];
    this.settingTabs = [];
    this.pluginData = {};
    this.modals = [];
  }
  // What a command palette would do.
  async runCommand(id) {
    const c = this.commands[id];
    if (!c) throw new Error(`no command ${id}`);
    return c.callback();
  }
}

class Plugin extends Component {
  constructor(app, manifest) {
    super();
    this.app = app;
    this.manifest = manifest;
  }
  addCommand(command) {
    const full = {...command, id: `${this.manifest.id}:${command.id}` };
    if (this.app.commands[full.id]) throw new Error(`command ${full.id} added twice`);
    this.app.commands[full.id] = full;
    this.register(() => delete this.app.commands[full.id]);
    return full;
  }
  addRibbonIcon(icon, title, callback) {
    const el = this.app.document.body.createDiv({ cls: 'side-dock-ribbon-action', attr: { 'aria-label': title } });
    el.icon = icon;
    el.addEventListener('click', callback);
    this.app.ribbon.push(el);
    return el;
  }
  addSettingTab(tab) {
    this.app.settingTabs.push(tab);
  }
  registerView(type, creator) {
    if (this.app.viewRegistry[type]) throw new Error(`view ${type} registered twice`);
    this.app.viewRegistry[type] = creator;
    this.register(() => delete this.app.viewRegistry[type]);
  }
  async loadData() {
    const text = this.app.pluginData[this.manifest.id];
    return text === undefined ? null : JSON.parse(text);
  }
  async saveData(data) {
    this.app.pluginData[this.manifest.id] = JSON.stringify(data, null, 2);
  }
}

// Every notice shown, with its duration; `hidden` once hidden.
class Notice {
  constructor(message, duration) {
    this.message = String(message);
    this.duration = duration;
    this.hidden = false;
    Notice.shown.push(this);
  }
  setMessage(message) {
    this.message = String(message);
    return this;
  }
  hide() {
    this.hidden = true;
  }
}
Notice.shown = [];

class Modal {
  constructor(app) {
    this.app = app;
    this.scope = new Scope();
    this.containerEl = app.document.createElement('div');
    this.modalEl = this.containerEl.createDiv({ cls: 'modal' });
    this.titleEl = this.modalEl.createDiv({ cls: 'modal-title' });
    this.contentEl = this.modalEl.createDiv({ cls: 'modal-content' });
    this.isOpen = false;
  }
  open() {
    this.isOpen = true;
    this.app.document.body.appendChild(this.containerEl);
    this.app.modals.push(this);
    this.onOpen();
  }
  close() {
    if (!this.isOpen) return;
    this.isOpen = false;
    this.containerEl.remove();
    this.app.modals = this.app.modals.filter((m) => m !== this);
    this.onClose();
  }
  onOpen() {}
  onClose() {}
}

class TextComponent {
  constructor(containerEl) {
    this.inputEl = containerEl.createEl('input', { type: 'text' });
    this.changeHandlers = [];
  }
  setValue(v) {
    this.inputEl.value = v;
    return this;
  }
  getValue() {
    return this.inputEl.value;
  }
  setPlaceholder(p) {
    this.inputEl.setAttr('placeholder', p);
    return this;
  }
  setDisabled(d) {
    this.inputEl.disabled = d;
    return this;
  }
  onChange(cb) {
    this.changeHandlers.push(cb);
    return this;
  }
  // What typing does: the value changes, then every change handler runs.
  async type(v) {
    this.inputEl.value = v;
    for (const h of this.changeHandlers) await h(v);
  }
}

class Setting {
  constructor(containerEl) {
    this.settingEl = containerEl.createDiv({ cls: 'setting-item' });
    this.infoEl = this.settingEl.createDiv({ cls: 'setting-item-info' });
    this.nameEl = this.infoEl.createDiv({ cls: 'setting-item-name' });
    this.descEl = this.infoEl.createDiv({ cls: 'setting-item-description' });
    this.controlEl = this.settingEl.createDiv({ cls: 'setting-item-control' });
    this.components = [];
    this.settingEl.setting = this;
  }
  setName(name) {
    this.nameEl.setText(name);
    return this;
  }
  setDesc(desc) {
    this.descEl.setText(desc);
    return this;
  }
  addText(cb) {
    const t = new TextComponent(this.controlEl);
    this.components.push(t);
    cb(t);
    return this;
  }
}

class PluginSettingTab {
  constructor(app, plugin) {
    this.app = app;
    this.plugin = plugin;
    this.containerEl = app.document.createElement('div');
  }
  display() {}
  hide() {}
}

// Obsidian's HTTP request: status and body whatever the status when `throw` is false; a
// request that never gets an answer rejects.
async function requestUrl(req) {
  if (typeof req === 'string') req = { url: req };
  const headers = {...(req.headers || {}) };
  if (req.contentType) headers['content-type'] = req.contentType;
  requestUrl.sent.push(req);
  const res = await fetch(req.url, { method: req.method || 'GET', headers, body: req.body });
  const text = await res.text();
  const out = {
    status: res.status,
    headers: Object.fromEntries(res.headers.entries()),
    text,
    get json() {
      return JSON.parse(text);
    },
  };
  if (req.throw !== false && res.status >= 400) {
    const err = new Error(`Request failed, status ${res.status}`);
    err.status = res.status;
    throw err;
  }
  return out;
}
requestUrl.sent = [];

function setIcon() {}

module.exports = {
  App,
  Component,
  Events,
  ItemView,
  MetadataCache,
  Modal,
  Notice,
  Plugin,
  PluginSettingTab,
  Scope,
  Setting,
  TAbstractFile,
  TextComponent,
  TFile,
  TFolder,
  Vault,
  View,
  Workspace,
  WorkspaceLeaf,
  normalizePath,
  requestUrl,
  setIcon,
  Platform : { isDesktop : true, isMobile : false },
};
