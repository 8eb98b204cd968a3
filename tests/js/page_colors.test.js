import { test } from 'node:test';
import assert from 'node:assert/strict';
import { luminance, isLightBackground, ink, parseHex, rgbToHsl, regionColor, colorBucket, modeScale, THEMES, COLOR_MODES, shift } from '../../engine/page/src/colors.js';
import { level, LEVELS, FrameGovernor } from '../../engine/page/src/gfx.js';

test('luminance and light mode', () => {
  const cases = [
    ['#000000', 0, false], ['#ffffff', 1, true], ['#05070e', 0.0278, false], ['#f4f1ea', 0.946, true],
    ['#808080', 0.502, true], ['#7f7f7f', 0.498, false], ['#00ff00', 0.7152, true], ['#ff0000', 0.2126, false],
    ['#fff', 1, true], ['not a colour', 0, false],
  ];
  for (const [bg, lum, light] of cases) {
    assert.ok(Math.abs(luminance(bg) - lum) < 0.001, `${bg}: ${luminance(bg)}`);
    assert.equal(isLightBackground(bg), light, bg);
  }
});

test('ink keeps the hue, darkens light colours to 34 % and leaves dark ones', () => {
  for (const c of ['#7fe7ff', '#ffd166', '#ff7ab6', '#c9cfe0']) {
    const [h0, s0] = rgbToHsl(parseHex(c));
    const [h1, s1, l1] = rgbToHsl(parseHex(ink(c)));
    assert.ok(Math.abs(h1 - h0) < 2, `${c} hue ${h0} -> ${h1}`);
    assert.ok(Math.abs(l1 - 0.34) < 0.01, `${c} lightness ${l1}`);
    assert.ok(Math.abs(s1 - Math.min(1, s0 * 1.1)) < 0.02, `${c} saturation`);
  }
  const dark = '#1a3355';
  const [, , l0] = rgbToHsl(parseHex(dark));
  assert.ok(Math.abs(rgbToHsl(parseHex(ink(dark)))[2] - l0) < 0.01);
});

test('a region colour comes from the user, then the theme, then the document', () => {
  const group = { name: 'Biology', color: '#123456' };
  assert.equal(regionColor(group, 0, { palette: 'bio', colors: {} }), '#123456');
  assert.equal(regionColor(group, 13, { palette: 'neon', colors: {} }), THEMES.neon.colors[1]);
  assert.equal(regionColor(group, 0, { palette: 'neon', colors: { Biology: '#abcdef' } }), '#abcdef');
  assert.equal(regionColor(group, 0, { palette: 'neon', colors: { Biology: 'javascript:1' } }), THEMES.neon.colors[0]);
  assert.equal(Object.keys(THEMES).length, 15);
  for (const t of Object.values(THEMES)) if (t.colors) assert.equal(t.colors.length, 12);
  assert.equal(shift('#ff0000', 120, 1), '#00ff00');
});

