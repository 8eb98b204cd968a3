import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fillBackground, addPixels, addImage, addRect, addListed, addOrb, BaseLayer, BIG_GLOW, BIG_GLOW_SIMD, ORB_FIELDS } from '../../engine/page/src/render/base_layer.js';
import { glowPixels, glowRamp, RAMP_STEPS } from '../../engine/page/src/render/glows.js';
import { SpriteFactory, STAMP_BUDGET_MS, SPARE_PER_FRAME } from '../../engine/page/src/render/sprites.js';
import { ImageCache, MAX_CLOSEUPS } from '../../engine/page/src/render/sprite_cache.js';
import { alphaBounds, ROTATIONS, sharpFor, outlinePoints, stampBox, STAMP_MARGIN, SPRITE, BODY } from '../../engine/page/src/render/cell.js';
import { sizeStep, stepSize, SIZE_STEPS } from '../../engine/page/src/render/glows.js';
import { keptStep, keptTurn, sortFarToNear, Renderer, budgetSprites } from '../../engine/page/src/render/renderer.js';
import { subCurve, cubicAt, bezierPoint, curveInto, hairline } from '../../engine/page/src/render/curves.js';
import { LinkPainter, BAND_ALPHA, placedWithin } from '../../engine/page/src/render/links.js';
import { seededRandom } from '../../engine/page/src/hash.js';
import { rgba } from '../../engine/page/src/colors.js';
import { GlowAdder } from '../../engine/page/src/render/glow_adder.js';
import { App } from '../../engine/page/src/app.js';
import { loadSettings } from '../../engine/page/src/settings.js';

// The page's ImageData, from a size or over given pixels.
globalThis.ImageData ??= class {
  constructor(a, b, c) {
    [this.data, this.width, this.height] = typeof a === 'number' ? [new Uint8ClampedArray(a * b * 4), a, b] : [a, b, c];
  }
};
// Base layers adding their glows with the SIMD adder (as in the page) and in script (where
// WebAssembly is missing).
const ADDERS = [['SIMD', undefined], ['script', null]];

// One packed pixel (red lowest, as the base layer lays them out) and its channels.
const pack = (r, g, b, a = 255) => (r | (g << 8) | (b << 16) | (a << 24)) >>> 0;
const channels = (p) => [p & 255, (p >>> 8) & 255, (p >>> 16) & 255, p >>> 24];
// The largest difference of any channel between two lists of packed pixels.
const widest = (a, b) => {
  let most = 0;
  for (let i = 0; i < a.length; i++) {
    for (let c = 0; c < 32; c += 8) most = Math.max(most, Math.abs(((a[i] >>> c) & 255) - ((b[i] >>> c) & 255)));
  }
  return most;
};

test('alphaBounds finds the smallest box above the floor', () => {
  const img = (w, h, dots) => {
    const d = new Uint8ClampedArray(w * h * 4);
    for (const [x, y, a] of dots) d[(y * w + x) * 4 + 3] = a;
    return d;
  };
  const cases = [
    ['nothing', 4, 3, [], 1, null],
    ['one pixel', 4, 3, [[2, 1, 200]], 1, { x: 2, y: 1, w: 1, h: 1 }],
    ['corners', 5, 4, [[0, 3, 9], [4, 0, 9]], 1, { x: 0, y: 0, w: 5, h: 4 }],
    ['faint pixels at the floor are left out', 6, 6, [[0, 0, 1], [5, 5, 1], [2, 3, 50], [3, 2, 2]], 1, { x: 2, y: 2, w: 2, h: 2 }],
    ['a higher floor', 6, 6, [[1, 1, 40], [4, 4, 90]], 50, { x: 4, y: 4, w: 1, h: 1 }],
  ];
  for (const [name, w, h, dots, floor, want] of cases) assert.deepEqual(alphaBounds(img(w, h, dots), w, h, floor), want, name);
});

// Stamps are trimmed to a box worked out from the cell's outline instead of read back: the box
// must hold every pixel of the cell however it is turned and scaled, and no more than the
// smoothing margin besides.
test('stampBox holds every pixel of the cell at any turn and size, and little more', () => {
  const w = 20;
  const mask = (dots) => {
    const d = new Uint8ClampedArray(w * w * 4);
    for (const [x, y] of dots) d[(y * w + x) * 4 + 3] = 1;
    return d;
  };
  // The box of every set pixel's corners turned and scaled, pixel by pixel.
  const reference = (dots, size, r, glowK) => {
    const a = (r / ROTATIONS) * Math.PI * 2, k = size / SPRITE, c = size / 2, unit = SPRITE / w;
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (const [px, py] of dots) {
      for (const [cx, cy] of [[px, py], [px + 1, py], [px, py + 1], [px + 1, py + 1]]) {
        const u = (cx - w / 2) * unit, v = (cy - w / 2) * unit;
        const x = c + (u * Math.cos(a) - v * Math.sin(a)) * k, y = c + (u * Math.sin(a) + v * Math.cos(a)) * k;
        x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
      }
    }
    if (glowK > 0) {
      const g = (7 * BODY * size) / SPRITE / 2;
      x0 = Math.min(x0, c - g); x1 = Math.max(x1, c + g); y0 = Math.min(y0, c - g); y1 = Math.max(y1, c + g);
    }
    return { x0, y0, x1, y1 };
  };
  // A long thin cell off centre with a gap in a row (the hull spans it), a single pixel in a
  // corner, a ring.
  const shapes = [
    ['trunk with a gap', [[10, 1], [10, 2], [10, 3], [9, 4], [10, 4], [14, 4], [10, 15], [11, 18]]],
    ['corner pixel', [[0, 0]]],
    ['ring', Array.from({ length: 24 }, (_, k) => [Math.round(10 + 8 * Math.cos(k / 3.8)), Math.round(10 + 8 * Math.sin(k / 3.8))])],
  ];
  for (const [name, dots] of shapes) {
    const pts = outlinePoints(mask(dots), w, w);
    for (const size of [9, 40, 113, 176]) {
      for (const r of [0, 1, 4, 7, 8, 13]) {
        for (const glowK of [0, 1]) {
          const box = stampBox(pts, size, r, glowK);
          const want = reference(dots, size, r, glowK);
          const what = `${name}, size ${size}, turn ${r}, glow ${glowK}`;
          // Turned out of the stamp's square altogether, nothing of it shows there.
          const out = (m) => want.x0 >= size + m || want.y0 >= size + m || want.x1 <= -m || want.y1 <= -m;
          if (out(STAMP_MARGIN + 1)) assert.equal(box, null, what);
          if (out(0)) continue;
          assert.ok(box, what);
          // Holds it all (within the square), and reaches at most the margin and a pixel's
          // rounding past it.
          assert.ok(box.x <= Math.max(0, Math.floor(want.x0)) && box.y <= Math.max(0, Math.floor(want.y0)), `${what}: top left ${JSON.stringify(box)}`);
          assert.ok(box.x + box.w >= Math.min(size, Math.ceil(want.x1)) && box.y + box.h >= Math.min(size, Math.ceil(want.y1)), `${what}: bottom right ${JSON.stringify(box)}`);
          assert.ok(box.x >= want.x0 - STAMP_MARGIN - 1 && box.x + box.w <= want.x1 + STAMP_MARGIN + 1, `${what}: too wide ${JSON.stringify(box)}`);
          assert.ok(box.y >= want.y0 - STAMP_MARGIN - 1 && box.y + box.h <= want.y1 + STAMP_MARGIN + 1, `${what}: too tall ${JSON.stringify(box)}`);
          assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.w <= size && box.y + box.h <= size, `${what}: outside the square`);
        }
      }
    }
  }
  assert.equal(stampBox(outlinePoints(mask([]), w, w), 40, 3, 0), null, 'nothing shows: no box');
  assert.deepEqual(stampBox(new Float32Array(0), 40, 3, 1), stampBox(new Float32Array(0), 40, 0, 1), 'the glow alone is round: the same box at any turn');
});

