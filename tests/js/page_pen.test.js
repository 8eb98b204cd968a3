import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PixelPen, parseColor, flatPieces } from '../../engine/page/src/render/pixel_pen.js';
import { LinkPainter, BAND_ALPHA } from '../../engine/page/src/render/links.js';
import { curveInto, subCurve, hairline } from '../../engine/page/src/render/curves.js';
import { rgba } from '../../engine/page/src/colors.js';
import { seededRandom } from '../../engine/page/src/hash.js';

const channels = (p) => [p & 255, (p >>> 8) & 255, (p >>> 16) & 255, p >>> 24];
const alphaSum = (pen) => pen.words.reduce((s, v) => s + (v >>> 24), 0);
const inked = (pen) => [...pen.words.keys()].filter((o) => pen.words[o] !== 0);

function line(pen, pts, css = 'rgba(255,255,255,1)', width = 1) {
  pen.strokeStyle = css;
  pen.lineWidth = width;
  pen.beginPath();
  pts.forEach(([x, y], k) => (k ? pen.lineTo(x, y) : pen.moveTo(x, y)));
  pen.stroke();
}

test('colours are read premultiplied, and what the pen cannot read is an error', () => {
  const cases = [
    ['#ff8000', [255, 128, 0, 255]],
    ['#fff', [255, 255, 255, 255]],
    ['rgba(200,100,50,0.5)', [100, 50, 25, 127.5]],
    ['rgba(10, 20, 30, 1.5)', [10, 20, 30, 255]],
    ['rgb(1,2,3)', [1, 2, 3, 255]],
    ['rgba(255,255,255,2e-2)', [5.1, 5.1, 5.1, 5.1]],
  ];
  for (const [css, want] of cases) parseColor(css).forEach((v, k) => assert.ok(Math.abs(v - want[k]) < 1e-9, `${css}: ${parseColor(css)}`));
  for (const bad of ['red', '#12', 'hsl(0,0%,0%)', 'rgba(1,2)', '']) assert.throws(() => parseColor(bad), /unsupported colour/, bad);
});

test('a one-pixel line lays its ink across the two nearest pixels, once along its length', () => {
  // [name, points, ink expected in the alpha channel (sum, 255 a pixel of length), pixels inked]
  const cases = [
    ['on a pixel row', [[2, 4.5], [12, 4.5]], 10 * 255, 10],
    ['between two rows', [[2, 5], [12, 5]], 10 * 255, 20],
    ['backwards', [[12, 5], [2, 5]], 10 * 255, 20],
    ['upright', [[6.5, 1], [6.5, 9]], 8 * 255, 8],
    ['diagonal', [[1, 1], [9, 9]], 8 * 255, null],
    ['a polyline is inked once at its joints', [[2, 4.5], [7, 4.5], [12, 4.5]], 10 * 255, 10],
    ['off the buffer on both sides', [[-20, 3.5], [40, 3.5]], 20 * 255, 20],
    ['a pixel long', [[3.6, 2.5], [4.6, 2.5]], 255, 1],
  ];
  for (const [name, pts, ink, count] of cases) {
    const pen = new PixelPen();
    pen.resize(20, 10);
    line(pen, pts);
    // Each pixel rounds its share to a whole level.
    assert.ok(Math.abs(alphaSum(pen) - ink) <= inked(pen).length * 0.5 + 1, `${name}: ink ${alphaSum(pen)} want ${ink}`);
    if (count !== null) assert.equal(inked(pen).length, count, name);
  }
  // Reversed, a line inks the same pixels alike.
  const a = new PixelPen(), b = new PixelPen();
  a.resize(30, 30);
  b.resize(30, 30);
  line(a, [[3.2, 4.7], [25.1, 19.3]]);
  line(b, [[25.1, 19.3], [3.2, 4.7]]);
  assert.deepEqual(Array.from(a.words), Array.from(b.words));
  // A thinner line carries that much less ink.
  const thin = new PixelPen();
  thin.resize(20, 10);
  line(thin, [[2, 4.5], [12, 4.5]], 'rgba(255,255,255,0.8)', 0.5);
  assert.ok(Math.abs(alphaSum(thin) - 10 * 255 * 0.4) <= 10, `thin ink ${alphaSum(thin)}`);
});

