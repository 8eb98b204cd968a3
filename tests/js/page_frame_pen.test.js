import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PixelPen } from '../../engine/page/src/render/pixel_pen.js';
import { FramePen, SCRATCH_BYTES, POINTS_AT_ONCE } from '../../engine/page/src/render/frame_pen.js';
import { GlowAdder } from '../../engine/page/src/render/glow_adder.js';
import { seededRandom } from '../../engine/page/src/hash.js';

const channels = (p) => [p & 255, (p >>> 8) & 255, (p >>> 16) & 255, p >>> 24];

// An opaque frame of w by h in a FramePen's adder, patterned so every channel differs, and a
// PixelPen laying its lines over a copy of it: the reference the kernel must match.
function pens(w, h, seed = 1) {
  const adder = GlowAdder.create(0, SCRATCH_BYTES);
  assert.ok(adder, 'WebAssembly with SIMD is here');
  const frame = adder.frame(w, h);
  const rand = seededRandom(seed);
  for (let o = 0; o < frame.length; o++) frame[o] = (0xff000000 | (rand() * 0xffffff)) >>> 0;
  const pen = new FramePen(adder);
  pen.onto(frame, w, h);
  const ref = new PixelPen();
  ref.words = frame.slice();
  ref.touched = new Int32Array(w * h);
  ref.w = w;
  ref.h = h;
  return { pen, ref, frame, adder };
}

function path(p, pts, css, width = 1) {
  p.strokeStyle = css;
  p.lineWidth = width;
  p.beginPath();
  for (const [x, y, start] of pts) (start ? p.moveTo(x, y) : p.lineTo(x, y));
}

function both(s, pts, css = 'rgba(255,255,255,1)', width = 1) {
  for (const p of [s.pen, s.ref]) {
    path(p, pts.map(([x, y], k) => [x, y, k === 0]), css, width);
    p.stroke();
  }
}

// The largest channel difference between the two frames, and where.
function worst(a, b) {
  let most = 0, at = -1;
  for (let o = 0; o < a.length; o++) {
    if (a[o] === b[o]) continue;
    const x = channels(a[o]), y = channels(b[o]);
    for (let c = 0; c < 4; c++) if (Math.abs(x[c] - y[c]) > most) [most, at] = [Math.abs(x[c] - y[c]), o];
  }
  return { most, at };
}

const changed = (s, before) => [...s.frame.keys()].filter((o) => s.frame[o] !== before[o]);

test('lines are laid over an opaque frame as the script pen lays them', () => {
  // [name, points, colour, width]
  const cases = [
    ['on a pixel row', [[2, 4.5], [30, 4.5]]],
    ['between two rows', [[2, 5], [30, 5]]],
    ['backwards', [[30, 5.3], [2, 9.8]]],
    ['upright', [[6.5, 1], [6.5, 19]]],
    ['steep', [[6.2, 1], [9.9, 19]]],
    ['diagonal', [[1, 1], [19, 19]]],
    ['a polyline', [[2, 4.5], [17, 8.2], [30, 3.1], [25, 18]]],
    ['coloured, half alpha', [[1, 2], [31, 17]], 'rgba(200,100,50,0.5)'],
    ['thin and faint', [[1, 12], [31, 13]], 'rgba(120,180,255,0.3)', 0.4],
    ['off the frame on both ends', [[-50, 3.5], [80, 12.25]]],
    ['across the frame from far away', [[-3000, -2000], [3000, 2000]]],
    ['along the very edge', [[0, 0], [32, 0]]],
    ['along the far edge', [[0, 20], [32, 20]]],
    ['a pixel long', [[3.6, 2.5], [4.6, 2.5]]],
  ];
  for (const [name, pts, css, width] of cases) {
    const s = pens(32, 20);
    const before = s.frame.slice();
    both(s, pts, css, width);
    const { most, at } = worst(s.frame, s.ref.words);
    // Fixed-point steps and whole 256ths of coverage: a level or two apart at most.
    assert.ok(most <= 2, `${name}: ${most} levels off at ${at}`);
    assert.ok(changed(s, before).length > 0, `${name}: something drawn`);
    assert.ok(s.frame.every((q) => q >>> 24 === 255), `${name}: the frame stays opaque`);
  }
});

test('many strokes over one another stay close to the script pen, never darker on average', () => {
  const s = pens(64, 48, 7);
  const rand = seededRandom(11);
  for (let k = 0; k < 400; k++) {
    const pts = [[rand() * 80 - 8, rand() * 64 - 8], [rand() * 80 - 8, rand() * 64 - 8]];
    both(s, pts, `rgba(${(rand() * 255) | 0},${(rand() * 255) | 0},${(rand() * 255) | 0},${0.05 + rand() * 0.4})`, 0.5 + rand());
  }
  let sum = 0, n = 0;
  for (let o = 0; o < s.frame.length; o++) {
    const x = channels(s.frame[o]), y = channels(s.ref.words[o]);
    for (let c = 0; c < 3; c++) { sum += x[c] - y[c]; n++; }
  }
  const { most } = worst(s.frame, s.ref.words);
  assert.ok(most <= 8, `worst ${most} levels`);
  assert.ok(Math.abs(sum / n) < 1, `mean difference ${sum / n}`);
});