test('size steps are an eighth of a doubling and round-trip within half a step', () => {
  let last = 0;
  for (let px = 1; px <= 400; px += 0.5) {
    const step = sizeStep(px);
    assert.ok(step >= last, `steps never go down (${px})`);
    last = step;
    // Whole pixels: rounding adds up to half a pixel on top of half a step.
    const back = stepSize(step);
    assert.ok(Math.abs(back - px) <= px * (2 ** (0.5 / SIZE_STEPS) - 1) + 0.5 + 1e-9, `${px} -> ${step} -> ${back}`);
  }
  assert.equal(stepSize(sizeStep(0)), 1, 'nothing is drawn smaller than a pixel');
  assert.equal(stepSize(2 * SIZE_STEPS), 4);
});

test('a note keeps its size step and turn until it has drifted well past the halfway mark', () => {
  const steps = [
    [-1, 3.4, 3], [-1, 3.6, 4], [-1, -2, 0],
    [3, 3.6, 3], [3, 2.3, 3], [3, 3.74, 3], [3, 3.8, 4], [3, 2.2, 2], [3, 9.2, 9],
  ];
  for (const [kept, want, got] of steps) assert.equal(keptStep(kept, want), got, `step kept ${kept}, want ${want}`);
  const turns = [
    [-1, 15.6, 0], [-1, -0.4, 0], [-1, 33.2, 1],
    [0, 15.5, 0], [0, -0.6, 0], [15, 0.3, 0], [15, 15.6, 15], [0, 15.2, 15], [4, 4.7, 4], [4, 3.2, 3], [4, 12, 12],
  ];
  for (const [kept, want, got] of turns) assert.equal(keptTurn(kept, want, 16), got, `turn kept ${kept}, want ${want}`);
});

test('the background is the body gradient: bg2 at the centre, bg from three quarters of the way out', () => {
  const w = 41, h = 21;
  const out = new Uint8ClampedArray(w * h * 4);
  fillBackground(out, w, h, 1, '#000010', '#204060');
  const at = (x, y) => Array.from(out.subarray((y * w + x) * 4, (y * w + x) * 4 + 4));
  const centre = at(20, 10);
  assert.ok(Math.abs(centre[0] - 0x20) <= 2 && Math.abs(centre[1] - 0x40) <= 2 && Math.abs(centre[2] - 0x60) <= 2, `centre ${centre}`);
  for (const [x, y] of [[0, 0], [40, 0], [0, 20], [40, 20]]) assert.deepEqual(at(x, y), [0, 0, 0x10, 255], `corner ${x},${y}`);
  // Mirror images across both axes, opaque everywhere, and brighter toward the middle.
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      assert.deepEqual(at(x, y), at(w - 1 - x, y));
      assert.deepEqual(at(x, y), at(x, h - 1 - y));
      assert.equal(at(x, y)[3], 255);
    }
  }
  for (let x = 1; x <= 20; x++) assert.ok(at(x, 10)[2] >= at(x - 1, 10)[2], `column ${x}`);
  // A canvas twice as dense draws the same picture in more pixels.
  const dense = new Uint8ClampedArray(w * h * 16);
  fillBackground(dense, w * 2, h * 2, 2, '#000010', '#204060');
  assert.ok(Math.abs(dense[(21 * w * 2 + 41) * 4 + 2] - centre[2]) <= 2);
  assert.deepEqual(Array.from(dense.subarray(0, 4)), [0, 0, 0x10, 255]);
});

test('added pixels are premultiplied and stop at white', () => {
  const base = new Uint8ClampedArray([10, 20, 30, 255, 250, 250, 250, 255]);
  addPixels(base, new Uint8ClampedArray([255, 100, 0, 128, 255, 255, 255, 255]));
  assert.deepEqual(Array.from(base), [138, 70, 30, 255, 255, 255, 255, 255]);
});

test('a glow is hot at the centre, fades through its colour and is gone at the rim', () => {
  assert.deepEqual(channels(glowPixels('#ff4000', 1)[0]), [255, 184, 120, 0], 'one pixel is all centre');
  for (const s of [7, 15, 47, 48]) {
    const px = glowPixels('#ff4000', s);
    const at = (x, y) => channels(px[y * s + x]);
    const c = Math.floor(s / 2);
    if (s % 2) {
      // At the centre: the colour lifted by 120 toward white, opaque.
      assert.deepEqual(at(c, c), [255, 184, 120, 0], `${s}: centre`);
    }
    assert.deepEqual(at(0, 0), [0, 0, 0, 0], `${s}: corners are empty`);
    for (let x = c + 1; x < s; x++) {
      const [r0, g0] = at(x - 1, c), [r1, g1] = at(x, c);
      assert.ok(r1 <= r0 && g1 <= g0, `${s}: fades outward at ${x}`);
    }
    // Premultiplied: no channel above what the alpha allows, nothing in the alpha byte.
    for (const p of px) assert.ok(channels(p)[3] === 0 && channels(p)[2] <= channels(p)[0]);
  }
  assert.deepEqual(Array.from(glowPixels('not a colour', 4)), Array.from(glowPixels('#ffffff', 4)), 'unknown colours glow white');
});

// What adding an image should do, channel by channel.
function addReference(out, w, h, px, s, x0, y0, alpha) {
  const k = Math.round(Math.min(1, alpha) * 256);
  for (let y = 0; y < s; y++) {
    for (let x = 0; x < s; x++) {
      const X = x0 + x, Y = y0 + y;
      if (X < 0 || Y < 0 || X >= w || Y >= h || k <= 0) continue;
      const c = channels(out[Y * w + X]), p = channels(px[y * s + x]);
      out[Y * w + X] = pack(...[0, 1, 2].map((q) => Math.min(255, c[q] + ((p[q] * k) >> 8))), c[3]);
    }
  }
}

test('adding an image clips to the buffer, scales by alpha and saturates each channel on its own', () => {
  const rand = seededRandom(5);
  const w = 13, h = 9;
  const cases = [[3, 2, 5, 1], [-2, -3, 6, 0.7], [10, 6, 7, 0.5], [-8, 0, 6, 1], [0, 9, 4, 1], [4, 4, 3, 0], [1, 1, 5, 2], [2, 3, 9, 0.25]];
  for (const [x0, y0, s, alpha] of cases) {
    // Bright backgrounds and bright images, so sums overflow in some channels and not others.
    const out = Uint32Array.from({ length: w * h }, () => pack(rand() * 256 | 0, rand() * 256 | 0, rand() * 256 | 0));
    const px = Uint32Array.from({ length: s * s }, (_, j) => (j % 5 === 0 ? 0 : pack(rand() * 256 | 0, rand() * 256 | 0, rand() * 256 | 0, 0)));
    const want = out.slice();
    addReference(want, w, h, px, s, x0, y0, alpha);
    addImage(out, w, h, px, s, x0, y0, alpha);
    assert.deepEqual(Array.from(out).map(channels), Array.from(want).map(channels), `image ${s} at ${x0},${y0} alpha ${alpha}`);
  }
  // Red running over doesn't carry into green, nor blue past the alpha byte.
  const one = Uint32Array.of(pack(250, 0, 250));
  addImage(one, 1, 1, Uint32Array.of(pack(255, 0, 255, 0)), 1, 0, 0, 1);
  assert.deepEqual(channels(one[0]), [255, 0, 255, 255]);
});