test('colour-by buckets', () => {
  const now = 10_000_000;
  const day = 86400;
  const cases = [
    ['recent', { m: now - 100, now }, 0], ['recent', { m: now - 2 * day, now }, 1], ['recent', { m: now - 6 * day, now }, 2],
    ['recent', { m: now - 29 * day, now }, 3], ['recent', { m: now - 89 * day, now }, 4], ['recent', { m: now - 91 * day, now }, 5],
    ['links', { links: 0 }, 0], ['links', { links: 1 }, 0], ['links', { links: 3 }, 1], ['links', { links: 4 }, 2],
    ['links', { links: 15 }, 3], ['links', { links: 31 }, 4], ['links', { links: 32 }, 5],
    ['type', { layer: 6 }, 6],
    ['due', {}, 6], ['due', { due: { days: -1 } }, 0], ['due', { due: { days: 0.5 } }, 1], ['due', { due: { days: 3 } }, 2],
    ['due', { due: { days: 6 } }, 3], ['due', { due: { days: 30 } }, 4], ['due', { due: { days: -5, done: true } }, 5],
    ['mastery', {}, 4], ['mastery', { score: 0.95 }, 0], ['mastery', { score: 0.7 }, 1], ['mastery', { score: 0.5 }, 2], ['mastery', { score: 0.2 }, 3],
    ['cluster', {}, 7], ['cluster', { topic: 2 }, 2], ['cluster', { topic: 9 }, 7],
  ];
  for (const [mode, arg, want] of cases) assert.equal(colorBucket(mode, arg), want, `${mode} ${JSON.stringify(arg)}`);
  for (const [k, m] of Object.entries(COLOR_MODES)) {
    if (!m.dark) continue;
    assert.equal(m.dark.length, m.light.length, k);
    if (m.labels) assert.equal(m.labels.length, m.dark.length, k);
  }
  assert.deepEqual(modeScale('links', { scale: { links: ['#000000', '#111111', '#222222', '#333333', '#444444', '#555555'] } }, false)[5], '#555555');
  assert.equal(modeScale('links', { scale: { links: ['#000'] } }, true), COLOR_MODES.links.light, 'a broken own scale falls back');
});

test('graphics levels and the frame cap', () => {
  assert.deepEqual(LEVELS.slice(1).map((l) => l.cap), [30, 60, 60, 0, 0]);
  assert.equal(level(-2).name, 'Battery saver');
  assert.equal(level(1.2).name, 'Battery saver');
  assert.equal(level(9).name, 'Ultra');
  assert.equal(level('x').name, 'High');
  assert.equal(LEVELS[5].ratio(1), 1.5);
  assert.equal(LEVELS[5].ratio(3), 3);
  assert.equal(LEVELS[1].ratio(2), 0.75);
  const gov = new FrameGovernor();
  // 60 animation frames a second through a 30 cap draw about every other one.
  let drawn = 0;
  for (let t = 0; t < 1000; t += 1000 / 60) if (gov.admit(t, 30)) drawn++;
  assert.ok(drawn >= 29 && drawn <= 31, `${drawn} frames`);
  const free = new FrameGovernor();
  let all = 0;
  for (let k = 0; k < 60; k++) if (free.admit((k * 1000) / 60, 0)) all++;
  assert.equal(all, 60);
});

test('automatic detail steps down after 46 slow frames and back up after 901 fast ones', () => {
  const lv = LEVELS[4];
  const gov = new FrameGovernor();
  for (let k = 0; k < 60; k++) assert.equal(gov.record(500, lv, true), false, 'the first 60 frames never count');
  let changed = 0;
  for (let k = 0; k < 45; k++) changed += gov.record(40, lv, true) ? 1 : 0;
  assert.equal(changed, 0);
  assert.equal(gov.record(40, lv, true), true);
  assert.equal(gov.detail(lv), 1);
  assert.ok(gov.reduced);
  // A fast frame takes one slow count back.
  for (let k = 0; k < 40; k++) gov.record(40, lv, true);
  for (let k = 0; k < 10; k++) gov.record(5, lv, true);
  for (let k = 0; k < 15; k++) gov.record(40, lv, true);
  assert.equal(gov.detail(lv), 1, '40 - 10 + 15 slow frames is not yet 46');
  for (let k = 0; k < 901; k++) gov.record(5, lv, true);
  assert.equal(gov.detail(lv), 2);
  // At the lowest detail the pixel ratio goes down, then nothing more.
  const low = new FrameGovernor();
  low.frames = 60;
  for (let k = 0; k < 46 * 4; k++) low.record(100, lv, true);
  assert.equal(low.detail(lv), 0);
  assert.equal(low.lowRatio, true);
  const off = new FrameGovernor();
  for (let k = 0; k < 500; k++) off.record(100, lv, false);
  assert.equal(off.reduced, false, 'nothing changes with automatic detail off');
});
