// The network tools against the live engine: a path between two notes found with the search
// box, growth replayed and its video saved, three actions run from the command palette, a
// screenshot saved through the server; pictures of the progress window and the palette.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { launch, startEngine, engineBuilt, writeVault, writeNote, until, buildDir } from './viewer_support.js';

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

// The PNG's own width and height, from its header.
const pngSize = (bytes) => [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];

test('going to hidden notes, back and forward, a saved view restored after a reload, wallpapers and tones', { skip }, async () => {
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
    const ready = async () => {
      await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    };
    await page.goto(engine.url);
    await ready();
    const state = () => page.evaluate(() => {
      const { app } = window.MindAtlas;
      return {
        selected: app.selected >= 0 ? app.graph.nodes[app.selected].n : null,
        hidden: [...app.hiddenGroups].map((g) => app.graph.groups[g].name).sort(),
        focus: !!app.focusSet,
        replay: !!app.replay,
        pills: [...document.querySelectorAll('#nav-pills [data-pill]')].map((p) => p.dataset.pill).sort(),
      };
    });
    const goToByPalette = async (name) => {
      await page.keyboard.press('Control+k');
      await page.waitForSelector('#palette:not([hidden])');
      await page.keyboard.type(name);
      await page.waitForFunction((n) => document.querySelector('#palette-list .pal-item.on span')?.textContent === n, name);
      await page.keyboard.press('Enter');
    };

    // Its group switched off in the legend: going to the note switches every group back on.
    await page.click('#legend .legend-row >> text="History"');
    assert.deepEqual((await state()).hidden, ['History']);
    await goToByPalette('Delta');
    assert.deepEqual(await state(), { selected: 'Delta', hidden: [], focus: false, replay: false, pills: [] });
    assert.equal(await page.$$eval('#legend .legend-row.off', (r) => r.length), 0, 'the legend shows every group on');

    // Outside focus: focus is left. Not grown yet in a paused replay: the replay closes.
    await page.evaluate((i) => window.MindAtlas.app.goTo(i), await indexOf(page, 'Alpha'));
    await page.evaluate(() => window.MindAtlas.tools.open('focus'));
    assert.deepEqual(await state(), { selected: 'Alpha', hidden: [], focus: true, replay: false, pills: ['focus'] });
    await goToByPalette('Epsilon');
    assert.deepEqual(await state(), { selected: 'Epsilon', hidden: [], focus: false, replay: false, pills: [] });
    await page.keyboard.press('Escape');
    await page.keyboard.press('g');
    await page.waitForSelector('#replay-play');
    await page.click('#replay-play');
    await page.$eval('#replay-range', (r) => { r.value = '0'; r.dispatchEvent(new Event('input')); });
    assert.equal(await page.textContent('#replay-what'), 'The beginning');
    await goToByPalette('Gamma');
    assert.deepEqual(await state(), { selected: 'Gamma', hidden: [], focus: false, replay: false, pills: [] });

    // Back and forward through the selected notes.
    await page.evaluate((i) => window.MindAtlas.app.goTo(i), await indexOf(page, 'Beta'));
    const walk = [['[', 'Gamma'], ['[', 'Epsilon'], [']', 'Gamma'], [']', 'Beta']];
    for (const [key, want] of walk) {
      await page.keyboard.press(key);
      assert.equal((await state()).selected, want, `${key} gives ${want}`);
    }
    await page.keyboard.press(']');
    await until(async () => (await page.textContent('#toast')) === 'No later note to go forward to.', 'the end of the history');

    // A saved view: sphere, coloured by links, History off, Beta selected; saved, changed,
    // reloaded, and restored with Shift+1.
    await page.keyboard.press('3');
    // Groups first: coloured by links, the legend shows the link buckets instead.
    await page.click('#legend .legend-row >> text="History"');
    await page.evaluate(() => {
      const { app } = window.MindAtlas;
      app.cfg.colorBy = 'links';
      app.recolor();
      app.changed();
    });
    await page.evaluate(() => window.MindAtlas.tools.open('views'));
    await page.fill('#view-name', 'Exam prep');
    await page.click('#view-save');
    assert.deepEqual(await page.$$eval('.nav-view-load', (b) => b.map((x) => x.textContent)), ['Exam prep']);
    await until(async () => {
      const saved = await fetch(`${engine.url}settings`).then((r) => r.json(), () => null);
      return Array.isArray(saved?.views) && saved.views.some((v) => v.name === 'Exam prep');
    }, 'the view saved on the server');
    await page.reload();
    await ready();
    assert.deepEqual(await state(), { selected: null, hidden: [], focus: false, replay: false, pills: [] });
    assert.equal(await page.evaluate(() => window.MindAtlas.app.cfg.shape), 'sphere');
    await page.keyboard.press('1');
    await page.keyboard.press('Shift+Digit1');
    await until(async () => (await page.textContent('#toast')) === 'View: Exam prep', 'the view loaded');
    assert.deepEqual(await state(), { selected: 'Beta', hidden: ['History'], focus: false, replay: false, pills: [] });
    assert.deepEqual(await page.evaluate(() => [window.MindAtlas.app.cfg.shape, window.MindAtlas.app.cfg.colorBy]), ['sphere', 'links']);
    await page.keyboard.press('Shift+Digit2');
    await until(async () => /^No saved view 2 yet/.test(await page.textContent('#toast')), 'no second view');

    // Wallpapers at their sizes, saved through the server; the view comes back to the window.
    const before = await page.evaluate(() => [window.MindAtlas.app.canvas.width, window.MindAtlas.app.canvas.height]);
    for (const [id, size] of [['wallpaper-4k', [3840, 2160]], ['wallpaper-phone', [1179, 2556]]]) {
      await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
      await page.evaluate((t) => window.MindAtlas.tools.open(t), id);
      await until(async () => /^Screenshot saved to /.test(await page.textContent('#toast')), `${id} saved`);
      const file = (await page.textContent('#toast')).slice('Screenshot saved to '.length);
      assert.ok(file.startsWith(engine.home) && existsSync(file), file);
      assert.deepEqual(pngSize(readFileSync(file)), size, id);
      assert.deepEqual(await page.evaluate(() => [window.MindAtlas.app.canvas.width, window.MindAtlas.app.canvas.height]), before);
    }

    // The palette's view actions: a saved view with its key, a theme, the Adjust panel.
    await page.keyboard.press('Control+k');
    await page.waitForSelector('#palette:not([hidden])');
    await page.keyboard.type('exam prep');
    assert.deepEqual(await page.$eval('#palette-list .pal-item.on', (it) => [...it.children].map((c) => c.textContent)),
                     ['View: Exam prep', 'Shift+1']);
    await page.keyboard.press('Escape');
    await goToByPalette('Theme: Paper');
    await until(() => page.evaluate(() => document.body.classList.contains('light')), 'the paper theme');
    assert.deepEqual(await page.evaluate(() => [window.MindAtlas.app.cfg.palette, window.MindAtlas.app.cfg.bg]), ['paper', '#f4f1ea']);
    await goToByPalette('Theme: Neon');
    await until(() => page.evaluate(() => !document.body.classList.contains('light')), 'back to a dark theme');
    await goToByPalette('Ambient sound: Rain');
    await until(() => page.evaluate(() => window.MindAtlas.app.cfg.amb?.kind === 'rain'), 'the ambient sound chosen');
    await goToByPalette('Adjust the view');
    await page.waitForSelector('.win[data-win="adjust"]:not([hidden]) select[data-key="palette"]');
    assert.equal(await page.$eval('select[data-key="palette"]', (s) => s.value), 'neon');

    // Tones: off by default; on, a live edit plays the edit tone.
    assert.equal(await page.evaluate(() => window.MindAtlas.app.cfg.sound), false);
    await page.evaluate(() => window.MindAtlas.tools.open('tones'));
    assert.equal(await page.evaluate(() => window.MindAtlas.app.cfg.sound), true);
    // The switch is saved before the edit, and the tone it played is over, so the edit's tone is
    // the one heard (tones come at most one every 80 ms).
    await until(async () => (await fetch(`${engine.url}settings`).then((r) => r.json())).sound === true,
                'the tones switch to reach the server');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    await page.evaluate(() => { window.MindAtlas.app.lastTone = null; });
    writeNote(join(vault, 'Biology/Units/Alpha.md'), '# Alpha\nSee [[Beta]] and [[Gamma]].\n');
    await page.waitForFunction(() => window.MindAtlas.app.lastTone === 'edit', null, { timeout: 30000 });
    assert.deepEqual(page.errors, []);
  } finally {
    await engine.stop();
  }
});