test('listed pixels are added with saturation, like an image at full strength', () => {
  const rand = seededRandom(11);
  const fw = 9, fh = 8;
  const out = Uint32Array.from({ length: fw * fh }, () => pack(rand() * 256 | 0, rand() * 256 | 0, rand() * 256 | 0));
  const want = out.slice();
  const px = Uint32Array.from({ length: fw * fh }, () => pack(rand() * 256 | 0, rand() * 256 | 0, rand() * 256 | 0, rand() * 256 | 0));
  const at = Int32Array.of(0, 5, 17, 40, 71, 33);
  // Only the first `count` listed are added.
  for (const o of at.subarray(0, 5)) addReference(want, fw, fh, px.subarray(o, o + 1), 1, o % fw, Math.floor(o / fw), 1);
  addListed(out, px, at, 5);
  assert.deepEqual(Array.from(out).map(channels), Array.from(want).map(channels));

  // Adding a box is adding it as an image at full strength, clipped to the frame.
  for (const [x0, y0, pw, ph] of [[0, 0, 9, 9], [3, 2, 4, 6], [-2, 5, 6, 7], [6, -3, 5, 4], [9, 0, 3, 3]]) {
    const out = Uint32Array.from({ length: fw * fh }, () => pack(rand() * 256 | 0, rand() * 256 | 0, rand() * 256 | 0));
    const px = Uint32Array.from({ length: pw * ph }, (_, j) => (j % 3 === 0 ? 0 : pack(rand() * 256 | 0, rand() * 256 | 0, rand() * 256 | 0, rand() * 256 | 0)));
    const want = out.slice();
    // The reference adds squares: a rectangle is its rows, each a 1-high square strip.
    for (let y = 0; y < ph; y++) for (let x = 0; x < pw; x++) addReference(want, fw, fh, px.subarray(y * pw + x, y * pw + x + 1), 1, x0 + x, y0 + y, 1);
    addRect(out, fw, fh, px, pw, ph, x0, y0);
    assert.deepEqual(Array.from(out).map(channels), Array.from(want).map(channels), `box ${pw}x${ph} at ${x0},${y0}`);
  }
});

// A context that records what is drawn on it.
function recorder() {
  const calls = [];
  const ctx = new Proxy({ calls }, {
    get: (t, k) => (k in t ? t[k] : (...args) => calls.push([k, ...args])),
    set: (t, k, v) => { calls.push([`${String(k)}=`, v]); return true; },
  });
  return ctx;
}

test('a neuron turns its apical side along the axis of its shown neighbours, toward their mean', () => {
  // Note 0 in the middle; its neighbours placed on screen per case. [neighbour offsets, the
  // turn its sprite settles at (up is -y, so a pull to the right is a quarter turn)]
  const cases = [
    [[[50, 0], [80, 4], [80, -4]], Math.PI / 2, 'all to the right'],
    [[[-50, 0], [-70, 3], [-70, -3]], -Math.PI / 2, 'all to the left'],
    [[[0, 60], [2, 40], [-2, 40]], Math.PI, 'all below'],
    [[[40, 40], [60, 60], [-10, -10]], (3 * Math.PI) / 4, 'mostly down-right, one against'],
  ];
  for (const [offsets, want, name] of cases) {
    const n = offsets.length + 2;
    const doc = {
      vault: 'V', nodes: Array.from({ length: n }, (_, k) => ({ n: `N${k}`, g: k === n - 1 ? 1 : 0, l: 0, p: `N${k}`, m: 0, c: 0 })),
      links: [...offsets.map((_, k) => [0, k + 1]), [0, n - 1]],
      groups: [{ name: 'A', color: '#5ee0ff' }, { name: 'B', color: '#ff8800' }], layers: [],
    };
    const app = new App({ doc, mode: { live: false, demo: false, static: true, phone: false }, cfg: loadSettings({ v: 9 }), canvas: null });
    const g = app.graph;
    // The last neighbour is in a hidden region, far up: it must not pull.
    app.hiddenGroups.add(1);
    g.sx[0] = 300;
    g.sy[0] = 200;
    offsets.forEach(([dx, dy], k) => {
      g.sx[k + 1] = 300 + dx;
      g.sy[k + 1] = 200 + dy;
    });
    g.sx[n - 1] = 300;
    g.sy[n - 1] = -400;
    for (let i = 0; i < n; i++) g.ss[i] = 1;
    g.dir[0] = 0.3;
    for (let k = 0; k < 200; k++) app.updateDirections();
    const off = Math.atan2(Math.sin(g.dir[0] - want), Math.cos(g.dir[0] - want));
    assert.ok(Math.abs(off) < 1e-3, `${name}: settled at ${g.dir[0]}, wanted ${want}`);
    // Behind the camera a note keeps its turn.
    g.ss[0] = 0;
    const kept = g.dir[0];
    offsets.forEach((_, k) => { g.sy[k + 1] += 100; });
    app.updateDirections();
    assert.equal(g.dir[0], kept, name);
  }
});

test('notes are drawn farthest first, ties in note order, leaving out hidden ones and those behind the camera', () => {
  const rand = seededRandom(8);
  const n = 3000;
  // Depths with many ties (rounded), a few behind the camera (scale 0) and some hidden.
  const g = { n, sz: new Float32Array(n), ss: new Float32Array(n) };
  for (let i = 0; i < n; i++) {
    g.sz[i] = 8 + Math.round(rand() * 400) / 4;
    g.ss[i] = rand() < 0.05 ? 0 : 500 / g.sz[i];
  }
  const visible = (i) => i % 7 !== 3;
  const order = new Int32Array(n);
  const count = sortFarToNear(g, visible, order, new Float64Array(n));
  const want = [];
  for (let i = 0; i < n; i++) if (g.ss[i] > 0 && visible(i)) want.push(i);
  want.sort((a, b) => g.sz[b] - g.sz[a] || a - b);
  assert.equal(count, want.length);
  assert.deepEqual(Array.from(order.subarray(0, count)), want);
  assert.equal(sortFarToNear({ n: 0, sz: g.sz, ss: g.ss }, visible, order, new Float64Array(1)), 0);
});

