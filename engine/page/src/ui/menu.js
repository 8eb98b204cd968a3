// The "More" menu, the Adjust panel (look, layout, graphics) and the shortcuts panel.
import {el, clear} from './dom.js';
import {SHAPES} from '../layout.js';
import {THEMES, COLOR_MODES} from '../colors.js';
import {LEVELS, REDUCED_TEXT} from '../gfx.js';
import {keyName} from '../tools/registry.js';

const PRESET_BACKGROUNDS = [
  ['Deep night', '#05070e', '#0b1020'],
  ['Midnight blue', '#060a18', '#101a38'],
  ['Graphite', '#0c0d10', '#1a1c22'],
  ['Paper', '#f4f1ea', '#fbf9f4'],
  ['Sepia', '#efe4cf', '#f7efdf'],
];

export class Menus {
  // `tools`: the ToolRegistry (menu entries and the shortcuts panel come from it).
  constructor(app, wm, root, { changed, applyLook, tools }) {
    this.app = app;
    this.wm = wm;
    this.tools = tools;
    this.changed = changed;
    this.applyLook = applyLook;
    this.button = el('button', {
      cls: 'panel more-btn',
      text: 'More',
      attrs: { id: 'more', 'aria-haspopup': 'menu', 'aria-expanded': 'false' },
      on: { click: () => this.toggleMenu() }
    });
    this.menu = el('div', { cls: 'menu', attrs: { id: 'more-menu', role: 'menu', hidden: true } });
    root.append(this.button, this.menu);
    document.addEventListener('pointerdown', (e) => {
      if (!this.menu.hidden && !this.menu.contains(e.target) && e.target !== this.button) this.closeMenu();
    });
    app.on((what) => {
      if (what === 'detail' && this.wm.isOpen('adjust')) this.renderReduced();
    });
  }

  toggleMenu() {
    if (!this.menu.hidden) return this.closeMenu();
    clear(this.menu);
    const item = (label, fn) => el('button', {
      cls: 'menu-item',
      text: label,
      attrs: { role: 'menuitem' },
      on: {
        click: () => {
          this.closeMenu();
          fn();
        }
      }
    });
    this.menu.append(
        item('Adjust the look', () => this.openAdjust()), item('Keyboard shortcuts', () => this.openShortcuts()));
    const extra = this.tools.menuTools();
    if (extra.length) this.menu.append(el('div', { cls: 'menu-sep' }));
    for (const t of extra)
      this.menu.append(item(t.key ? `${t.label}  (${keyName(t.key)})` : t.label, () => this.tools.open(t.id)));
    this.menu.hidden = false;
    this.button.setAttribute('aria-expanded', 'true');
  }

  closeMenu() {
    this.menu.hidden = true;
    this.button.setAttribute('aria-expanded', 'false');
  }

  openShortcuts() {
    const w = this.wm.toggle('shortcuts', { title: 'Keyboard shortcuts', w: 320, x: -24, y: 90 });
    if (!w) return;
    clear(w.body);
    const t = el('table', { cls: 'keys' });
    for (const [k, what] of this.tools.shortcuts())
      t.append(el('tr', {}, [el('td', {}, [el('kbd', { text: k })]), el('td', { text: what })]));
    w.body.append(t);
  }

  openAdjust() {
    const w = this.wm.open('adjust', { title: 'Adjust', w: 330, h: 560, x: -24, y: 90, resizable: true });
    this.adjustBody = w.body;
    this.renderAdjust();
  }

  renderReduced() {
    const note = this.adjustBody && this.adjustBody.querySelector('.reduced');
    if (note) note.hidden = !this.app.gov.reduced;
  }

