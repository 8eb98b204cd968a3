// The whole keyboard map in Chromium against the live engine: the "?" panel lists exactly the
// registry's bindings, no key is bound twice, the keys the page promises belong to the tools
// that do it, and every listed key does something a student can see.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, startEngine, engineBuilt, writeVault } from './viewer_support.js';

const skip = !engineBuilt() && 'the engine is not built';
let chrome;
before(async () => {
  if (!skip) chrome = await launch();
});
after(async () => {
  if (chrome) await chrome.close();
});

// Keys the page promises, by the tool (or core action) that answers them.
const PROMISED = { d: 'cards', e: 'testme', g: 'replay', h: 'zen', i: 'insights', m: 'progress', n: 'center', p: 'screenshot',
  q: 'capture', r: 'random', t: 'tour', 'ctrl+k': 'palette', 'ctrl+w': 'notes', '[': 'back', ']': 'forward' };

// What a key may change, read in the page.
const FINGERPRINT = () => {
  const { app, wm } = window.MindAtlas;
  return JSON.stringify({
    selected: app.selected, shape: app.cfg.shape, fps: app.cfg.fps, pins: app.cfg.pins.length, replay: !!app.replay,
    zen: document.body.classList.contains('zen'), focus: document.activeElement && document.activeElement.id,
    toast: (document.getElementById('toast') || {}).textContent || '',
    windows: [...wm.wins.values()].filter((w) => !w.root.hidden).map((w) => w.id).sort(),
    pills: [...document.querySelectorAll('#nav-pills [data-pill]')].map((p) => p.dataset.pill).sort(),
    palette: !!document.querySelector('#palette:not([hidden])'),
    tabs: document.querySelectorAll('.nw-tab-name').length,
  });
};

function pressesFor(shown) {
  if (shown === 'Esc') return ['Escape'];
  if (shown === '1 – 7') return ['2', '3', '4', '5', '6', '7', '1'];
  if (shown === 'Shift+1 – 9') return ['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((d) => `Shift+Digit${d}`);
  if (shown.startsWith('Ctrl+')) return [`Control+${shown.slice(5).toLowerCase()}`];
  return [shown.length === 1 ? shown.toLowerCase() : shown];
}

test('every listed key works, none is bound twice, and the promised keys are where they belong', { skip }, async () => {
  const vault = writeVault({
    'Biology/Units/Cells.md': '# Cells\n**Osmosis** - water moving across a membrane.\nSee [[Membranes]].\n',
    'Biology/Units/Membranes.md': '# Membranes\nA lipid bilayer. See [[Cells]] and [[Transport]].\n',
    'Biology/Units/Transport.md': '# Transport\nActive and passive.\n',
    'History/Units/Rome.md': '# Rome\nThe empire.\n',
  });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage();
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    await page.evaluate(`window.__fp = ${FINGERPRINT.toString()}`);
    // The bindings as the registry holds them.
    const map = await page.evaluate(() => {
      const { tools } = window.MindAtlas;
      const toolKeys = [...tools.tools.values()].filter((t) => t.key).map((t) => [t.key, t.id]);
      return { toolKeys, bound: [...tools.keys.entries()].map(([k, t]) => [k, t.id]), rows: tools.shortcuts() };
    });
    const keys = map.toolKeys.map(([k]) => k);
    assert.equal(new Set(keys).size, keys.length, 'no key is bound to two tools');
    assert.deepEqual(new Map(map.bound), new Map(map.toolKeys));
    const shownKeys = map.rows.map(([k]) => k);
    assert.equal(new Set(shownKeys).size, shownKeys.length, 'no key is listed twice');
    const byKey = new Map(map.toolKeys);
    for (const [key, id] of Object.entries(PROMISED)) assert.equal(byKey.get(key), id, `${key} belongs to ${id}`);
    // A month calendar, where one is registered, answers C.
    const calendar = await page.evaluate(() => !!window.MindAtlas.tools.get('calendar'));
    if (calendar) assert.equal(byKey.get('c'), 'calendar');

    await page.keyboard.press('?');
    await page.waitForSelector('[data-win="shortcuts"] table.keys tr');
    const rows = await page.$$eval('[data-win="shortcuts"] table.keys tr', (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent]));
    assert.deepEqual(rows, map.rows, 'the panel lists exactly the registry\'s keys');
    await page.keyboard.press('?');

    // A selected note, so keys that act on one have one, and a saved view for Shift+1.
    const idx = (n) => page.evaluate((name) => window.MindAtlas.app.graph.nodes.findIndex((r) => r.n === name), n);
    await page.evaluate((i) => window.MindAtlas.app.goTo(i), await idx('Cells'));
    await page.evaluate(() => {
      const { tools } = window.MindAtlas;
      tools.open('views');
      document.getElementById('view-name').value = 'Whole brain';
      document.getElementById('view-save').click();
    });
    assert.equal(await page.evaluate(() => window.MindAtlas.app.cfg.views.length), 1);
    for (const [shown, what] of rows) {
      for (const key of pressesFor(shown)) {
        // Ctrl+W closes a note tab: open one first.
        if (key === 'Control+w') await page.evaluate(() => window.MindAtlas.app.openNote(window.MindAtlas.app.selected >= 0 ? window.MindAtlas.app.selected : 0));
        if (key === 'Control+w') await page.waitForSelector('.nw-tab-name');
        // Back needs a note before Cells; forward needs a step back first.
        if (key === '[') await page.evaluate((i) => window.MindAtlas.app.goTo(i), await idx('Membranes'));
        if (key === '[') await page.evaluate((i) => window.MindAtlas.app.goTo(i), await idx('Cells'));
        if (key === ']') await page.evaluate(() => window.MindAtlas.tools.open('back'));
        await page.evaluate(() => document.activeElement && document.activeElement.blur && document.activeElement.blur());
        const before = await page.evaluate(() => window.__fp());
        await page.keyboard.press(key);
        const did = await page.waitForFunction((b) => window.__fp() !== b, before, { timeout: 15000 }).then(() => true, () => false);
        assert.ok(did, `${shown} (${what}) does something`);
        if (key === '[') assert.equal(await page.evaluate(() => window.MindAtlas.app.selected), await idx('Membranes'), '[ goes back');
        if (key === ']') assert.equal(await page.evaluate(() => window.MindAtlas.app.selected), await idx('Cells'), '] goes forward');
        if (key === 'Shift+Digit1') assert.equal(await page.textContent('#toast'), 'View: Whole brain');
        // Leave nothing running into the next key: the palette, the tour and the replay close.
        await page.evaluate(() => {
          const p = document.querySelector('#palette:not([hidden])');
          if (p) p.hidden = true;
          const { tools, app } = window.MindAtlas;
          if (document.querySelector('[data-pill="tour"]')) tools.open('tour');
          if (app.replay) tools.open('replay');
          document.body.classList.remove('zen');
          app.select(app.graph.nodes.findIndex((r) => r.n === 'Cells'), { burst: false });
        });
      }
    }
    assert.deepEqual(page.errors, []);
  } finally {
    await engine.stop();
  }
});