test('ink is laid over what is there', () => {
  const pen = new PixelPen();
  pen.resize(6, 4);
  pen.setTransform(2, 0, 0, 2, 0, 0);
  // Page y 1.25 is device row 2's centre: one full row, over device x 0..6.
  line(pen, [[0, 1.25], [3, 1.25]], 'rgba(40,80,120,1)');
  line(pen, [[0, 1.25], [3, 1.25]], 'rgba(200,100,0,0.5)');
  for (let x = 0; x < 6; x++) assert.deepEqual(channels(pen.words[2 * 6 + x]), [120, 90, 60, 255], `pixel ${x}`);
  // Over nothing, half ink stays half: premultiplied colour and alpha.
  line(pen, [[0, 0.25], [3, 0.25]], 'rgba(200,100,0,0.5)');
  assert.deepEqual(channels(pen.words[0]), [100, 50, 0, 128]);
  assert.equal(pen.words[6], 0, 'the rest untouched');
});

test('discs are filled with a soft rim; only whole circles, and only discs', () => {
  const pen = new PixelPen();
  pen.resize(40, 40);
  pen.setTransform(2, 0, 0, 2, 0, 0);
  pen.fillStyle = 'rgba(255,255,255,1)';
  pen.beginPath();
  pen.moveTo(11.5, 10);
  pen.arc(10, 10, 1.5, 0, Math.PI * 2);
  pen.fill();
  // Radius 3 device pixels: about 28 pixels of area, centred on (20, 20).
  const area = alphaSum(pen) / 255;
  assert.ok(Math.abs(area - Math.PI * 9) < 2, `area ${area}`);
  let cx = 0, cy = 0;
  for (const o of inked(pen)) {
    cx += ((o % 40) + 0.5) * (pen.words[o] >>> 24);
    cy += (Math.floor(o / 40) + 0.5) * (pen.words[o] >>> 24);
  }
  assert.ok(Math.abs(cx / alphaSum(pen) - 20) < 0.05 && Math.abs(cy / alphaSum(pen) - 20) < 0.05);
  assert.throws(() => pen.arc(5, 5, 2, 0, Math.PI), /whole circles/);
  pen.beginPath();
  pen.moveTo(1, 1);
  pen.lineTo(5, 1);
  assert.throws(() => pen.fill(), /only discs/);
});

test('curves are flattened to within a fifth of a pixel', () => {
  const rand = seededRandom(3);
  for (let trial = 0; trial < 200; trial++) {
    const p = Array.from({ length: 8 }, () => (rand() - 0.5) * (trial < 100 ? 60 : 900));
    const n = flatPieces(...p);
    const at = (t, c) => { const u = 1 - t; return u * u * u * p[c] + 3 * u * u * t * p[2 + c] + 3 * u * t * t * p[4 + c] + t * t * t * p[6 + c]; };
    for (let k = 0; k < n; k++) {
      const ax = at(k / n, 0), ay = at(k / n, 1), bx = at((k + 1) / n, 0), by = at((k + 1) / n, 1);
      for (let s = 1; s < 8; s++) {
        const t = (k + s / 8) / n;
        const x = at(t, 0), y = at(t, 1);
        const len = Math.hypot(bx - ax, by - ay);
        const d = len < 1e-9 ? Math.hypot(x - ax, y - ay) : Math.abs((bx - ax) * (ay - y) - (ax - x) * (by - ay)) / len;
        if (n < 64) assert.ok(d <= 0.2 + 1e-9, `trial ${trial}: ${d} off with ${n} pieces`);
      }
    }
  }
  assert.equal(flatPieces(0, 0, 1, 0, 2, 0, 3, 0), 1, 'a straight line is one piece');
});

