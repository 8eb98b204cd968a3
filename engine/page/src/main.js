// Start-up: read the document and settings, build the view and its panels, start the
// animation and, when live, the event stream and the settings sync.
import {readDocument, detectMode, detectHost, subtitle} from './data.js';
import {loadSettings, DEVICE_KEYS, snapshot} from './settings.js';
import {SettingsSync, readLocal, writeLocal, loadPhoneSettings} from './settings_sync.js';
import {App} from './app.js';
import {LEVELS} from './gfx.js';
import {LinkHost} from './render/link_host.js';
import simWorkerSource from 'worker-source:./sim_worker.js';
import spriteWorkerSource from 'worker-source:./render/sprite_worker.js';
import {startWorker} from './workers.js';
import {EventStream} from './stream.js';
import {startDemo} from './demo.js';
import {el} from './ui/dom.js';
import {installGuards, buildTitleBar, openExternal} from './ui/chrome.js';
import {WindowManager} from './ui/windows.js';
import {Panels} from './ui/panels.js';
import {SearchBox} from './ui/search.js';
import {Menus} from './ui/menu.js';
import {ToolRegistry} from './tools/registry.js';
import {TOOLS} from './tools/index.js';
import {jsonClient} from './tools/client.js';
import {startCenter} from './tools/center/center.js';
import {noteWindows} from './tools/notes/tool.js';
import {ridurPanel} from './tools/ridur/tool.js';
import {installPointer, installKeyboard} from './input.js';
import {isLightBackground} from './colors.js';

const NO_NOTES = 'No notes found in this vault.';

