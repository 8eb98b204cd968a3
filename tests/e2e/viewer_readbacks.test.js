// Once a 500-note network has settled, its frames read nothing back from any canvas (a readback
// from an accelerated canvas waits for the GPU), on Chromium's accelerated GL path. Readbacks
// are counted by wrapping the canvas methods in the page before its script runs. And the
// boxes stamps are trimmed to without reading them back hold everything the stamp shows. Neurons
// added into the base as pixels look as those the canvas draws.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {launch, staticPage, makeDocument, frames} from './viewer_support.js';
import {installCanvasCounts, readCanvasCounts, resetCanvasCounts, readbacks} from '../../bench/page/canvas_counts.mjs';

let chrome;
before(async () => {
  chrome = await launch({ viewport: { width: 1280, height: 800 }, raster: 'gl' });
});
after(async () => {
  await chrome.close();
});

// Every sprite set and stamp the view asks for is made.
const settled = () => {
  const { app } = window.MindAtlas;
  const s = app.sprites;
  return app.frameNo > 90 && s.queue.length === 0 && s.stampQueue.length === 0 && s.spareQueue.length === 0 &&
      s.asked.size === 0;
};

async function open(n, extra = {}) {
  const page = await chrome.newPage();
  // Full detail and no automatic change of it: the frames counted are the full ones.
  await page.addInitScript(
      (extra) => localStorage.setItem(
          'mindAtlasSettings', JSON.stringify({ v: 9, gfx: 4, gfxAuto: false, spin: false, ...extra })),
      extra);
  await page.addInitScript(installCanvasCounts);
  await page.goto(`file://${staticPage(makeDocument(n))}`);
  await page.waitForSelector('#status-counts');
  await page.evaluate(() => {
    const { app } = window.MindAtlas;
    while (app.sim.running) app.sim.step(app.cfg);
  });
  // Stamps made in memory cost the page more than on a GPU: on a loaded machine settling takes minutes.
  await page.waitForFunction(settled, null, { polling: 200, timeout: 400000 });
  return page;
}