test('the SIMD adder adds exactly as script does: any width, clipped on every side, any strength, saturating', () => {
  const adder = GlowAdder.create(4096);
  assert.ok(adder, 'WebAssembly SIMD is there in Node');
  const rand = seededRandom(21);
  const w = 23, h = 17;
  const out = adder.frame(w, h);
  const want = new Uint32Array(w * h);
  const reset = () => {
    for (let i = 0; i < w * h; i++) want[i] = out[i] = (0xff000000 | Math.floor(rand() * 0x1000000)) >>> 0;
  };
  // [glow width, height, x0, y0, alpha, what it covers]
  const cases = [
    [1, 1, 5, 5, 1, 'one pixel: only the tail of a row'],
    [3, 2, 0, 0, 0.5, 'three: no whole group of four'],
    [4, 4, 2, 3, 1, 'one whole group a row'],
    [5, 3, 19, 2, 0.7, 'a group and a tail, clipped on the right'],
    [17, 9, -6, -4, 0.9, 'clipped on the left and top'],
    [9, 9, 10, 12, 1.6, 'stronger than 1 counts as 1; clipped at the bottom'],
    [8, 8, 3, 3, 0, 'no strength: nothing'],
    [8, 8, 3, 3, 0.001, 'a strength that rounds to nothing'],
    [6, 6, 30, 2, 1, 'wholly outside'],
    [40, 30, -8, -6, 1, 'wider than the frame on both sides'],
  ];
  for (const [pw, ph, x0, y0, alpha, name] of cases) {
    reset();
    const px = Uint32Array.from({ length: pw * ph }, () => (rand() < 0.15 ? 0 : Math.floor(rand() * 0x1000000)));
    adder.forget();
    const kept = adder.keep(px);
    addRect(want, w, h, px, pw, ph, x0, y0, alpha);
    adder.addRect(out, w, h, kept, pw, ph, x0, y0, alpha);
    assert.deepEqual(Array.from(out), Array.from(want), name);
  }
  // Bright on bright: every channel stops at 255 on its own, alpha stays.
  out.fill(0xfff0f0f0);
  adder.forget();
  adder.addRect(out, w, h, adder.keep(Uint32Array.of(0x00102030)), 1, 1, 0, 0, 1);
  assert.equal(out[0], 0xffffffff >>> 0);
  assert.equal(out[1], 0xfff0f0f0 >>> 0);
  // A glow too big for the room left is not kept.
  adder.forget();
  assert.ok(adder.keep(new Uint32Array(2000)));
  assert.equal(adder.keep(new Uint32Array(20000)), null);
});

test('the SIMD adder adds a big glow from its ramp within a level of its exact pixels, clipped, at any strength', () => {
  const adder = GlowAdder.create(4096);
  const rand = seededRandom(5);
  const w = 97, h = 61;
  const out = adder.frame(w, h);
  const want = new Uint32Array(w * h);
  // [size, x0, y0, alpha, colour, what it covers]; the glow's centre is (x0 + s/2, y0 + s/2).
  const cases = [
    [130, -20, -30, 1, '#ff8000', 'even size, clipped left and top'],
    [131, 10, -100, 0.6, '#40a0ff', 'odd size, clipped at the top, rows beyond the circle\'s ends'],
    [257, -200, -120, 1, '#ffffff', 'centre off the frame, one corner of it inside'],
    [150, 40, 10, 2, '#00ff00', 'stronger than 1 counts as 1; clipped right and bottom'],
    [201, -50, -70, 0.25, '#123456', 'the frame wholly inside the glow'],
    [140, 100, 0, 1, '#ff0000', 'wholly to the right'],
    [140, -140, 0, 1, '#ff0000', 'ending exactly at the left edge'],
    [140, 0, 0, 0.001, '#ff0000', 'a strength that rounds to nothing'],
  ];
  for (const [s, x0, y0, alpha, color, name] of cases) {
    for (let i = 0; i < w * h; i++) want[i] = out[i] = (0xff000000 | Math.floor(rand() * 0x404040)) >>> 0;
    const before = out.slice();
    addRect(want, w, h, glowPixels(color, s), s, s, x0, y0, alpha);
    adder.forget();
    const ramp = adder.keep(glowRamp(color));
    assert.equal(ramp.length, RAMP_STEPS + 1);
    // Bright words right after the ramp: a pixel past the rim must read its last, empty step.
    adder.keep(new Uint32Array(256).fill(0x00ffffff));
    adder.addRadial(out, w, h, ramp, x0 + s / 2, y0 + s / 2, s / 2, alpha);
    assert.ok(widest(out, want) <= 1, `${name}: off by ${widest(out, want)}`);
    // The glow lights what its pixels light and nothing else.
    for (let i = 0; i < w * h; i++) {
      if (want[i] === before[i]) assert.ok(widest([out[i]], [before[i]]) <= 1, `${name}: pixel ${i} outside the glow`);
    }
    if (name.startsWith('wholly') || name.startsWith('ending') || name.startsWith('a strength')) assert.deepEqual(out, before, name);
    else assert.notDeepEqual(out, before, `${name}: lit`);
  }
  // Saturation per channel: an orange glow's centre (255, 248, 120) onto a bright frame stops
  // at 255 in red and green, adds in blue, and alpha stays.
  out.fill(0xff10f0f0);
  adder.forget();
  adder.addRadial(out, w, h, adder.keep(glowRamp('#ff8000')), 48.5, 30.5, 100, 1);
  assert.deepEqual(channels(out[30 * w + 48]), [255, 255, 0x10 + 120, 255]);
  // The memory past the frame is never written, however close to its last row the glow is.
  const tail = new Uint32Array(adder.memory.buffer, out.byteOffset + out.byteLength, 64);
  tail.fill(0x01020304);
  adder.addRadial(out, w, h, adder.keep(glowRamp('#ffffff')), w - 0.5, h - 0.5, 150, 1);
  assert.ok(tail.every((p) => p === 0x01020304));
});

test('a base layer whose frame outgrows the adder\'s memory drops the glows it kept there and paints on', () => {
  const layer = new BaseLayer();
  const glows = { get: () => ({ width: 64 }) };
  for (const [w, h] of [[16, 12], [900, 700], [17, 13]]) {
    layer.prepare(`k${w}`, w, h, 1, '#000000', '#000000', null);
    layer.begin();
    addOrb(layer, glows, '#ff8000', 8, 6, 8, 1);
    layer.end(recorder());
    const want = new Uint32Array(w * h).fill(0xff000000);
    addImage(want, w, h, glowPixels('#ff8000', 8), 8, 4, 2, 1);
    assert.deepEqual(Array.from(layer.words.subarray(0, w * 12)), Array.from(want.subarray(0, w * 12)), `${w}x${h}`);
    assert.equal(layer.image.data.buffer, layer.adder.memory.buffer, 'the frame put is the one painted');
  }
});