test('what the pen drew is added onto a frame once a pixel, with saturation, and cleared exactly', () => {
  const pen = new PixelPen();
  pen.resize(16, 16);
  // Ink too faint to round up first, then strong ink over the same pixels, then more.
  line(pen, [[0, 3.5], [16, 3.5]], 'rgba(255,255,255,0.001)');
  assert.equal(inked(pen).length, 0);
  line(pen, [[0, 3.5], [16, 3.5]], 'rgba(255,0,0,0.5)');
  line(pen, [[2.5, 0], [2.5, 16]], 'rgba(0,255,0,0.5)');
  line(pen, [[0, 3.5], [16, 3.5]], 'rgba(0,0,255,0.5)');
  const drawn = pen.words.slice();
  // A frame bright enough in red that adding overflows there and nowhere else.
  const frame = new Uint32Array(16 * 16).fill(0xff0a14f0);
  pen.addOnto(frame);
  for (let o = 0; o < frame.length; o++) {
    const p = drawn[o];
    const want = [Math.min(255, 0xf0 + (p & 255)), Math.min(255, 0x14 + ((p >>> 8) & 255)), Math.min(255, 0x0a + ((p >>> 16) & 255)), 255];
    const got = [frame[o] & 255, (frame[o] >>> 8) & 255, (frame[o] >>> 16) & 255, frame[o] >>> 24];
    assert.deepEqual(got, want, `pixel ${o}`);
  }
  assert.ok(inked(pen).length > 16, 'the lines are there');
  pen.resize(16, 16);
  assert.equal(inked(pen).length, 0, 'cleared');
  const again = new Uint32Array(16 * 16).fill(0xff0a14f0);
  pen.addOnto(again);
  assert.ok(again.every((q) => q === 0xff0a14f0), 'nothing left to add');
});

test('the link bands drawn by the pen: every kept link inked in its colour, hidden ones not', () => {
  // Three notes in a row and one hidden; links 0-1 (red end) and 1-2 (blue end), 2-3 hidden.
  const scene = {
    n: 4, E: 3,
    ea: Int32Array.of(0, 1, 2), eb: Int32Array.of(1, 2, 3),
    deg: Int32Array.of(1, 2, 3, 1),
    sx: Float32Array.of(10, 60, 110, 150), sy: Float32Array.of(30, 30, 30, 30),
    fog: Float32Array.of(1, 1, 1, 1), ok: Uint8Array.of(1, 1, 1, 0),
    slots: Int32Array.of(0, 1, 1, 0), palette: ['#ff0000', '#0000ff'],
    dim: 1, style: 'fiber', linkAlpha: 1, linkWidth: 1, detail: 2,
  };
  const pen = new PixelPen();
  pen.resize(160, 60);
  new LinkPainter().draw(pen, scene);
  const colourAt = (x0, x1) => {
    let red = 0, blue = 0;
    for (const o of inked(pen)) {
      const x = o % 160;
      if (x < x0 || x >= x1) continue;
      const [r, , b] = channels(pen.words[o]);
      red += r;
      blue += b;
    }
    return { red, blue };
  };
  const left = colourAt(12, 50), right = colourAt(62, 100), hidden = colourAt(115, 160);
  assert.ok(left.red > 0 && left.blue === 0, `0-1 is red: ${JSON.stringify(left)}`);
  assert.ok(right.blue > 0 && right.red === 0, `1-2 takes the colour of its less-linked end: ${JSON.stringify(right)}`);
  assert.deepEqual(hidden, { red: 0, blue: 0 }, 'a link to a hidden note is not drawn');
});