function storage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function start() {
  const doc = readDocument();
  const mode = detectMode(doc, location.protocol);
  const host = detectHost(location.search);
  document.title = doc.vault || 'Mind Atlas';
  const reducedMotion = !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
  const store = storage();
  let cfg;
  if (mode.live && mode.phone)
    cfg = loadPhoneSettings(doc.settings, readLocal(store, 'mindAtlasPhone'), { reducedMotion });
  else if (mode.live) cfg = loadSettings(doc.settings, { reducedMotion });
  else cfg = loadSettings(readLocal(store, 'mindAtlasSettings'), { reducedMotion });

  document.body.classList.add(`mode-${mode.live ? 'live' : mode.demo ? 'demo' : 'static'}`);
  if (mode.phone) document.body.classList.add('phone');
  if (host) document.body.classList.add(`host-${host}`);
  installGuards(host);

  const root = el('div', { attrs: { id: 'atlas' } });
  document.body.append(root);
  const liveNotes = doc.nodes.filter((n) => n && !n.x).length;
  if (!liveNotes && !mode.live) {
    root.append(el('div', { cls: 'empty', attrs: { id: 'empty' }, text: NO_NOTES }));
    return;
  }

  const canvas = el('canvas', { attrs: { id: 'view', 'aria-label': 'Network of notes' } });
  const ui = el('div', { attrs: { id: 'ui' } });
  const winLayer = el('div', { attrs: { id: 'windows' } });
  root.append(canvas, ui, winLayer);
  if (host) buildTitleBar(ui, { host, vault: doc.vault, subtitle: subtitle(mode, doc.version) });
  else document.body.classList.add('no-titlebar');

  let sync = null;
  let localTimer = null;
  const changed = () => {
    if (sync) sync.schedule();
    if (mode.live && mode.phone) writeLocal(store, 'mindAtlasPhone', snapshot(cfg, (k) => DEVICE_KEYS.has(k)));
    if (!mode.live) {
      clearTimeout(localTimer);
      localTimer = setTimeout(() => writeLocal(store, 'mindAtlasSettings', cfg), 400);
    }
  };
  let stream = { state: mode.live ? 'connecting' : 'off' };
  // Tools are checked before anything is built: a clash of ids or keys stops the page here.
  let wm = null;
  const tools = new ToolRegistry(
      () => ({ app, wm, host, client: jsonClient({ fetch: (...a) => fetch(...a), live: mode.live }) }));
  tools.registerAll(TOOLS);
  const app = new App({ doc, mode, cfg, canvas, changed, tools });
  app.renderer.makeLinkWorker = () => new LinkHost();
  app.makeSimWorker = () => startWorker(simWorkerSource);
  app.sprites.useSpriteWorker(startWorker(spriteWorkerSource));
  const openExt = (url) => openExternal(url, host);
  // Clicking a note (in the network or the info panel) opens it in a note window.
  app.openNote = (i) => noteWindows(tools.args()).open(i);

  const applyLook = () => {
    const s = document.documentElement.style;
    s.setProperty('--bg', cfg.bg);
    s.setProperty('--bg2', cfg.bg2);
    s.setProperty('--accent', cfg.accent);
    s.setProperty('--panel-alpha', String(cfg.panelAlpha));
    s.setProperty('--ui-scale', String(cfg.uiScale || 1));
    document.body.classList.toggle('light', isLightBackground(cfg.bg));
    app.recolor();
    app.resize(window.innerWidth, window.innerHeight);
    applyGlass();
    panels.update('all');
  };
  // Tools that change the theme (auto and seasonal themes) redraw through the same path.
  app.applyLook = applyLook;
  // Frosted panels at the highest graphics level, while it runs at full detail.
  const applyGlass = () => document.body.classList.toggle('glass', app.level === LEVELS[5] && !app.gov.reduced);
  app.on((what) => {
    if (what === 'detail') applyGlass();
  });

  const empty = el('div', { cls: 'empty overlay', attrs: { id: 'empty', hidden: true }, text: NO_NOTES });
  root.append(empty);
  const panels = new Panels(app, ui, {
    openExternal: openExt,
    stream: {
      get state() {
        return stream.state;
      }
    }
  });
  const search = new SearchBox(app, ui);
  wm = new WindowManager(winLayer, { cfg, changed });
  const menus = new Menus(app, wm, ui, { changed, applyLook, tools });
  installPointer(app, canvas, { openExternal: openExt });
  installKeyboard(app, { wm, search, menus, changed, tools });
  // For the palette: a theme applied as the Adjust panel applies it, and that panel.
  Object.assign(app.hooks, { applyLook: () => menus.look(), openAdjust: () => menus.openAdjust() });
  const showEmpty = () => {
    empty.hidden = app.liveCount() > 0;
  };
  app.on((what) => {
    if (what === 'structure') showEmpty();
  });
  showEmpty();

  if (mode.live) {
    sync = new SettingsSync({
      cfg,
      serverSaved: doc.settings,
      phone: mode.phone,
      fetch: (...a) => fetch(...a),
      onChanged: (keys) => {
        if (keys.includes('shape')) app.applyShape(cfg.shape);
        if (keys.includes('gfx')) app.setLevel(cfg.gfx);
        if (keys.includes('pins')) app.applyPins();
        applyLook();
        if (wm.isOpen('adjust')) menus.renderAdjust();
        app.notify('settings');
      },
    });
    app.listen('settings', (ev) => sync.onEvent(ev));
    stream = new EventStream({
      onMessage: (ev) => app.onEvent(ev),
      onState: (state) => {
        panels.updateStatus();
        if (state === 'live') sync.connected();
      },
    });
    stream.start();
  } else if (mode.demo) {
    startDemo(app);
  }

  document.addEventListener('visibilitychange', () => {
    app.hidden = document.hidden;
    if (!sync) return;
    if (document.hidden) sync.flush();
    else sync.pull();
  });
  // A reload asks for the new page before the old one hides: sending the last change here gets
  // it on its way first. pagehide still covers closing and going back.
  window.addEventListener('beforeunload', () => sync && sync.flush());
  window.addEventListener('pagehide', () => sync && sync.flush());
  window.addEventListener('resize', () => app.resize(window.innerWidth, window.innerHeight));
  applyLook();
  const loop = (now) => {
    requestAnimationFrame(loop);
    app.frame(now);
  };
  requestAnimationFrame(loop);
  // Notifications, reminders and the study timer run from load on, panel open or not.
  setTimeout(() => startCenter(tools.args()), mode.live ? 600 : 50);
  // Ridur's button: the assistant needs the live viewer's server.
  if (mode.live) ridurPanel(tools.args());
  // For the page's own tests and tools added while it runs: the same registry and checks.
  window.MindAtlas = Object.freeze({ registerTool: (spec) => tools.register(spec), tools, app, wm });
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