test('the base layer adds small glows from their pixels and big ones from ramps (SIMD) or by the canvas after the put (script)', () => {
  for (const [how, adder] of ADDERS) {
    const dot = { width: 64 };
    const glows = { get: (color) => (color === '#00ff00' ? dot : null) };
    const layer = new BaseLayer(adder);
    assert.equal(!!layer.adder, how === 'SIMD');
    const w = 8, h = 6;
    layer.prepare('k', w, h, 1, '#000000', '#000000', null);
    const small = glowPixels('#ff0000', 4);
    const ctx = recorder();
    for (let frame = 0; frame < 2; frame++) {
      ctx.calls.length = 0;
      layer.begin();
      addOrb(layer, glows, '#ff0000', 3.2, 3, 4, 0.5);
      // Up to 48 pixels glows are added from pixels in script, up to 128 with SIMD (this one
      // off the layer); wider ones from the ramp with SIMD.
      addOrb(layer, glows, '#00ff00', 500, 3, 90, 0.8);
      addOrb(layer, glows, '#00ff00', 4, 3, 150, 0.8);
      assert.equal(layer.bigGlow, how === 'SIMD' ? BIG_GLOW_SIMD : BIG_GLOW);
      layer.end(ctx);
      // The 4-pixel glow's top-left pixel lands at (1, 1), at half strength.
      const want = new Uint32Array(w * h).fill(0xff000000);
      addImage(want, w, h, small, 4, 1, 1, 0.5);
      const s = stepSize(sizeStep(150));
      if (how === 'SIMD') addImage(want, w, h, glowPixels('#00ff00', s), s, 4 - s / 2, 3 - s / 2, 0.8);
      const got = new Uint32Array(layer.image.data.buffer, layer.image.data.byteOffset, w * h);
      assert.ok(widest(got, want) <= 1, `${how}: off by ${widest(got, want)}`);
      if (how === 'SIMD') assert.ok(channels(got[3 * w + 4])[1] > 200, 'the big glow is in the base');
      const names = ctx.calls.map((c) => c[0]);
      const draw = ctx.calls.filter((c) => c[0] === 'drawImage');
      if (how === 'SIMD') {
        assert.deepEqual(names, ['putImageData'], 'one put and nothing drawn after it');
        continue;
      }
      assert.ok(names.indexOf('putImageData') >= 0 && names.indexOf('putImageData') < names.indexOf('drawImage'), names.join());
      assert.ok(ctx.calls.some((c) => c[0] === 'globalCompositeOperation=' && c[1] === 'lighter'));
      assert.equal(draw.length, 2, how);
      [[500, 90], [4, 150]].forEach(([x, size], k) => {
        const s = draw[k][4];
        assert.ok(s > layer.bigGlow && Math.abs(s - size) <= size * 0.05, `size ${s}`);
        assert.deepEqual(draw[k].slice(1), [dot, x - s / 2, 3 - s / 2, s, s], 'the dot, scaled to the size, centred');
      });
    }
  }
});

test('a frame\'s small glows, noted with their notes, make the same base here and in a worker, moved on by their steps', () => {
  // The page and the worker each add with SIMD or in script.
  for (const [[how, pageAdder], [howThere, workerAdder]] of [[ADDERS[0], ADDERS[1]], [ADDERS[1], ADDERS[0]], [ADDERS[0], ADDERS[0]]]) {
    const w = 40, h = 30;
    const page = new BaseLayer(pageAdder);
    page.prepare('k', w, h, 2, '#101820', '#203040', null);
    const glows = { get: () => ({ width: 64 }) };
    // Notes 0 and 2 with glows, one glow of no note, more than the first lists hold.
    const orbs = [['#ff0000', 10, 8, 6, 0.5, 0], ['#00ff00', 20.4, 14, 12, 1, 2], ['#ffffff', 30, 22, 9, 0.8, -1]];
    for (let k = 0; k < 700; k++) orbs.push(['#0000ff', (k * 7) % w, (k * 3) % h, 4, 0.3, k % 3]);
    page.begin();
    for (const [color, x, y, size, alpha, note] of orbs) addOrb(page, glows, color, x, y, size, alpha, note);
    assert.equal(page.count, orbs.length);
    // Painted at the end, exactly as adding each at once.
    const ctx = recorder();
    page.end(ctx);
    const want = new Uint32Array(w * h);
    new Uint8ClampedArray(want.buffer).set(page.ready);
    for (const [color, x, y, size, alpha] of orbs) {
      const s = stepSize(sizeStep(size));
      addImage(want, w, h, glowPixels(color, s), s, Math.round(x - s / 2), Math.round(y - s / 2), alpha);
    }
    assert.deepEqual(Array.from(page.words), Array.from(want), `the page's own base (${how})`);
    assert.equal(ctx.calls.find((c) => c[0] === 'putImageData')[1], page.image);
    // Handed to a worker: the same numbers over the same background make the same pixels there.
    const worker = new BaseLayer(workerAdder);
    worker.adopt(page.key, w, h, page.ready.slice());
    const there = new Uint32Array(w * h);
    worker.paint(there, page.colors.slice(), page.orbs.slice(0, page.count * ORB_FIELDS));
    assert.deepEqual(Array.from(there), Array.from(want), `the worker's base (${howThere})`);
    // Sent ahead: each note's glow moves on k of its steps (page pixels times the ratio), the
    // glow of no note stays.
    const stepX = Float32Array.of(1, 5, -2), stepY = Float32Array.of(0.5, 0, 3);
    const ahead = page.ahead(stepX, stepY, 3, 2);
    for (let j = 0; j < 3; j++) {
      const note = orbs[j][5];
      const o = j * ORB_FIELDS;
      const [dx, dy] = note < 0 ? [0, 0] : [3 * 2 * stepX[note], 3 * 2 * stepY[note]];
      assert.deepEqual([ahead[o + 2], ahead[o + 3]], [Math.fround(orbs[j][1] + dx), Math.fround(orbs[j][2] + dy)], `glow ${j}`);
    }
    assert.notEqual(ahead.buffer, page.orbs.buffer, 'a copy to hand away');
    // A base made elsewhere is put instead of the page's own, the big glows still added: by
    // the canvas after it, or (SIMD) into a copy of it in the page's frame.
    const made = { width: w, height: h, data: new Uint8ClampedArray(w * h * 4) };
    for (let i = 0; i < made.data.length; i++) made.data[i] = (i * 37) % 101;
    page.begin();
    addOrb(page, glows, '#ff0000', 10, 8, 150, 0.5, 0);
    const ctx2 = recorder();
    page.end(ctx2, made);
    const names = ctx2.calls.map((c) => c[0]);
    if (how === 'SIMD') {
      assert.deepEqual(names, ['putImageData']);
      assert.equal(ctx2.calls[0][1], page.image);
      const s = stepSize(sizeStep(150));
      const base = new Uint32Array(made.data.slice().buffer);
      addImage(base, w, h, glowPixels('#ff0000', s), s, 10 - s / 2, 8 - s / 2, 0.5);
      assert.ok(widest(page.words, base) <= 1, 'the made base with the big glow on it');
    } else {
      assert.equal(ctx2.calls.find((c) => c[0] === 'putImageData')[1], made);
      assert.ok(names.indexOf('putImageData') < names.indexOf('drawImage'), names.join());
    }
    // What is drawn over the layer's own pixels (the links) goes on once the small glows are
    // in and before the put, over the page's base or a copy of one made elsewhere.
    for (const m of [null, made]) {
      page.begin();
      addOrb(page, glows, '#00ff00', 20, 15, 6, 1, 0);
      const ctx3 = recorder();
      let seen = null;
      page.end(ctx3, m, (words) => {
        seen = { glow: words[15 * w + 20], corner: words[w * h - 1], calls: ctx3.calls.length };
        words[0] = 0xff123456;
      });
      assert.equal(seen.calls, 0, 'drawn before the put');
      if (!m) assert.ok(((seen.glow >>> 8) & 255) > 100, 'over the glows');
      else assert.equal(seen.corner, new Uint32Array(made.data.slice().buffer)[w * h - 1], 'over the made base');
      const put = ctx3.calls.find((c) => c[0] === 'putImageData')[1];
      assert.equal(put, page.image, how);
      assert.equal(new Uint32Array(put.data.buffer, put.data.byteOffset, 1)[0], 0xff123456, 'and put');
    }
  }
});