test('a near fibre at full detail lays its glow with each piece: the look of a glow stroked under the fibre', () => {
  // One near link, along a row (a little bowed) from note 0 (the less-linked end) to note 1.
  const scene = {
    n: 2, E: 1, ea: Int32Array.of(0), eb: Int32Array.of(1), deg: Int32Array.of(1, 2),
    sx: Float32Array.of(10, 290), sy: Float32Array.of(30.3, 30.3),
    fog: Float32Array.of(1, 1), ok: Uint8Array.of(1, 1), slots: Int32Array.of(0, 0), palette: ['#40c0ff'],
    dim: 1, style: 'fiber', linkAlpha: 1, linkWidth: 1, detail: 2,
  };
  const w = 300, h = 60;
  const merged = new PixelPen();
  merged.resize(w, h);
  // Pixels along the way, counted: the curve is about once as long as its 280 columns, and
  // the knobs near its end add a quarter of that.
  let along = 0;
  const hair = merged.hair;
  merged.hair = function (x0, y0, x1, y1, ...rest) {
    along += Math.max(Math.abs(x1 - x0), Math.abs(y1 - y0));
    return hair.call(this, x0, y0, x1, y1, ...rest);
  };
  new LinkPainter().draw(merged, scene);
  assert.ok(along < 280 * 1.35, `the glow and the fibre in one stroke: ${along} pixels along`);
  // The look it stands for: the glow (a four-pixel hairline at 0.35 of the band's alpha)
  // stroked along the whole curve, then the fibre's three tapering pieces over it.
  const cp = new Float64Array(8);
  curveInto(cp, 0, 10, 30.3, 290, 30.3, 0, 1, false);
  const ref = new PixelPen();
  ref.resize(w, h);
  const piece = (t0, t1, [lw, a]) => {
    const q = new Float64Array(8);
    subCurve(cp, 0, t0, t1, q);
    ref.strokeStyle = rgba('#40c0ff', a);
    ref.lineWidth = lw;
    ref.beginPath();
    ref.moveTo(q[0], q[1]);
    ref.bezierCurveTo(q[2], q[3], q[4], q[5], q[6], q[7]);
    ref.stroke();
  };
  const alpha = BAND_ALPHA[2];
  piece(0, 1, hairline(4, alpha * 0.35));
  for (const [t0, t1, wd] of [[0, 0.36, 1.7], [0.36, 0.7, 1.15], [0.7, 0.9, 0.75]]) piece(t0, t1, hairline(wd, Math.min(1, alpha * 2.4)));
  // Along the fibre, short of the knobs near its end: laying inks g and p at once instead of
  // one over the other differs only where a pixel is partly covered (by c): c(1 - c)gp, a
  // quarter of their product at most, and at most half of it over a column's two pixels.
  const [glw, gla] = hairline(4, alpha * 0.35);
  const [plw, pla] = hairline(1.7, Math.min(1, alpha * 2.4));
  const g = glw * gla, p = plw * pla;
  const most = Math.ceil((255 * g * p) / 4) + 1;
  let sumMerged = 0, sumRef = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 12; x < 200; x++) {
      const a = channels(merged.words[y * w + x]), b = channels(ref.words[y * w + x]);
      a.forEach((v, c) => assert.ok(Math.abs(v - b[c]) <= most, `(${x}, ${y}) channel ${c}: ${v} vs ${b[c]}`));
      sumMerged += a[3];
      sumRef += b[3];
    }
  }
  const bound = (g * p) / 2 / (g + p - g * p);
  assert.ok(sumRef > 0 && sumMerged <= sumRef && sumRef - sumMerged <= sumRef * bound + 2 * (200 - 12), `${sumMerged} vs ${sumRef}`);
  // Past the fibre's end the glow goes on alone.
  const tail = (pen) => {
    let sum = 0;
    for (let y = 0; y < h; y++) sum += channels(pen.words[y * w + 286])[3];
    return sum;
  };
  assert.ok(tail(merged) > 0 && Math.abs(tail(merged) - tail(ref)) <= 2, `${tail(merged)} vs ${tail(ref)}`);
});
