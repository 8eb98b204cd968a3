// Saved views: the window that saves and lists them, and loading one (also Shift+1 to 9).
import {el, clear, toast} from '../../ui/dom.js';
import {makeView, saveView, cleanViews, NAME_MAX} from '../../nav/views.js';
import {replayFor} from '../replay/tool.js';
import {focusFor} from '../focus/tool.js';

const byPath = (g, p) => {
  if (typeof p !== 'string') return -1;
  const want = p.toLowerCase();
  for (let i = 0; i < g.n; i++)
    if (!g.dead[i] && g.nodes[i].p.toLowerCase() === want) return i;
  return -1;
};

export function savedViews(app) {
  return cleanViews(app.cfg.views);
}

// Saves the page's view now under `name` (blank: "View N"); returns the saved view.
export function saveCurrentView(ctx, name) {
  const app = ctx.app, g = app.graph;
  const views = savedViews(app);
  const focus = focusFor(ctx);
  const view = makeView(
      name, {
        shape: app.cfg.shape,
        colorBy: app.cfg.colorBy,
        cam: app.cam,
        off: [...app.hiddenGroups].map((gi) => g.groups[gi]?.name).filter((x) => typeof x === 'string'),
        focus: focus.on && focus.center >= 0 ? g.nodes[focus.center].p : null,
        sel: app.selected >= 0 ? g.nodes[app.selected].p : null,
      },
      views);
  app.cfg.views = saveView(views, view);
  app.changed();
  return view;
}

// Loads the k-th saved view (from 0); false when there is none.
export function loadView(ctx, k) {
  const app = ctx.app, g = app.graph;
  const v = savedViews(app)[k];
  if (!v) return false;
  replayFor(ctx).close();
  if (v.colorBy !== app.cfg.colorBy) {
    app.cfg.colorBy = v.colorBy;
    app.recolor();
  }
  // Groups first: the fixed shapes lay out only what is shown.
  const off = new Set(v.off.map((n) => n.toLowerCase()));
  app.hiddenGroups = new Set();
  g.groups.forEach((gr, gi) => {
    if (off.has(String(gr?.name ?? '').toLowerCase())) app.hiddenGroups.add(gi);
  });
  app.applyShape(v.shape, { moveCamera: false });
  const focus = focusFor(ctx);
  const fi = byPath(g, v.focus);
  if (fi >= 0) focus.enter(fi);
  else focus.leave();
  const si = byPath(g, v.sel);
  app.select(si >= 0 && app.isVisible(si) ? si : -1, { burst: false });
  const cam = app.cam;
  cam.yaw = v.yaw;
  cam.pitch = v.pitch;
  cam.wantDist = v.dist;
  [cam.wx, cam.wy, cam.wz] = v.target;
  cam.userZoom = true;
  app.updateBounds();
  app.changed();
  app.notify('structure');
  app.notify('shape');
  app.interact();
  toast(`View: ${v.name}`);
  return true;
}

// Shift+1 to 9.
export function recallView(ctx, n) {
  if (!loadView(ctx, n - 1)) toast(`No saved view ${n} yet. Save one from More → Saved views.`);
}

export function openViews(ctx) {
  const app = ctx.app;
  const w = ctx.wm.open('views', { title: 'Saved views', w: 320, y: 90 });
  const render = () => {
    const body = clear(w.body);
    const name = el('input', {
      attrs: {
        type: 'text',
        id: 'view-name',
        maxlength: NAME_MAX,
        placeholder: 'Name this view',
        'aria-label': 'View name'
      }
    });
    const save = () => {
      const v = saveCurrentView(ctx, name.value);
      toast(`Saved the view “${v.name}”.`);
      render();
    };
    name.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') save();
    });
    body.append(el('div', { cls: 'nav-views-save' }, [
      name, el('button', { cls: 'nav-btn', text: 'Save this view', attrs: { id: 'view-save' }, on: { click: save } })
    ]));
    const views = savedViews(app);
    if (!views.length) {
      body.append(el('p', { cls: 'nav-muted', text: 'No saved views yet.' }));
      return;
    }
    const list = el('ol', { cls: 'nav-views' });
    views.forEach((v, k) => list.append(el('li', {}, [
      el('button', { cls: 'nav-view-load', text: v.name, on: { click: () => loadView(ctx, k) } }),
      k < 9 ? el('kbd', { text: `Shift+${k + 1}` }) : null,
      el('button', {
        cls: 'nav-btn',
        text: 'Delete',
        attrs: { 'aria-label': `Delete ${v.name}` },
        on: {
          click: () => {
            app.cfg.views = savedViews(app).filter((_, j) => j !== k);
            app.changed();
            render();
          }
        }
      }),
    ])));
    body.append(list);
  };
  render();
  return w;
}