test('kept images are bounded by pixels, least recently used go first and bitmaps are closed', () => {
  const closed = [];
  const entry = (name, w, h) => ({ name, width: w, height: h, img: { close: () => closed.push(name) } });
  const cache = new ImageCache(90);
  const a = entry('a', 5, 5), b = entry('b', 5, 5), c = entry('c', 5, 5);
  cache.set('a', a);
  cache.set('b', b);
  cache.set('c', c);
  assert.equal(cache.get('a'), a, 'a is used again');
  cache.set('d', entry('d', 5, 5));
  assert.deepEqual([...cache.map.keys()], ['c', 'a', 'd'], 'b was the least recently used');
  assert.deepEqual(closed, ['b']);
  assert.ok(b.gone && !a.gone);
  assert.equal(cache.pixels, 75);
  cache.set('a', entry('a2', 2, 2));
  assert.deepEqual(closed, ['b', 'a'], 'a replaced entry is released');
  assert.equal(cache.pixels, 54);
  // One image bigger than the whole budget is still kept, alone.
  cache.set('huge', entry('huge', 20, 20));
  assert.deepEqual([...cache.map.keys()], ['huge']);
  cache.clear();
  assert.equal(cache.pixels, 0);
  assert.ok(closed.includes('huge'));
});

test('a missing stamp is asked for once and a neighbour stands in until it exists', () => {
  const f = new SpriteFactory();
  const sprite = { k: '#ff0000|1|2', id: 7 };
  assert.equal(f.sized(sprite, 40, 3, false, 'st'), null);
  assert.equal(f.sized(sprite, 40, 3, false, 'st'), null);
  assert.equal(f.stampQueue.length, 1, 'asked for once');
  const key = (step, r) => f.stampKey(sprite, stepSize(step), r, false, 'st');
  // Names differ in every part, and sizes a step apart that round alike share one.
  const names = [key(40, 3), key(41, 3), key(40, 4), f.stampKey(sprite, stepSize(40), 3, true, 'st'), f.stampKey(sprite, stepSize(40), 3, false, 'other'), f.stampKey({ id: 8 }, stepSize(40), 3, false, 'st')];
  assert.equal(new Set(names).size, names.length);
  assert.equal(key(1, 0), key(2, 0), `sizes ${stepSize(1)} and ${stepSize(2)}`);
  const near = { key: key(41, 3), width: 1, height: 1, img: null };
  f.atSize.set(near.key, near);
  assert.equal(f.sized(sprite, 40, 3, false, 'st'), near);
  assert.equal(f.exact, false);
  // A note shown with the stand-in waits for the stamp it asked for by that name alone.
  const wanted = f.wanted;
  assert.equal(wanted, key(40, 3));
  assert.equal(f.made(wanted), undefined);
  assert.equal(f.reuse(null), false, 'no stamp is nothing to reuse');
  // Only its own kind stands in: not the blurred copy, not another style.
  assert.equal(f.sized(sprite, 40, 3, true, 'st'), null);
  assert.equal(f.sized(sprite, 40, 3, false, 'other'), null);
  // Turns wrap around.
  const wrapped = { key: key(40, 0), width: 1, height: 1, img: null };
  f.atSize.set(wrapped.key, wrapped);
  assert.equal(f.sized(sprite, 40, 15, false, 'st'), wrapped);
  const own = { key: key(40, 3), width: 1, height: 1, img: null };
  f.atSize.set(own.key, own);
  assert.equal(f.made(wanted), own, 'made, it is found by the name waited on');
  assert.equal(f.sized(sprite, 40, 3, false, 'st'), own);
  assert.equal(f.exact, true);
  assert.equal(f.reuse(own), true);
  f.atSize.clear();
  assert.equal(f.reuse(own), false, 'a dropped stamp is not used again');
});

test('stamps nothing stands in for are made first; those with a stand-in a few a frame', () => {
  const f = new SpriteFactory();
  const made = [];
  // Drawing a stamp needs a canvas; here making one is noting its key.
  f.makeStamp = (j) => {
    made.push(j.key);
    f.stampQueued.delete(j.key);
  };
  const sprite = { k: '#00ff00|0|0', id: 0 };
  const key = (step, r) => f.stampKey(sprite, stepSize(step), r, false, 'st');
  const stand = { key: key(30, 0), width: 1, height: 1, img: null };
  f.atSize.set(stand.key, stand);
  // Turns 1 and 2 have a neighbour kept (turn 0 is one and two turns away), turn 8 has none.
  assert.equal(f.sized(sprite, 30, 1, false, 'st'), stand);
  assert.equal(f.sized(sprite, 30, 2, false, 'st'), stand);
  assert.equal(f.sized(sprite, 30, 8, false, 'st'), null);
  assert.equal(f.sized(sprite, 30, 1, false, 'st'), stand, 'asked for once');
  assert.deepEqual([f.stampQueue.length, f.spareQueue.length], [1, 2]);
  let clock = 0;
  const now = () => clock;
  // Spare ones newest first: the oldest wishes are the likeliest to be stale.
  f.pump(now);
  assert.deepEqual(made, [key(30, 8), key(30, 2)].slice(0, 1 + SPARE_PER_FRAME));
  f.pump(now);
  assert.deepEqual(made, [key(30, 8), key(30, 2), key(30, 1)]);
  assert.equal(f.stampQueued.size, 0);
  // Stamps without a stand-in fill their time budget; those with one wait their turn.
  for (let r = 0; r < 6; r++) f.sized(sprite, 60, r, false, 'st');
  f.atSize.set(key(60, 0), { key: key(60, 0), width: 1, height: 1, img: null });
  for (let r = 1; r < 4; r++) f.sized(sprite, 61, r, false, 'st');
  made.length = 0;
  f.makeStamp = (j) => {
    made.push(j.key);
    f.stampQueued.delete(j.key);
    clock += 1;
  };
  f.pump(now);
  const at60 = new Set(Array.from({ length: ROTATIONS }, (_, r) => key(60, r)));
  const urgent = made.filter((k) => at60.has(k));
  assert.equal(urgent.length, Math.ceil(STAMP_BUDGET_MS), 'as many as fit in the budget, 1 ms each');
  assert.equal(made.length - urgent.length, SPARE_PER_FRAME);
});

