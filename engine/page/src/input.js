// Pointer and keyboard: drag to turn, wheel and pinch to zoom, click to pick, double-click to
// open in Obsidian, and the keyboard map.
import {isTyping, toast} from './ui/dom.js';
import {CORE_KEYS, keyOf} from './tools/registry.js';
import {SHAPES} from './layout.js';
import {obsidianUri} from './data.js';
import {pinToast} from './plan/search.js';
import {recallView} from './tools/views/views.js';

export const DRAG_THRESHOLD = 4;

export function wheelFactor(deltaY) {
  return Math.exp(0.0012 * deltaY);
}

// Longest gap between the clicks of a double click that still waits the note window out.
const DOUBLE_CLICK_MS = 320;

export function installPointer(app, canvas, {openExternal}) {
  const pointers = new Map();
  let press = null;
  let pinch = null;
  canvas.addEventListener('pointerdown', (e) => {
    canvas.setPointerCapture?.(e.pointerId);
    pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
    app.pointerDown = true;
    app.interact();
    if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      pinch = { d: Math.hypot(a.x - b.x, a.y - b.y), dist: app.cam.wantDist };
      press = null;
    } else {
      press = { x: e.clientX, y: e.clientY, lx: e.clientX, ly: e.clientY, drag: false };
    }
  });
  canvas.addEventListener('pointermove', (e) => {
    const p = pointers.get(e.pointerId);
    if (p) {
      p.x = e.clientX;
      p.y = e.clientY;
    }
    if (pinch && pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      const d = Math.hypot(a.x - b.x, a.y - b.y);
      if (d > 0) {
        app.cam.wantDist = Math.max(40, Math.min(4000, pinch.dist * (pinch.d / d)));
        app.cam.userZoom = true;
      }
      app.interact();
      return;
    }
    if (press) {
      if (!press.drag && Math.hypot(e.clientX - press.x, e.clientY - press.y) > DRAG_THRESHOLD) press.drag = true;
      if (press.drag) {
        app.cam.turn(e.clientX - press.lx, e.clientY - press.ly);
        press.lx = e.clientX;
        press.ly = e.clientY;
        app.interact();
      }
      return;
    }
    const r = canvas.getBoundingClientRect();
    const h = app.pickAt(e.clientX - r.left, e.clientY - r.top);
    if (h !== app.hovered) {
      app.hovered = h;
      canvas.style.cursor = h >= 0 ? 'pointer' : 'grab';
    }
  });
  let openSoon = 0;
  const end = (e) => {
    pointers.delete(e.pointerId);
    if (pointers.size < 2) pinch = null;
    if (pointers.size === 0) app.pointerDown = false;
    if (press && !press.drag && e.type === 'pointerup') {
      const r = canvas.getBoundingClientRect();
      const i = app.pickAt(e.clientX - r.left, e.clientY - r.top);
      if (i >= 0) {
        app.select(i);
        // The note window waits out a double click, which opens the note in Obsidian instead:
        // opened at once it could land under the second click.
        clearTimeout(openSoon);
        openSoon = setTimeout(() => app.openNote?.(i), DOUBLE_CLICK_MS);
      } else if (app.selected >= 0) app.select(-1, { burst: false });
    }
    press = null;
    app.interact();
  };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
  canvas.addEventListener('pointerleave', () => {
    app.hovered = -1;
  });
  canvas.addEventListener('dblclick', (e) => {
    clearTimeout(openSoon);
    const r = canvas.getBoundingClientRect();
    const i = app.pickAt(e.clientX - r.left, e.clientY - r.top);
    if (i >= 0) openExternal(obsidianUri(app.doc.vault, app.graph.nodes[i].p));
  });
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    app.cam.zoomBy(wheelFactor(e.deltaY));
    app.interact();
  }, { passive: false });
}

// What each of the core's keys does (CORE_KEYS names them and says what for).
export function coreActions(app, {search, menus, changed, tools}) {
  return {
    shortcuts: () => menus.openShortcuts(),
    search: (e) => {
      e.preventDefault();
      search.focus();
    },
    clear: () => {
      if (app.selected >= 0) app.select(-1, { burst: false });
      search.clear(true);
    },
    shape: (e) => app.setShape(SHAPES[Number(e.key) - 1].key),
    fps: () => {
      app.cfg.fps = !app.cfg.fps;
      changed();
      app.notify('fps');
    },
    pin: () => {
      if (app.selected < 0) toast('Select a note first, then press B to pin it.');
      else toast(pinToast(app.graph.nodes[app.selected].n, app.togglePin(app.selected)));
      app.notify('select');
    },
    view: (e) => {
      e.preventDefault();
      recallView(tools.args(), Number(/\d$/.exec(e.code || '')?.[0]));
    },
  };
}

// The keyboard: the core's keys, then the tools' (not while typing; the active window first).
export function installKeyboard(app, {wm, search, menus, changed, tools}) {
  const actions = coreActions(app, { search, menus, changed, tools });
  const core = new Map();
  for (const c of CORE_KEYS) {
    if (!actions[c.act]) throw new Error(`The key ${c.shown} has nothing to do.`);
    for (const k of c.keys) core.set(k, actions[c.act]);
  }
  window.addEventListener('keydown', (e) => {
    if (e.defaultPrevented) return;
    const key = keyOf(e);
    // Ctrl with a letter reaches tools even from a field (closing a note tab while editing).
    const ctrlTool = key && key.startsWith('ctrl+') ? tools.forKey(key) : null;
    if (ctrlTool) {
      e.preventDefault();
      tools.open(ctrlTool.id);
      return;
    }
    if (isTyping(e.target)) return;
    if (wm.handleKey(e)) return;
    if (!key || e.ctrlKey) return;
    const act = core.get(key);
    if (act) {
      act(e);
      return;
    }
    const tool = tools.forKey(key);
    if (tool) tools.open(tool.id);
  });
}
