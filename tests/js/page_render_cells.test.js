// Neurons kept as pixels: packed premultiplied as the base layer adds them, and added into a
// dark frame's base after the links (the canvas used to draw them over the links).
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {packPremultiplied} from '../../engine/page/src/render/sprites.js';
import {BaseLayer} from '../../engine/page/src/render/base_layer.js';

test('canvas pixels pack premultiplied, red in the low byte', () => {
  const cases = [
    // r, g, b, a as a canvas gives them back -> packed word
    [[0, 0, 0, 0], 0],
    [[255, 0, 0, 255], 0xff0000ff],
    [[0, 255, 0, 128], (128 << 24) | (128 << 8)],
    [[200, 100, 50, 51], ((51 << 24) | (10 << 16) | (20 << 8) | 40) >>> 0],
    // Colour under no alpha is nothing.
    [[255, 255, 255, 0], 0],
  ];
  const data = new Uint8ClampedArray(cases.flatMap(([rgba]) => rgba));
  const px = packPremultiplied(data);
  assert.equal(px.length, cases.length);
  cases.forEach(([rgba, want], k) => assert.equal(px[k] >>> 0, want >>> 0, `pixel ${rgba}`));
});

// A 4-by-2 base on a black background, put into a stand-in context that keeps what was put.
function layer() {
  const base = new BaseLayer(null);
  const w = 4, h = 2;
  base.adopt('k', w, h, new Uint8ClampedArray(w * h * 4).fill(0).map((v, k) => (k % 4 === 3 ? 255 : 0)));
  base.words = new Uint32Array(w * h);
  base.image = new ImageData(new Uint8ClampedArray(base.words.buffer), w, h);
  const put = [];
  const ctx = { putImageData: (img) => put.push(new Uint32Array(img.data.buffer.slice(0))) };
  return { base, ctx, put };
}

globalThis.ImageData ??= class {
  constructor(data, w, h) {
    this.data = data;
    this.width = w;
    this.height = h;
  }
};

test('cells are added after the links, saturating, at whole pixels, clipped to the frame', () => {
  const { base, ctx, put } = layer();
  base.begin();
  // A 2-by-1 cell of (100, 10, 0) and (200, 0, 0) at x = 1 on the first row, and one hanging
  // off the right edge at half alpha on the second (red 128, then a pixel past the edge).
  const cell = { px: Uint32Array.of(100 | (10 << 8), 200), width: 2, height: 1 };
  base.addCell(cell, 1, 0, 1);
  base.addCell({ px: Uint32Array.of(0x000080, 0x0000ff), width: 2, height: 1 }, 3, 1, 0.5);
  // The links paint (120, 0, 0) over pixel 2 of the first row: the cell adds onto that.
  base.end(ctx, null, (words) => {
    words[2] = (words[2] & 0xff000000) | 120;
  });
  assert.equal(put.length, 1);
  const row = Array.from(put[0], (p) => [p & 255, (p >>> 8) & 255, (p >>> 16) & 255]);
  assert.deepEqual(row.slice(0, 4), [[0, 0, 0], [100, 10, 0], [255, 0, 0], [0, 0, 0]]);
  assert.deepEqual(row.slice(4, 8), [[0, 0, 0], [0, 0, 0], [0, 0, 0], [64, 0, 0]]);
  // The next frame starts without them.
  base.begin();
  base.end(ctx);
  assert.ok(Array.from(put[1]).every((p) => (p & 0xffffff) === 0));
});

test('with a base made elsewhere, cells go onto it rather than replace it', () => {
  const { base, ctx, put } = layer();
  base.begin();
  base.addCell({ px: Uint32Array.of(0x10), width: 1, height: 1 }, 0, 0, 1);
  const made = new ImageData(new Uint8ClampedArray(new Uint32Array(8).fill(0xff000020).buffer), 4, 2);
  base.end(ctx, made);
  assert.equal(put[0][0] & 0xffffff, 0x30);
  assert.equal(put[0][1] & 0xffffff, 0x20);
});

// Flashing neurons are added swollen: the picture scaled from its corner, each pixel taking the
// four nearest of the picture's at its centre, as a canvas scales an image.
test('a swollen cell is added scaled, bilinear from the picture, clipped and saturating', async () => {
  const {addScaled, addRect} = await import('../../engine/page/src/render/base_layer.js');
  const red = (words) => Array.from(words, (p) => p & 255);
  const frame = (w, h, fill = 0xff000000) => new Uint32Array(w * h).fill(fill);
  // One 100-red pixel scaled by 2 from (0, 0): its 2x2 block; pixel centres 0.5 and 1.5 map to
  // 0.25 and 0.75 of the pixel, whose neighbours outside the picture are empty.
  const cases = [
    // name, picture (reds, pw, ph), frame w x h, x0, y0, scale, alpha, expected reds of the frame
    ['one pixel doubled', [[100], 1, 1], [3, 3], 0, 0, 2, 1, [56, 56, 0, 56, 56, 0, 0, 0, 0]],
    ['at scale 1 it is the picture', [[10, 20, 30, 40], 2, 2], [3, 2], 1, 0, 1, 1, [0, 10, 20, 0, 30, 40]],
    ['half alpha', [[200], 1, 1], [1, 1], 0, 0, 1, 0.5, [100]],
    ['past the edges is dropped', [[10, 20, 30, 40], 2, 2], [2, 2], -1, -1, 1, 1, [40, 0, 0, 0]],
    ['no alpha adds nothing', [[200], 1, 1], [1, 1], 0, 0, 1, 0, [0]],
  ];
  for (const [name, [reds, pw, ph], [w, h], x0, y0, scale, alpha, want] of cases) {
    const out = frame(w, h);
    addScaled(out, w, h, Uint32Array.from(reds), pw, ph, x0, y0, scale, alpha);
    assert.deepEqual(red(out), want, name);
    assert.ok(Array.from(out).every((p) => p >>> 24 === 0xff), `${name}: the frame stays opaque`);
  }
  // At scale 1 and a whole pixel it adds exactly what addRect adds, colour by colour.
  const px = Uint32Array.from({ length: 12 }, (_, k) => ((k * 37) & 255) | (((k * 91) & 255) << 8) | (((k * 53) & 255) << 16));
  const a = frame(6, 5, 0xff102030), b = frame(6, 5, 0xff102030);
  addScaled(a, 6, 5, px, 4, 3, 1, 2, 1, 0.75);
  addRect(b, 6, 5, px, 4, 3, 1, 2, 0.75);
  for (let k = 0; k < a.length; k++)
    for (const sh of [0, 8, 16])
      assert.ok(Math.abs(((a[k] >>> sh) & 255) - ((b[k] >>> sh) & 255)) <= 1, `pixel ${k}, shift ${sh}`);
  // Channels stop at 255 each on their own.
  const full = frame(1, 1, 0xff00f0f0);
  addScaled(full, 1, 1, Uint32Array.of(0x00202020), 1, 1, 0, 0, 1, 1);
  assert.equal(full[0] >>> 0, 0xff20ffff);
});
