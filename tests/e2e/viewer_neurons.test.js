// Neurons stay neurons as the view zooms in: what each frame drew as a cell or as a plain glow
// (the renderer's tally of the notes centred on screen), at three zoom levels, with screenshots.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch, staticPage, makeDocument, tempDir } from './viewer_support.js';

let chrome;
const shots = process.env.LF_SHOTS || tempDir('lf-shots-');
before(async () => {
  chrome = await launch({ viewport: { width: 1280, height: 820 } });
});
after(async () => {
  await chrome.close();
});

async function open(n) {
  const page = await chrome.newPage();
  // Full detail throughout: automatic detail on a busy machine would change what is measured.
  await page.addInitScript(() => localStorage.setItem('mindAtlasSettings', JSON.stringify({ v: 9, gfx: 4, gfxAuto: false, spin: false })));
  await page.goto(`file://${staticPage(makeDocument(n))}`);
  await page.waitForSelector('#status-counts');
  await page.evaluate(() => {
    const { app } = window.MindAtlas;
    while (app.sim.running) app.sim.step(app.cfg);
  });
  return page;
}

// Wheel steps over the canvas, then waits until the camera has arrived and the frame shows
// the nearest note in view as a cell (its images are made a few a frame). Returns the tally.
async function zoomAndSettle(page, steps) {
  for (let k = 0; k < steps; k++) {
    await page.mouse.move(640, 410);
    await page.mouse.wheel(0, -100);
  }
  await page.waitForFunction(() => {
    const { app } = window.MindAtlas;
    const cam = app.cam;
    return Math.abs(cam.dist - cam.wantDist) < 0.01 * cam.wantDist;
  }, null, { timeout: 20000 });
  let last = '';
  await page.waitForFunction(() => {
    const t = window.MindAtlas.app.renderer.tally;
    return !!t && t.nearestNeuron && t.neurons > 0;
  }, null, { timeout: 30000 }).catch(async () => {
    last = JSON.stringify(await page.evaluate(() => window.MindAtlas.app.renderer.tally));
  });
  // A few more frames so stamps asked for meanwhile are made.
  await page.waitForFunction(() => {
    const { app } = window.MindAtlas;
    return app.sprites.stampQueue.length === 0 && app.sprites.queue.length === 0;
  }, null, { timeout: 30000 }).catch(() => {});
  const tally = await page.evaluate(() => ({ ...window.MindAtlas.app.renderer.tally }));
  return { tally, last };
}

test('a 28-note vault keeps its neurons at three zoom levels, the nearest in view always a cell', async () => {
  const page = await open(28);
  const seen = [];
  for (const [name, steps] of [['overview', 0], ['three wheel steps', 3], ['close-up', 9]]) {
    const { tally, last } = await zoomAndSettle(page, steps);
    await page.screenshot({ path: join(shots, `neurons-28-${name.replace(/ /g, '-')}.png`) });
    assert.equal(last, '', `${name}: the nearest note in view never became a cell: ${last}`);
    const shown = tally.neurons + tally.orbs;
    assert.ok(shown > 0, `${name}: notes in view`);
    // Far enough out every note in view fits the budget; in a close-up a few cells fill the
    // screen and spend it (the nearest always among them).
    const want = steps < 9 ? shown - 1 : 2;
    assert.ok(tally.neurons >= want, `${name}: ${tally.neurons} of ${shown} notes in view drawn as cells`);
    seen.push([name, tally.neurons, shown]);
  }
  assert.ok(seen[2][2] < seen[0][2], `the close-up shows fewer notes than the overview: ${JSON.stringify(seen)}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a 2,000-note vault zoomed in spends the sprite budget on the notes in view', async () => {
  const page = await open(2000);
  const { tally, last } = await zoomAndSettle(page, 14);
  await page.screenshot({ path: join(shots, 'neurons-2000-zoomed.png') });
  assert.equal(last, '', `the nearest note in view never became a cell: ${last}`);
  // The nearest few in view fill the screen and the budget; before, not one was a cell.
  assert.ok(tally.neurons >= 3, `cells in view: ${JSON.stringify(tally)}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});