test('sprites are built step by step within the frame\'s budget: a step likely to overrun waits unless it is the first', () => {
  // [step costs in ms, frames pumped before (the budget is 4 ms early, then 9), steps done]
  const cases = [
    [[2, 2, 2, 2, 2, 2], 30, 4, 'four 2 ms steps fit 9 ms, a fifth would end at 10'],
    [[5, 5, 5], 30, 1, 'a second 5 ms step would end at 10'],
    [[12, 1], 30, 1, 'a step longer than the budget still runs first'],
    [[1, 1, 1, 1, 1], 0, 4, 'early frames have 4 ms'],
    [[3, 3], 0, 1, 'early, a second 3 ms step would overrun'],
    [[1, 1, 1, 1, 1], 30, 4, 'slow frames have 4 ms again', true],
  ];
  for (const [costs, before, want, name, slow = false] of cases) {
    const f = new SpriteFactory();
    f.frames = before;
    let clock = 0;
    const queue = costs.map((ms, k) => ({ k: `s${k}`, kind: 'sprite', ms }));
    f.queue.push(...queue);
    for (const j of queue) f.queued.add(j.k);
    // The factory has learnt what these steps take.
    f.nextStep = () => 'tint';
    f.cost.tint = costs[0];
    f.build = (job) => { clock += job.ms; return true; };
    f.pump(() => clock, slow);
    assert.equal(f.built, want, name);
    assert.equal(f.queue.length, costs.length - want, name);
    assert.equal(f.queued.size, costs.length - want, `${name}: built jobs leave the queued set`);
  }
  // A job of several steps stays first in the queue until its last is done, and each step's
  // cost is learnt on its own: a slow one goes first in a frame of its own.
  const f = new SpriteFactory();
  f.frames = 30;
  let clock = 0;
  const took = { cell: 25, tint: 3, mips: 2, blur: 2 };
  f.nextStep = (job) => job.steps[0];
  f.build = (job) => { clock += took[job.steps.shift()]; return job.steps.length === 0; };
  f.queue.push({ k: 'a', steps: ['cell', 'tint', 'mips', 'blur'] }, { k: 'b', steps: ['tint', 'mips', 'blur'] });
  const frames = [];
  while (f.queue.length && frames.length < 10) {
    const before = clock;
    f.pump(() => clock);
    frames.push(clock - before);
  }
  assert.deepEqual(frames, [25, 7, 7], 'the cell alone; then tint, mips and blur of each, the next tint not fitting');
  assert.equal(f.built, 2);
  assert.ok(f.cost.cell > 20 && Math.abs(f.cost.tint - 3) < 1, JSON.stringify(f.cost));
});

test('sprite sets and close-ups are made by a worker, one at a time and nearest first, and by the page if it fails', () => {
  const f = new SpriteFactory();
  const posted = [];
  const worker = { postMessage: (m) => posted.push(m), terminate() {} };
  f.useSpriteWorker(worker);
  f.frames = 30;
  const clock = () => 0;
  const images = (name) => ({ sharp: `${name} sharp`, small: [`${name} 40`, `${name} 80`, `${name} 160`], blur: `${name} blur`, blurSmall: `${name} blur64` });
  assert.equal(f.closeup('#00ff00', 0, 0), null);
  assert.equal(f.get('#ff0000', 1, 2), null);
  f.get('#0000ff', 3, 1);
  f.pump(clock);
  assert.deepEqual(posted, [{ k: 'close:#00ff00|0|0', kind: 'close', type: 0, variant: 0, color: '#00ff00' }], 'the first job asked for whole; the others wait their turn');
  f.pump(clock);
  assert.equal(posted.length, 1, 'nothing asked twice or while one is out');
  worker.onmessage({ data: { k: 'close:#00ff00|0|0', kind: 'close', img: 'close img' } });
  assert.equal(f.closeup('#00ff00', 0, 0), 'close img');
  f.pump(clock);
  assert.deepEqual(posted.slice(1), [{ k: '#ff0000|1|2', kind: 'sprite', type: 1, variant: 2, color: '#ff0000' }], 'once it is back, the next job');
  worker.onmessage({ data: { k: '#ff0000|1|2', kind: 'sprite', set: images('red') } });
  const red = f.get('#ff0000', 1, 2);
  assert.deepEqual([red.shape, red.sharp, red.mid, red.small, red.blur, red.blurSmall], [5, 'red sharp', 'red 160', ['red 40', 'red 80', 'red 160'], 'red blur', 'red blur64']);
  assert.equal(sharpFor(red, 70), 'red 80');
  assert.equal(f.built, 2);
  f.pump(clock);
  assert.equal(posted[2].k, '#0000ff|3|1');
  // Images for a job no longer wanted (the sprites were cleared) are closed, not kept.
  f.clear();
  let closed = 0;
  const bmp = () => ({ close: () => closed++ });
  worker.onmessage({ data: { k: '#0000ff|3|1', kind: 'sprite', set: { sharp: bmp(), small: [bmp(), bmp(), bmp()], blur: bmp(), blurSmall: bmp() } } });
  assert.equal(closed, 6);
  assert.equal(f.sprites.size, 0);
  // A worker that fails hands the making back to the page, jobs asked for included.
  f.get('#123456', 2, 1);
  f.pump(clock);
  assert.equal(f.nextStep(f.queue[0]), 'wait');
  worker.onerror();
  assert.equal(f.worker, null);
  assert.equal(f.nextStep(f.queue[0]), 'cell');
  f.stamps.set('7@1', 'white cell');
  assert.equal(f.nextStep(f.queue[0]), 'tint');
});

test('close-ups are kept up to their cap, oldest closed first', () => {
  const f = new SpriteFactory();
  const closed = [];
  const n = MAX_CLOSEUPS + 6;
  for (let k = 0; k < n; k++) f.keepCloseup(`c${k}`, { close: () => closed.push(k) });
  assert.equal(f.closeups.size, MAX_CLOSEUPS);
  assert.deepEqual(closed, [0, 1, 2, 3, 4, 5]);
  assert.ok(f.closeups.has(`c${n - 1}`) && !f.closeups.has('c5'));
});

test('an older base still shows a frame whose notes are all within the slip of where it drew them', () => {
  const at = { sx: Float32Array.of(10, 200, 300, 5), sy: Float32Array.of(10, 50, 60, 5), ok: Uint8Array.of(1, 1, 1, 0) };
  const scene = (dx, dy, ok = at.ok) => ({ n: 4, sx: at.sx.map((x, i) => x + (i === 1 ? dx : 0)), sy: at.sy.map((y, i) => y + (i === 1 ? dy : 0)), ok });
  // [scene, shown?, why]
  const cases = [
    [scene(0, 0), true, 'in place'],
    [scene(1.9, -2), true, 'moved within the slip'],
    [scene(2.1, 0), false, 'one note moved past it'],
    [scene(0, -2.5), false, 'past it the other way'],
    [scene(0, 0, Uint8Array.of(1, 1, 0, 0)), false, 'a note hidden since'],
    [scene(0, 0, Uint8Array.of(1, 1, 1, 1)), false, 'a note shown since'],
    [{ ...scene(0, 0), n: 3 }, false, 'notes added or removed'],
  ];
  for (const [sc, want, why] of cases) assert.equal(placedWithin(at, sc, 2), want, why);
  // A note not shown may be anywhere.
  const far = scene(0, 0);
  far.sx[3] = 5000;
  assert.equal(placedWithin(at, far, 2), true);
});

test('a piece of a cubic is a cubic through the same points', () => {
  const rand = seededRandom(11);
  for (let trial = 0; trial < 20; trial++) {
    const cp = Float64Array.from({ length: 8 }, () => (rand() - 0.5) * 800);
    const t0 = rand() * 0.6, t1 = t0 + rand() * (1 - t0);
    const q = new Float64Array(8);
    subCurve(cp, 0, t0, t1, q);
    for (const u of [0, 0.2, 0.5, 0.77, 1]) {
      const t = t0 + (t1 - t0) * u;
      const [x, y] = bezierPoint(cp[0], cp[1], cp[2], cp[3], cp[4], cp[5], cp[6], cp[7], t);
      assert.ok(Math.abs(cubicAt(q, 0, u) - x) < 1e-6 && Math.abs(cubicAt(q, 1, u) - y) < 1e-6, `trial ${trial} u ${u}`);
      assert.ok(Math.abs(cubicAt(cp, 0, t) - x) < 1e-9);
    }
  }
});

