// How note windows look (the settings object `note`): the fields with their ranges, their
// checked values, the style they give a window, and the pop-up that changes them. The pop-up
// writes to the page's settings, so every note window (and the other open windows of the viewer,
// through the settings sync) takes the change at once.
import {el, clear} from '../../ui/dom.js';
import {defaultSettings} from '../../settings.js';

// The settings' own defaults, so the two never drift apart.
export const LOOK_DEFAULTS = Object.freeze({...defaultSettings().note});

// Every field of the look, in the pop-up's order.
export const LOOK_FIELDS = [
  {
    key: 'tint',
    label: 'Theme',
    kind: 'choice',
    options: [['graphite', 'Graphite'], ['midnight', 'Midnight'], ['paper', 'Paper']]
  },
  {key: 'font', label: 'Font', kind: 'choice', options: [['sys', 'System'], ['serif', 'Serif'], ['mono', 'Monospace']]},
  {key: 'size', label: 'Text size', kind: 'range', min: 12, max: 20, step: 0.5, unit: 'px'},
  {key: 'lh', label: 'Line spacing', kind: 'range', min: 1.3, max: 2.1, step: 0.05},
  {
    key: 'width',
    label: 'Reading width',
    kind: 'choice',
    options: [['narrow', 'Narrow'], ['medium', 'Medium'], ['full', 'Full']]
  },
  {key: 'alpha', label: 'Opacity', kind: 'range', min: 0.35, max: 1, step: 0.01, percent: true},
  {key: 'blur', label: 'Background blur', kind: 'range', min: 0, max: 40, step: 1, unit: 'px'},
  {key: 'props', label: 'Show properties', kind: 'flag'},
  {key: 'backlinks', label: 'Show linked notes', kind: 'flag'},
  {key: 'openIn', label: 'Open new notes in', kind: 'choice', options: [['tabs', 'Tabs'], ['windows', 'New windows']]},
];

const FIELD = new Map(LOOK_FIELDS.map((f) => [f.key, f]));
const WIDTH_PX = {
  narrow: '560px',
  medium: '720px',
  full: 'none'
};

// Decimal places of a step (0.05 -> 2), so snapped values print without float noise.
function places(step) {
  const s = String(step);
  return s.includes('.') ? s.length - s.indexOf('.') - 1 : 0;
}

// One field's value as it may be used: a number inside its range on its step, one of its
// choices, or a flag; anything else (a hand-edited file, an older page) is the default.
export function lookValue(key, v) {
  const f = FIELD.get(key);
  const d = LOOK_DEFAULTS[key];
  if (!f) return undefined;
  if (f.kind === 'flag') return typeof v === 'boolean' ? v : d;
  if (f.kind === 'choice') return f.options.some(([o]) => o === v) ? v : d;
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  if (!Number.isFinite(n)) return d;
  const clamped = Math.min(f.max, Math.max(f.min, n));
  const snapped = f.min + Math.round((clamped - f.min) / f.step) * f.step;
  return Number(Math.min(f.max, snapped).toFixed(places(f.step)));
}

// The whole look from a settings object: every field checked.
export function normLook(note) {
  const src = note && typeof note === 'object' ? note : {};
  const out = {};
  for (const f of LOOK_FIELDS) out[f.key] = lookValue(f.key, Object.hasOwn(src, f.key) ? src[f.key] : undefined);
  return out;
}

// What a window takes from the look: CSS variables and the data attributes its styles key on.
export function lookStyle(note) {
  const L = normLook(note);
  return {
    vars: {
      '--nw-alpha': String(L.alpha),
      '--nw-blur': `${L.blur}px`,
      '--nw-size': `${L.size}px`,
      '--nw-lh': String(L.lh),
      '--nw-width': WIDTH_PX[L.width],
    },
    data: { tint: L.tint, font: L.font },
  };
}

// A field's value as the pop-up shows it.
export function lookLabel(key, v) {
  const f = FIELD.get(key);
  if (!f) return '';
  if (f.kind === 'range') return f.percent ? `${Math.round(v * 100)}%` : `${v}${f.unit || ''}`;
  if (f.kind === 'choice') return (f.options.find(([o]) => o === v) || ['', ''])[1];
  return v ? 'On' : 'Off';
}

// The pop-up: one row per field. `cfg()` gives the settings object, `changed(key)` is called
// after a field was set (the caller saves and redraws).
export class LookPopup {
  constructor({ cfg, changed }) {
    this.cfg = cfg;
    this.changed = changed;
    this.root = el('div', { cls: 'nw-look', attrs: { role: 'dialog', 'aria-label': 'Note look', hidden: true } });
    this.root.addEventListener('pointerdown', (e) => e.stopPropagation());
    this.root.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.stopPropagation();
        this.close();
      }
    });
    this.outside = (e) => {
      if (!this.root.contains(e.target) && !e.target.closest?.('.nw-look-btn')) this.close();
    };
  }

  get open() {
    return !this.root.hidden;
  }

  note() {
    const c = this.cfg();
    if (!c.note || typeof c.note !== 'object') c.note = {...LOOK_DEFAULTS };
    return c.note;
  }

  set(key, v) {
    this.note()[key] = lookValue(key, v);
    this.changed(key);
  }

  // Shows the pop-up inside `host` (a window's element), under its bar.
  show(host) {
    if (this.open && this.root.parentNode === host) return this.close();
    host.append(this.root);
    this.render();
    this.root.hidden = false;
    document.addEventListener('pointerdown', this.outside, true);
    this.root.querySelector('select, input, button')?.focus();
  }

  close() {
    this.root.hidden = true;
    document.removeEventListener('pointerdown', this.outside, true);
  }

  // Drawn again from the settings (after another window changed them).
  render() {
    const L = normLook(this.note());
    const body = clear(this.root);
    body.append(el('div', { cls: 'nw-look-title', text: 'Note look' }));
    for (const f of LOOK_FIELDS) {
      const id = `nw-look-${f.key}`;
      let input;
      let shown = null;
      if (f.kind === 'choice') {
        input =
            el('select', { attrs: { id, 'data-key': f.key }, on: { change: () => this.set(f.key, input.value) } },
               f.options.map(([v, t]) => el('option', { text: t, attrs: { value: v, selected: L[f.key] === v } })));
      } else if (f.kind === 'flag') {
        input = el('input', {
          attrs: { id, type: 'checkbox', 'data-key': f.key, checked: L[f.key] },
          on: { change: () => this.set(f.key, input.checked) },
        });
      } else {
        shown = el('span', { cls: 'nw-look-val', text: lookLabel(f.key, L[f.key]) });
        input = el('input', {
          attrs: { id, type: 'range', min: f.min, max: f.max, step: f.step, value: L[f.key], 'data-key': f.key },
          on: {
            input: () => {
              this.set(f.key, input.value);
              shown.textContent = lookLabel(f.key, this.note()[f.key]);
            },
          },
        });
      }
      body.append(el(
          'div', { cls: `nw-look-row ${f.kind}` }, [el('label', { text: f.label, attrs: { for: id } }), input, shown]));
    }
    body.append(el('button', {
      cls: 'btn ghost nw-look-reset',
      text: 'Back to the default look',
      on: {
        click: () => {
          Object.assign(this.note(), LOOK_DEFAULTS);
          this.changed(null);
          this.render();
          this.root.querySelector('.nw-look-reset')?.focus();
        },
      },
    }));
  }
}
