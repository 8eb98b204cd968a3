// Once a 500-note network has settled, its frames read nothing back from any canvas (a readback
// from an accelerated canvas waits for the GPU), on Chromium's accelerated GL path. Readbacks
// are counted by wrapping the canvas methods in the page before its script runs. And the
// boxes stamps are trimmed to without reading them back hold everything the stamp shows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, staticPage, makeDocument, frames } from './viewer_support.js';
import { installCanvasCounts, readCanvasCounts, resetCanvasCounts, readbacks } from '../../bench/page/canvas_counts.mjs';

let chrome;
before(async () => {
  chrome = await launch({ viewport: { width: 1280, height: 800 }, raster: 'gl' });
});
after(async () => {
  await chrome.close();
});

async function open(n) {
  const page = await chrome.newPage();
  // Full detail and no automatic change of it: the frames counted are the full ones.
  await page.addInitScript(() => localStorage.setItem('mindAtlasSettings', JSON.stringify({ v: 9, gfx: 4, gfxAuto: false, spin: false })));
  await page.addInitScript(installCanvasCounts);
  await page.goto(`file://${staticPage(makeDocument(n))}`);
  await page.waitForSelector('#status-counts');
  await page.evaluate(() => {
    const { app } = window.MindAtlas;
    while (app.sim.running) app.sim.step(app.cfg);
  });
  // Settled: every sprite set and stamp the view asks for is made.
  await page.waitForFunction(() => {
    const { app } = window.MindAtlas;
    const s = app.sprites;
    return app.frameNo > 90 && s.queue.length === 0 && s.stampQueue.length === 0 && s.spareQueue.length === 0 && s.asked.size === 0;
  }, null, { polling: 200 });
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
      const src = blurred ? (size <= 72 ? sprite.blurSmall : sprite.blur)
        : size <= 42 ? sprite.small[0] : size <= 84 ? sprite.small[1] : size <= 168 ? sprite.small[2] : sprite.sharp;
      probe.translate(c, c);
      probe.rotate((r / 16) * Math.PI * 2);
      probe.drawImage(src, -c, -c, size, size);
      const d = probe.getImageData(0, 0, size, size).data;
      const bx = entry.img ? entry.dx : 0, by = entry.img ? entry.dy : 0;
      const ex = entry.img ? bx + entry.width : 0, ey = entry.img ? by + entry.height : 0;
      let outside = 0;
      for (let y = 0; y < size; y++) {
        for (let x = 0; x < size; x++) {
          // Pixels at the floor the old trimming dropped too (alpha 1 of 255) are allowed out.
          if (d[(y * size + x) * 4 + 3] > 1 && (x < bx || x >= ex || y < by || y >= ey)) outside++;
        }
      }
      if (outside) problems.push(`stamp size ${size}, turn ${r}, blurred ${blurred}: ${outside} lit pixels outside its box`);
      if (entry.img && (entry.img.width !== entry.width || entry.img.height !== entry.height)) problems.push(`stamp size ${size}: image ${entry.img.width}x${entry.img.height}, box ${entry.width}x${entry.height}`);
      n++;
    }
    return { checked: n, out: problems };
  });
  assert.ok(checked > 0, 'no stamps were made');
  assert.deepEqual(out, []);
  await page.close();
});