test('links are stroked per depth band and colour, from their less-linked end', () => {
  // Notes 0..4; 1 is hidden. Fog puts link 0-2 far, 2-3 in the middle and 3-4 near.
  const sc = {
    n: 5, E: 4,
    ea: Int32Array.of(0, 2, 3, 0), eb: Int32Array.of(2, 3, 4, 1),
    deg: Int32Array.of(1, 1, 2, 3, 1),
    sx: Float32Array.of(0, 50, 100, 200, 300), sy: Float32Array.of(0, 0, 10, 20, 30),
    fog: Float32Array.of(0.3, 1, 0.4, 0.9, 1),
    ok: Uint8Array.of(1, 0, 1, 1, 1),
    slots: Int32Array.of(0, 0, 1, 1, 0),
    palette: ['#ff0000', '#00ff00'],
    dim: 1, style: 'axon', linkAlpha: 1, linkWidth: 1, detail: 1,
  };
  const ctx = recorder();
  new LinkPainter().draw(ctx, sc);
  // Each stroke: its style and the starts of its paths.
  const strokes = [];
  let starts = [];
  let style = null;
  for (const [name, ...args] of ctx.calls) {
    if (name === 'strokeStyle=') style = args[0];
    if (name === 'beginPath') starts = [];
    if (name === 'moveTo') starts.push(args);
    if (name === 'stroke') strokes.push([style, starts]);
  }
  const alpha = (band, width) => hairline(width, BAND_ALPHA[band])[1];
  assert.deepEqual(strokes, [
    [rgba('#ff0000', alpha(0, 0.6)), [[0, 0]]], // 0-2: equal links, drawn from 0, in 0's colour
    [rgba('#00ff00', alpha(1, 1)), [[100, 10]]], // 2-3: from 2
    [rgba('#ff0000', alpha(2, 1.4)), [[300, 30]]], // 3-4: from 4; 0-1 is hidden
  ]);
  // Every visible link's curve ends at its other note.
  const ends = ctx.calls.filter((c) => c[0] === 'bezierCurveTo').map((c) => c.slice(5));
  assert.deepEqual(ends, [[100, 10], [200, 20], [200, 20]]);
  const cp = new Float64Array(8);
  curveInto(cp, 0, 0, 0, 100, 10, 0, 2, false);
  assert.deepEqual(ctx.calls.find((c) => c[0] === 'bezierCurveTo').slice(1), Array.from(cp.subarray(2)));
});

test('labels go to the selected note first, then its best-linked neighbours, then notes due soon; later ones give way where they overlap', () => {
  // Note 0 selected; its neighbours 1 (3 links) and 2 (1 link); 3 and 4 due soon, 3 sooner;
  // 5 a hub. Note 4's label would sit on note 1's, and 3's on nothing.
  const names = ['Cell biology', 'Mitosis', 'Meiosis', 'Quiz Friday', 'Lab report', 'Index', `${'x'.repeat(50)}`];
  const at = [[100, 100], [300, 100], [300, 200], [100, 300], [310, 104], [500, 300], [100, 400]];
  const n = names.length;
  const g = {
    n, nodes: names.map((nm) => ({ n: nm })), dead: new Uint8Array(n), hubs: [5, 1, 6],
    sx: Float32Array.from(at, (p) => p[0]), sy: Float32Array.from(at, (p) => p[1]),
    ss: new Float32Array(n).fill(1), rad: new Float32Array(n).fill(4), fog: new Float32Array(n).fill(1),
    deg: Int32Array.of(2, 3, 1, 0, 0, 4, 1), adj: [[2, 1], [0], [0], [], [], [], []],
  };
  const study = { due: new Map([[4, { days: 2 }], [3, { days: 1 }], [2, { days: 5, done: true }]]) };
  const labelled = (selected, colorBy) => {
    const app = {
      graph: g, cfg: { textSize: 10, labels: 16, labelsOn: true, colorBy }, labelFont: 'mono', light: false,
      selected, hovered: -1, ripples: [], search: { active: false }, study, sceneLabels: [], isVisible: () => true,
    };
    const texts = [];
    const ctx = new Proxy({}, {
      get: (t, k) => (k === 'measureText' ? (s) => ({ width: s.length * 6 }) : k === 'fillText' ? (s) => texts.push(s) : () => {}),
      set: () => true,
    });
    Renderer.prototype.drawLabels.call({ app }, ctx, 800, 600);
    return texts;
  };
  assert.deepEqual(labelled(0, 'due'), ['Cell biology', 'Mitosis', 'Meiosis', 'Quiz Friday']);
  assert.deepEqual(labelled(0, 'group'), ['Cell biology', 'Mitosis', 'Meiosis']);
  // Nothing selected: the hubs, after the notes due soon; a long name cut to 40 and "…".
  assert.deepEqual(labelled(-1, 'due'), ['Quiz Friday', 'Lab report', 'Index', `${'x'.repeat(40)}…`]);
});

test('the sprite budget goes to notes on screen, nearest first, and the nearest in view always gets its cell', () => {
  // Each note: [x, y, scale]; radius 10 makes a 96-pixel sprite at scale 1 (9,216 pixels).
  // Listed far to near, as the frame orders them. Screen 800 by 600, budget 50,000 pixels.
  const cases = [
    ['a huge note off screen takes nothing from those in view',
      [[100, 100, 1], [200, 100, 1], [300, 100, 1], [400, 100, 1], [500, 100, 1], [-5000, 300, 10]], [1, 1, 1, 1, 1, 0]],
    ['a refused note counts for nothing: smaller ones behind it still fit',
      [[100, 100, 1], [200, 100, 1], [400, 300, 3], [500, 100, 1]], [1, 1, 0, 1]],
    ['the nearest note in view gets its cell however big, the budget then is spent',
      [[100, 100, 1], [400, 300, 50]], [0, 1]],
    ['the nearest note is off screen: the nearest in view is the close-up',
      [[100, 100, 1], [400, 300, 50], [9000, 300, 50]], [0, 1, 0]],
    ['a note centred off screen whose cell reaches in costs only what shows',
      [[-40, 300, 1], [400, 300, 2]], [1, 1]],
    ['a huge note right at the camera, centred outside the view, waits for the notes in view',
      [[100, 100, 1], [200, 100, 1], [-300, 300, 50]], [1, 1, 0]],
    ['over budget, the farthest go without', [[100, 100, 1.3], [250, 100, 1.3], [400, 100, 1.3], [550, 100, 1.3]], [0, 1, 1, 1]],
  ];
  for (const [name, notes, want] of cases) {
    const n = notes.length;
    const g = { rad: new Float32Array(n).fill(10), ss: new Float32Array(notes.map((p) => p[2])), sx: new Float32Array(notes.map((p) => p[0])), sy: new Float32Array(notes.map((p) => p[1])) };
    const ok = new Uint8Array(n).fill(7);
    const spent = budgetSprites(g, Int32Array.from(notes.keys()), n, 1, 800, 600, 50000, ok);
    assert.deepEqual([...ok], want, name);
    assert.ok(spent <= Math.max(50000, 800 * 600), `${name}: spent ${spent}`);
  }
});