test('what cannot be drawn draws nothing and touches nothing outside the frame', () => {
  // The frame sits in the middle of a bigger memory: guard words on either side must survive.
  const cases = [
    ['no length', [[5, 5], [5, 5]]],
    ['wholly left', [[-40, 3], [-2, 9]]],
    ['wholly below', [[3, 25], [30, 40]]],
    ['shallow, far across', [[0, 1e9], [1e12, -1e9]]],
    ['far off along a steep line', [[1e12, 0], [1e12 + 1, 20]]],
    ['not a number', [[NaN, 3], [20, 9]]],
    ['transparent', [[1, 1], [30, 18]], 'rgba(255,255,255,0)'],
    ['no width', [[1, 1], [30, 18]], 'rgba(255,255,255,1)', 0],
  ];
  for (const [name, pts, css, width] of cases) {
    const s = pens(32, 20);
    const mem = new Uint32Array(s.adder.memory.buffer);
    const at = s.frame.byteOffset / 4;
    // Guards: the words just before the frame (the end of the scratch) and after it.
    const guards = [at - 64, at + s.frame.length];
    for (const g of guards) mem.fill(0x12345678, g, g + 64);
    const before = s.frame.slice();
    both(s, pts, css, width);
    assert.equal(changed(s, before).length, 0, `${name}: drew nothing`);
    for (const g of guards) assert.ok(mem.subarray(g, g + 64).every((q) => q === 0x12345678), `${name}: guard kept`);
  }
  // A line crossing every edge writes only inside.
  const s = pens(32, 20);
  const mem = new Uint32Array(s.adder.memory.buffer);
  const after = s.frame.byteOffset / 4 + s.frame.length;
  mem.fill(0x12345678, after, after + 256);
  for (const pts of [[[-10, -10], [50, 40]], [[16, -50], [17, 70]], [[-60, 19.9], [90, 20.4]], [[31.9, -5], [32.6, 30]]]) both(s, pts);
  assert.ok(mem.subarray(after, after + 256).every((q) => q === 0x12345678), 'nothing past the frame');
  assert.ok(worst(s.frame, s.ref.words).most <= 2);
});

test('a path longer than the kernel takes at once is drawn whole, each piece once', () => {
  // Rows of one-pixel steps, a subpath a row, more points than fit at once: at half alpha a
  // pixel drawn twice (a joint between runs) or skipped shows at once.
  const w = 200, h = 180;
  const s = pens(w, h, 3);
  const pts = [];
  for (let y = 0; pts.length < POINTS_AT_ONCE * 2 + 777; y++) for (let x = 0; x <= w; x++) pts.push([x, y + 0.5, x === 0]);
  const rows = pts.length / (w + 1);
  const before = s.frame.slice();
  for (const p of [s.pen, s.ref]) {
    path(p, pts, 'rgba(255,255,255,0.5)');
    p.stroke();
  }
  assert.ok(s.pen.np / 3 > POINTS_AT_ONCE * 2);
  const { most, at } = worst(s.frame, s.ref.words);
  assert.ok(most <= 1, `${most} levels off at ${at}`);
  for (let o = 0; o < w * h; o++) {
    const [r, , , a] = channels(s.frame[o]);
    const want = o < rows * w ? Math.round(255 * 0.5 + (before[o] & 255) * 0.5) : before[o] & 255;
    assert.ok(Math.abs(r - want) <= 1 && a === 255, `pixel ${o}: ${r} want ${want}`);
  }
});

test('discs fill as the script pen fills them; a pen needs room for its points and follows its memory as it grows', () => {
  const s = pens(40, 40);
  for (const p of [s.pen, s.ref]) {
    p.setTransform(2, 0, 0, 2, 0, 0);
    p.fillStyle = 'rgba(255,128,0,0.75)';
    p.beginPath();
    p.moveTo(11.5, 10);
    p.arc(10, 10, 1.5, 0, Math.PI * 2);
    p.fill();
  }
  assert.deepEqual(Array.from(s.frame), Array.from(s.ref.words));
  assert.ok(worst(s.frame, pens(40, 40).frame).most > 0);
  assert.throws(() => new FramePen(GlowAdder.create(0, 1024)), /no room for points/);
  // A bigger frame grows the memory: strokes after it land in the new frame.
  const t = pens(8, 8);
  both(t, [[0, 4.5], [8, 4.5]]);
  const big = t.adder.frame(300, 300);
  big.fill(0xff000000);
  t.pen.onto(big, 300, 300);
  path(t.pen, [[0, 100.5, true], [300, 100.5]], 'rgba(255,255,255,1)');
  t.pen.stroke();
  assert.ok(big.subarray(100 * 300, 101 * 300).every((q) => q === 0xffffffff), 'the row drawn in the grown frame');
});
