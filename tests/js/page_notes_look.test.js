import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LOOK_FIELDS, LOOK_DEFAULTS, lookValue, normLook, lookStyle, lookLabel } from '../../engine/page/src/tools/notes/look.js';
import { loadSettings } from '../../engine/page/src/settings.js';

test('every look field has a default that its own rule keeps', () => {
  assert.deepEqual(LOOK_FIELDS.map((f) => f.key).sort(), Object.keys(LOOK_DEFAULTS).sort());
  for (const f of LOOK_FIELDS) assert.equal(lookValue(f.key, LOOK_DEFAULTS[f.key]), LOOK_DEFAULTS[f.key], f.key);
});

test('a look value is clamped to its range, snapped to its step, or else the default', () => {
  const cases = [
    ['size', 12, 12], ['size', 11, 12], ['size', 25, 20], ['size', 14.3, 14.5], ['size', '16', 16],
    ['lh', 1.33, 1.35], ['lh', 2.2, 2.1], ['lh', 1.3, 1.3],
    ['alpha', 0.1, 0.35], ['alpha', 0.999, 1], ['alpha', 0.505, 0.51],
    ['blur', -4, 0], ['blur', 40.4, 40], ['blur', 12.6, 13],
    ['size', NaN, 14.5], ['size', Infinity, 14.5], ['size', '', 14.5], ['size', '1e400', 14.5], ['size', null, 14.5],
    ['size', '15px; background:url(x)', 14.5],
    ['tint', 'paper', 'paper'], ['tint', 'Paper', 'graphite'], ['tint', 'paper;}', 'graphite'],
    ['font', 'mono', 'mono'], ['font', 'comic', 'sys'],
    ['width', 'full', 'full'], ['width', 900, 'medium'],
    ['openIn', 'windows', 'windows'], ['openIn', 'popups', 'tabs'],
    ['props', false, false], ['props', 'false', true], ['backlinks', 0, true],
  ];
  for (const [key, v, want] of cases) assert.equal(lookValue(key, v), want, `${key} ${String(v)}`);
  assert.equal(lookValue('unknown', 1), undefined);
});

test('a window takes its style only from checked values, whatever the settings file held', () => {
  const cfg = loadSettings({ note: { size: 400, lh: 1.77, tint: 'neon', width: 'narrow', font: 'serif', alpha: '0.5' } });
  assert.deepEqual(lookStyle(cfg.note), {
    vars: { '--nw-alpha': '0.95', '--nw-blur': '24px', '--nw-size': '20px', '--nw-lh': '1.75', '--nw-width': '560px' },
    data: { tint: 'graphite', font: 'serif' },
  });
  assert.equal(lookStyle({ width: 'full' }).vars['--nw-width'], 'none');
  assert.deepEqual(normLook(null), normLook({}));
  assert.deepEqual(normLook({ __proto__: { size: 19 } }).size, 14.5);
});

test('the pop-up labels show what the window uses', () => {
  const cases = [['alpha', 0.35, '35%'], ['size', 14.5, '14.5px'], ['lh', 1.65, '1.65'], ['blur', 0, '0px'],
    ['tint', 'midnight', 'Midnight'], ['openIn', 'windows', 'New windows'], ['props', false, 'Off']];
  for (const [key, v, want] of cases) assert.equal(lookLabel(key, v), want, key);
});