  renderAdjust() {
    const app = this.app;
    const cfg = app.cfg;
    const body = clear(this.adjustBody);
    const section = (title) => body.append(el('div', { cls: 'adj-title', text: title }));
    const select = (label, key, options, after) => {
      const s =
          el('select', {
            attrs: { 'data-key': key },
            on: {
              change: () => {
                cfg[key] = s.value;
                after ? after(s.value) : this.look();
              }
            }
          },
             options.map(
                 ([v, t]) => el('option', { text: t, attrs: { value: v, selected: String(cfg[key]) === String(v) } })));
      body.append(el('label', { cls: 'adj-row' }, [el('span', { text: label }), s]));
    };
    const check = (label, get, set) => {
      const c = el('input', {
        attrs: { type: 'checkbox', checked: !!get() },
        on: {
          change: () => {
            set(c.checked);
            this.look();
          }
        }
      });
      body.append(el('label', { cls: 'adj-row check' }, [el('span', { text: label }), c]));
    };
    const slider = (label, key, min, max, stepv, after) => {
      const out = el('span', { cls: 'adj-val', text: String(cfg[key]) });
      const r = el('input', {
        attrs: { type: 'range', min, max, step: stepv, value: cfg[key], 'data-key': key },
        on: {
          input: () => {
            cfg[key] = Number(r.value);
            out.textContent = r.value;
            after ? after() : this.look();
          }
        }
      });
      body.append(el('label', { cls: 'adj-row' }, [el('span', { text: label }), r, out]));
    };
    section('View');
    select('Shape', 'shape', SHAPES.map((s) => [s.key, s.name]), (v) => app.setShape(v));
    select('Neurons', 'nodeStyle', [['neuron', 'Neurons'], ['cells', 'Connected'], ['orb', 'Orbs']]);
    select('Links', 'linkStyle', [['fiber', 'Nerve fibers'], ['axon', 'Curves'], ['straight', 'Straight']]);
    section('Colors');
    select('Theme', 'palette', Object.entries(THEMES).map(([k, t]) => [k, t.name]), (v) => {
      const t = THEMES[v];
      if (t.bg) Object.assign(cfg, { bg: t.bg, bg2: t.bg2, accent: t.accent });
      else if (cfg.bg === THEMES.paper.bg || cfg.bg === THEMES.sepia.bg)
        Object.assign(cfg, { bg: '#05070e', bg2: '#0b1020', accent: '#7fe7ff' });
      this.look();
      this.renderAdjust();
    });
    select('Color neurons by', 'colorBy', Object.entries(COLOR_MODES).map(([k, m]) => [k, m.name]));
    select(
        'Background', 'bg',
        PRESET_BACKGROUNDS.map(([n, a]) => [a, n])
            .concat(PRESET_BACKGROUNDS.some(([, a]) => a === cfg.bg) ? [] : [[cfg.bg, 'Your own']]),
        (v) => {
          const p = PRESET_BACKGROUNDS.find(([, a]) => a === v);
          if (p) cfg.bg2 = p[2];
          this.look();
        });
    select('Link color', 'linkColor', [['region', 'By region'], ['neurons', 'Like the neurons'], ['one', 'One color']]);
    select(
        'Signal color', 'sigColor', [['region', 'By region'], ['neurons', 'Like the neurons'], ['one', 'One color']]);
    slider('Hue shift', 'hue', -180, 180, 1);
    slider('Saturation', 'sat', 0, 2, 0.05);
    section('Sizes');
    slider('Neuron size', 'nodeSize', 0.3, 3, 0.05);
    slider('Brightness', 'nBright', 0.2, 1.5, 0.05);
    slider('Glow', 'glow', 0, 2, 0.05);
    slider('Link width', 'linkWidth', 0.2, 3, 0.05);
    slider('Link strength', 'linkAlpha', 0, 3, 0.05);
    slider('Depth of field', 'dof', 0, 1, 0.05);
    slider('Labels', 'labels', 0, 60, 1);
    slider('Label size', 'textSize', 8, 20, 0.5);
    slider('Panel opacity', 'panelAlpha', 0.3, 1, 0.02);
    section('Layout');
    const relayout = () => {
      app.anchors();
      app.sim.reheat(0.6);
      this.changed();
    };
    slider('Link length', 'distance', 10, 90, 1, relayout);
    slider('Pull of links', 'strength', 0.2, 3, 0.05, relayout);
    slider('Push apart', 'repel', 0.2, 3, 0.05, relayout);
    slider('Cluster by region', 'cluster', 0, 3, 0.05, relayout);
    slider('Spread of regions', 'spread', 0.4, 2.5, 0.05, relayout);
    section('Motion');
    check('Signals', () => cfg.signals, (v) => {
      cfg.signals = v;
      if (!v) app.signals.clear();
    });
    slider('Signal amount', 'sigAmount', 0, 4, 0.05);
    slider('Signal speed', 'sigSpeed', 0.2, 3, 0.05);
    check('Spin when idle', () => cfg.spin, (v) => {
      cfg.spin = v;
    });
    slider('Spin speed', 'spinSpeed', 0, 4, 0.05);
    check('Follow live activity', () => cfg.follow, (v) => {
      cfg.follow = v;
    });
    check('Hub labels', () => cfg.labelsOn, (v) => {
      cfg.labelsOn = v;
    });
    section('Graphics');
    select('Quality', 'gfx', [1, 2, 3, 4, 5].map((n) => [n, `${n} · ${LEVELS[n].name}`]), (v) => {
      app.setLevel(Number(v));
      this.look();
    });
    check('Lower the detail when slow', () => cfg.gfxAuto, (v) => {
      cfg.gfxAuto = v;
      if (!v) {
        app.gov.reset();
        app.resize(app.w, app.h);
      }
    });
    check('Background tissue', () => cfg.tissue, (v) => {
      cfg.tissue = v;
    });
    check('Frame-rate meter', () => cfg.fps, (v) => {
      cfg.fps = v;
    });
    body.append(el('p', { cls: 'reduced', text: REDUCED_TEXT, attrs: { hidden: !app.gov.reduced } }));
    section('Panels');
    for (const [k, label] of [['legend', 'Legend'], ['feed', 'Activity feed'], ['stats', 'Stats']]) {
      check(label, () => cfg.show[k] !== false, (v) => {
        cfg.show = {...cfg.show, [k]: v };
      });
    }
    check('Snap panels to a grid', () => cfg.snap, (v) => {
      cfg.snap = v;
    });
  }

  look() {
    this.app.cfg.gfx = Number(this.app.cfg.gfx);
    this.applyLook();
    this.changed();
  }
}
