// The network tools against the live engine: a path between two notes found with the search
// box, growth replayed and its video saved, three actions run from the command palette, a
// screenshot saved through the server; pictures of the progress window and the palette.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launch, startEngine, engineBuilt, writeVault, until, buildDir } from './viewer_support.js';

const skip = !engineBuilt() && 'the engine is not built';
const shots = join(buildDir, 'screens');
let chrome;
before(async () => {
  mkdirSync(shots, { recursive: true });
  if (!skip) chrome = await launch();
});
after(async () => {
  if (chrome) await chrome.close();
});

const indexOf = (page, name) => page.evaluate((n) => window.MindAtlas.app.graph.nodes.findIndex((r) => r.n === n), name);

test('path, replay with its video, palette actions and a screenshot in the live view', { skip }, async () => {
  const vault = writeVault({
    'Biology/Units/Alpha.md': '# Alpha\nSee [[Beta]].\n',
    'Biology/Units/Beta.md': '# Beta\nOn to [[Gamma]].\n',
    'Biology/Units/Gamma.md': '# Gamma\nThe end of the chain.\n',
    'History/Units/Delta.md': '# Delta\nNo links at all.\n',
    'History/Units/Epsilon.md': '# Epsilon\nSee [[Delta]].\n',
  });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage();
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');

    // Path: from Alpha, the second note found with the search box.
    await page.evaluate((i) => window.MindAtlas.app.goTo(i), await indexOf(page, 'Alpha'));
    await page.click('#more');
    await page.click('#more-menu .menu-item >> text="Path to…"');
    assert.match(await page.textContent('[data-pill="path"]'), /^Path from Alpha: click another note, or find it with \//);
    await page.keyboard.press('/');
    await page.keyboard.type('Gamma');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#path-text');
    assert.equal(await page.textContent('#path-text'), 'Path Alpha → Gamma · 2 links');
    assert.deepEqual(await page.$$eval('[data-pill="path"] li', (ls) => ls.map((l) => l.textContent)), ['Alpha', 'Beta', 'Gamma']);
    await page.click('[data-pill="path"] [data-act="clear"]');
    // No chain between classes: the message says so.
    await page.evaluate((i) => window.MindAtlas.app.goTo(i), await indexOf(page, 'Alpha'));
    await page.evaluate(() => window.MindAtlas.tools.open('path'));
    await page.evaluate((i) => window.MindAtlas.app.select(i), await indexOf(page, 'Delta'));
    assert.equal(await page.textContent('[data-pill="path"]'), 'No chain of links connects “Alpha” and “Delta”.Clear');
    await page.click('[data-pill="path"] button');

    // Replay: every note grows back; recording it saves a WebM through /video.
    await page.evaluate(() => { window.MindAtlas.app.cfg.replaySpeed = 8; });
    await page.keyboard.press('Escape');
    await page.keyboard.press('g');
    await page.waitForSelector('#replay-count');
    await page.waitForFunction(() => document.getElementById('replay-count').textContent === '5 / 5 notes');
    assert.equal(await page.evaluate(() => window.MindAtlas.app.replay !== null), true);
    await page.click('#replay-record');
    await page.waitForFunction(() => typeof window.MindAtlas.app.lastVideo === 'string', null, { timeout: 120000 });
    const video = await page.evaluate(() => window.MindAtlas.app.lastVideo);
    assert.ok(video.startsWith(engine.home), `saved in the private home: ${video}`);
    const bytes = readFileSync(video);
    assert.ok(bytes.length > 1000, `a real video: ${bytes.length} bytes`);
    assert.deepEqual([...bytes.subarray(0, 4)], [0x1a, 0x45, 0xdf, 0xa3], 'a WebM file');
    await page.click('#replay-close');
    assert.equal(await page.evaluate(() => window.MindAtlas.app.replay), null);

    // Palette: three actions run from it, and a note gone to.
    const palette = async (query) => {
      await page.keyboard.press('Control+k');
      await page.waitForSelector('#palette:not([hidden])');
      await page.keyboard.type(query);
    };
    await palette('insig');
    assert.equal(await page.textContent('#palette-list .pal-item.on span'), 'Insights');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.win[data-win="insights"]:not([hidden]) #ins-counts');
    assert.match(await page.textContent('#ins-counts'), /^5notes3links1\.2links per note5new this week$/);
    await palette('progress');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.win[data-win="progress"]:not([hidden]) #pw-heat');
    assert.equal(await page.$$eval('#pw-heat i', (c) => c.length), 140);
    await page.screenshot({ path: join(shots, 'nav-progress.png') });
    await palette('zen');
    await page.keyboard.press('Enter');
    await until(() => page.evaluate(() => document.body.classList.contains('zen')), 'zen mode');
    await page.click('#zen-leave');
    await palette('gamm');
    assert.equal(await page.$eval('#palette-list .pal-head', (h) => h.textContent), 'Notes');
    await page.screenshot({ path: join(shots, 'nav-palette.png') });
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => window.MindAtlas.app.selected), await indexOf(page, 'Gamma'));
    // Escape closes it without clearing the selection.
    await palette('x');
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#palette', (p) => p.hidden), true);
    assert.equal(await page.evaluate(() => window.MindAtlas.app.selected), await indexOf(page, 'Gamma'));

    // Screenshot through the server.
    await page.keyboard.press('p');
    await page.waitForFunction(() => /^Screenshot saved to /.test(document.getElementById('toast')?.textContent || ''));
    const shot = (await page.textContent('#toast')).slice('Screenshot saved to '.length);
    assert.ok(shot.startsWith(engine.home) && existsSync(shot), shot);
    assert.deepEqual([...readFileSync(shot).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    assert.ok(statSync(shot).size > 1000);
    assert.deepEqual(page.errors, []);
  } finally {
    await engine.stop();
  }
});