test('a settled 500-note page reads nothing back from its canvases', async () => {
  const page = await open(500);
  const counts = await readCanvasCounts(page);
  // The counting works: drawing the page uploaded its frames and made its images meanwhile.
  assert.ok(counts.fullUploads + counts.canvasesMade > 0, `nothing counted at all: ${JSON.stringify(counts)}`);
  await resetCanvasCounts(page);
  const first = await page.evaluate(() => window.MindAtlas.app.frameNo);
  await frames(page, 60);
  const drawn = (await page.evaluate(() => window.MindAtlas.app.frameNo)) - first;
  const c = await readCanvasCounts(page);
  assert.ok(drawn >= 30, `the page drew ${drawn} frames`);
  assert.equal(readbacks(c), 0, `readbacks in ${drawn} settled frames: ${JSON.stringify(c)}`);
  assert.equal(c.fromAccelerated, 0, JSON.stringify(c.where));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('stamps trimmed without reading back hold every pixel they show', async () => {
  const page = await open(40);
  // Each kept stamp is drawn again whole, the way the page draws one into its full square,
  // onto a canvas made for reading: everything lit there must lie inside the kept box.
  const { checked, out } = await page.evaluate(() => {
    const { app } = window.MindAtlas;
    const s = app.sprites;
    const byId = new Map([...s.sprites.values()].map((sp) => [sp.id, sp]));
    const styles = new Map([...s.styleIds].map(([style, id]) => [id, style]));
    const probe = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    const problems = [];
    let n = 0;
    let pixelStamps = 0;
    for (const entry of s.atSize.map.values()) {
      // The stamp's name: style, sprite set, size, blurred, turn.
      const key = entry.key;
      const r = key % 16, blurred = Math.floor(key / 16) % 2, size = Math.floor(key / 32) % 256;
      const sprite = byId.get(Math.floor(key / 8192) % 65536);
      const [glowK, blend] = styles.get(Math.floor(key / (8192 * 65536))).split('|');
      if (!sprite) continue;
      const color = [...s.sprites.entries()].find(([, v]) => v === sprite)[0].split('|')[0];
      probe.canvas.width = size;
      probe.canvas.height = size;
      probe.imageSmoothingQuality = 'high';
      probe.globalCompositeOperation = blend;
      const c = size / 2;
      if (+glowK > 0) {
        const g = (7 * 12 * size) / 320;
        probe.globalAlpha = Math.min(1, 0.22 * glowK);
        probe.drawImage(app.glows.get(color), c - g / 2, c - g / 2, g, g);
        probe.globalAlpha = 1;
      }
      const src = blurred ? (size <= 72 ? sprite.blurSmall : sprite.blur) :
          size <= 42      ? sprite.small[0] :
          size <= 84      ? sprite.small[1] :
          size <= 168     ? sprite.small[2] :
                            sprite.sharp;
      probe.translate(c, c);
      probe.rotate((r / 16) * Math.PI * 2);
      probe.drawImage(src, -c, -c, size, size);
      const d = probe.getImageData(0, 0, size, size).data;
      const kept = entry.img || entry.px;
      const bx = kept ? entry.dx : 0, by = kept ? entry.dy : 0;
      const ex = kept ? bx + entry.width : 0, ey = kept ? by + entry.height : 0;
      let outside = 0;
      for (let y = 0; y < size; y++) {
        for (let x = 0; x < size; x++) {
          // Pixels at the floor the old trimming dropped too (alpha 1 of 255) are allowed out.
          if (d[(y * size + x) * 4 + 3] > 1 && (x < bx || x >= ex || y < by || y >= ey)) outside++;
        }
      }
      if (outside)
        problems.push(`stamp size ${size}, turn ${r}, blurred ${blurred}: ${outside} lit pixels outside its box`);
      if (entry.px) {
        // Kept as pixels: premultiplied, the same as the whole stamp drawn (within rounding).
        if (entry.px.length !== entry.width * entry.height)
          problems.push(`stamp size ${size}: ${entry.px.length} pixels, box ${entry.width}x${entry.height}`);
        // Drawn again as the stamp was: onto a canvas of its box, moved by the box's corner.
        const boxed = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
        boxed.canvas.width = entry.width;
        boxed.canvas.height = entry.height;
        boxed.imageSmoothingQuality = 'high';
        boxed.globalCompositeOperation = blend;
        if (+glowK > 0) {
          const g = (7 * 12 * size) / 320;
          boxed.globalAlpha = Math.min(1, 0.22 * glowK);
          boxed.drawImage(app.glows.get(color), c - g / 2 - bx, c - g / 2 - by, g, g);
          boxed.globalAlpha = 1;
        }
        boxed.translate(c - bx, c - by);
        boxed.rotate((r / 16) * Math.PI * 2);
        boxed.drawImage(src, -c, -c, size, size);
        const bd = boxed.getImageData(0, 0, entry.width, entry.height).data;
        let worst = 0;
        for (let y = 0; y < entry.height; y++) {
          for (let x = 0; x < entry.width; x++) {
            const o = (y * entry.width + x) * 4;
            const p = entry.px[y * entry.width + x];
            for (let ch = 0; ch < 3; ch++)
              worst = Math.max(worst, Math.abs(((p >>> (8 * ch)) & 255) - (bd[o + ch] * bd[o + 3]) / 255));
          }
        }
        if (worst > 2)
          problems.push(`stamp size ${size}, turn ${r}: its pixels differ from the stamp drawn by ${worst.toFixed(1)}`);
        pixelStamps++;
      }
      if (entry.img && (entry.img.width !== entry.width || entry.img.height !== entry.height))
        problems.push(
            `stamp size ${size}: image ${entry.img.width}x${entry.img.height}, box ${entry.width}x${entry.height}`);
      n++;
    }
    return { checked: n, out: problems, pixelStamps };
  });
  assert.ok(checked > 0, 'no stamps were made');
  assert.deepEqual(out, []);
  await page.close();
});

// The settled view (no spin, no signals, so frames repeat) drawn each way, read back whole.
async function view(page, path) {
  await page.evaluate((path) => window.MindAtlas.app.renderer.useCellPath(path), path);
  await frames(page, 3);
  // Stamps made in memory cost the page more than on a GPU: on a loaded machine settling takes minutes.
  await page.waitForFunction(settled, null, { polling: 200, timeout: 400000 });
  await frames(page, 12);
  return page.evaluate(() => {
    const cv = document.querySelector('#view');
    return Array.from(cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data);
  });
}

test('neurons added into the base as pixels look as those the canvas draws', async () => {
  for (const n of [500, 2000]) {
    const page = await open(n, { signals: false });
    const drawn = await view(page, 'drawn');
    const added = await view(page, 'added');
    const stamps =
        await page.evaluate(() => [...window.MindAtlas.app.sprites.atSize.map.values()].filter((e) => e.px).length);
    assert.ok(stamps > 20, `${n} notes: ${stamps} neurons kept as pixels`);
    const again = await view(page, 'drawn');
    let diff = 0, off = 0, noise = 0, lit = 0;
    for (let k = 0; k < drawn.length; k += 4) {
      let most = 0, twice = 0;
      for (let ch = 0; ch < 3; ch++) {
        most = Math.max(most, Math.abs(drawn[k + ch] - added[k + ch]));
        twice = Math.max(twice, Math.abs(drawn[k + ch] - again[k + ch]));
        diff += Math.abs(drawn[k + ch] - added[k + ch]);
      }
      if (most > 24) off++;
      if (twice > 24) noise++;
      if (drawn[k] + drawn[k + 1] + drawn[k + 2] > 120) lit++;
    }
    const pixels = drawn.length / 4;
    // The view shows something, and repeats itself when drawn the same way again.
    assert.ok(lit > pixels * 0.01, `${n} notes: only ${lit} lit pixels`);
    assert.ok(noise < pixels * 0.002, `${n} notes: the same way twice differs in ${noise} pixels`);
    assert.ok(diff / (pixels * 3) < 0.6, `${n} notes: mean difference ${(diff / (pixels * 3)).toFixed(2)}`);
    assert.ok(off < pixels * 0.003, `${n} notes: ${off} of ${pixels} pixels differ by more than 24`);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

// An accelerated canvas spends a pass of its own on the first path stroked in a frame: where
// neurons are added as pixels, the signals' tails are pieces copied from images instead.
test('signal tails stroke no path where neurons are added, and do where they are drawn', async () => {
  const page = await open(300, { signals: true });
  const count = async (path) => {
    await page.evaluate((path) => {
      window.MindAtlas.app.renderer.useCellPath(path);
      const ctx = document.querySelector('#view').getContext('2d');
      const t = (window.__tally = { strokes: 0, withSignals: 0 });
      ctx.stroke = function (...a) {
        t.strokes++;
        return CanvasRenderingContext2D.prototype.stroke.apply(this, a);
      };
      const tick = () => {
        if (window.__tally !== t) return;
        if (window.MindAtlas.app.signals.count > 0) t.withSignals++;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }, path);
    // Signals fire on their own now and then: wait for 20 frames that had some.
    await page.waitForFunction(() => window.__tally.withSignals >= 20, null, { polling: 100, timeout: 120000 });
    return page.evaluate(() => ({ ...window.__tally, bands: window.MindAtlas.app.renderer.bands.size }));
  };
  const drawn = await count('drawn');
  assert.ok(drawn.strokes > 0, `drawn: ${JSON.stringify(drawn)}`);
  const added = await count('added');
  assert.equal(added.strokes, 0, `added: ${JSON.stringify(added)}`);
  assert.ok(added.bands > 0, `added: ${JSON.stringify(added)}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Opened dark, the view's canvas is opaque (the compositor then draws nothing under it). Turned
// light, it is white where a transparent canvas shows the page; light frames multiply onto the
// page, and white multiplies to the same: each pixel P of the opaque frame must equal what the
// transparent one gives, 1 - a + c*a per channel (c, a its colour and alpha), within rounding.
test('a page opened dark has an opaque canvas, and turned light it multiplies as a transparent one', async () => {
  const page = await open(200, { signals: false });
  const attrs = await page.evaluate(() => ({
    opaque: window.MindAtlas.app.opaque,
    alpha: document.querySelector('#view').getContext('2d').getContextAttributes().alpha,
  }));
  assert.deepEqual(attrs, { opaque: true, alpha: false });
  await page.click('#more');
  await page.click('text=Adjust the look');
  await page.selectOption('select[data-key="palette"]', 'paper');
  await page.waitForFunction(() => document.body.classList.contains('light'));
  await frames(page, 3);
  await page.waitForFunction(settled, null, { polling: 200, timeout: 400000 });
  const r = await page.evaluate(() => {
    const { app } = window.MindAtlas;
    const make = (alpha) => {
      const c = document.createElement('canvas');
      c.width = app.canvas.width;
      c.height = app.canvas.height;
      return c.getContext('2d', { alpha, willReadFrequently: true });
    };
    const clear = make(true), white = make(false);
    const now = performance.now();
    const draw = (ctx, opaque) => {
      app.opaque = opaque;
      app.renderer.frame(ctx, now);
    };
    // Twice each: the first round may still ask for images the second has.
    for (let k = 0; k < 2; k++) {
      draw(clear, false);
      draw(white, true);
    }
    app.opaque = true;
    const t = clear.getImageData(0, 0, clear.canvas.width, clear.canvas.height).data;
    const o = white.getImageData(0, 0, white.canvas.width, white.canvas.height).data;
    let worst = 0, drawn = 0, off = 0, sum = 0, opaqueAlpha = true, at = null;
    for (let k = 0; k < t.length; k += 4) {
      const a = t[k + 3];
      if (a > 8) drawn++;
      if (o[k + 3] !== 255) opaqueAlpha = false;
      let most = 0;
      for (let ch = 0; ch < 3; ch++) most = Math.max(most, Math.abs(o[k + ch] - (255 - a + (t[k + ch] * a) / 255)));
      sum += most;
      if (most > 2) off++;
      if (most > worst) {
        worst = most;
        at = [Array.from(t.slice(k, k + 4)), Array.from(o.slice(k, k + 4))];
      }
    }
    return { worst, drawn, off, mean: sum / (t.length / 4), pixels: t.length / 4, opaqueAlpha, at };
  });
  assert.ok(r.opaqueAlpha, 'the opaque canvas has no transparent pixel');
  assert.ok(r.drawn > r.pixels * 0.01, `the light frame drew ${r.drawn} of ${r.pixels} pixels`);
  // Each layer drawn rounds to 8 bits, onto white or onto nothing: a few of 255 apart where
  // faint layers overlap (seen: at most 5, on under 1 % of the pixels; 0.3 on average).
  const seen = JSON.stringify({ ...r, at: undefined });
  assert.ok(r.worst <= 8, `multiplied, the opaque frame differs from the transparent one by up to ${seen}`);
  assert.ok(r.off < r.pixels * 0.02 && r.mean < 0.6, `multiplied, too many pixels differ: ${seen}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});
