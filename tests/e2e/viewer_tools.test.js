// The page's tool contract in Chromium: the shortcuts panel lists exactly the keys that do
// something, and a live event reaches the tools that declared its kind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, staticPage, makeDocument, writeVault, startEngine, engineBuilt } from './viewer_support.js';

let chrome;
before(async () => {
  chrome = await launch();
});
after(async () => {
  await chrome.close();
});

// What a key press may change, read in the page: comparing it before and after tells whether
// the key did anything.
const FINGERPRINT = () => {
  const { app, wm } = window.MindAtlas;
  return JSON.stringify({
    selected: app.selected, shape: app.cfg.shape, fps: app.cfg.fps, pins: app.cfg.pins.length,
    zen: document.body.classList.contains('zen'), focus: document.activeElement && document.activeElement.id,
    toast: (document.getElementById('toast') || {}).textContent || '',
    windows: [...wm.wins.values()].filter((w) => !w.root.hidden).map((w) => w.id), opened: window.__opened || 0,
    tabs: document.querySelectorAll('.nw-tab-name').length, replay: !!app.replay,
    pills: [...document.querySelectorAll('#nav-pills [data-pill]')].map((p) => p.dataset.pill).join(),
  });
};

// The keys a row of the panel stands for, as Playwright presses them.
function pressesFor(shown) {
  if (shown === 'Esc') return ['Escape'];
  // The page starts in shape 1: it is pressed last, after another shape.
  if (shown === '1 – 7') return ['2', '3', '4', '5', '6', '7', '1'];
  if (shown === 'Shift+1 – 9') return ['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((d) => `Shift+Digit${d}`);
  if (shown.startsWith('Ctrl+')) return [`Control+${shown.slice(5).toLowerCase()}`];
  return [shown.length === 1 ? shown.toLowerCase() : shown];
}

test('the shortcuts panel lists exactly the keys that do something, tools included', async () => {
  const page = await chrome.newPage();
  await page.goto(`file://${staticPage(makeDocument(60))}`);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForSelector('#status-counts');
  // A tool with a key, registered the way every tool is; a second one on its key is refused.
  const refused = await page.evaluate(() => {
    window.MindAtlas.registerTool({ id: 'probe', label: 'Probe tool', key: 'x', open: () => { window.__opened = (window.__opened || 0) + 1; } });
    try {
      window.MindAtlas.registerTool({ id: 'other', label: 'Other tool', key: 'x', open() {} });
      return null;
    } catch (err) {
      return err.message;
    }
  });
  assert.equal(refused, 'Tools "Probe tool" and "Other tool" both want the key X.');
  await page.keyboard.press('?');
  await page.waitForSelector('[data-win="shortcuts"] table.keys tr');
  const rows = await page.$$eval('[data-win="shortcuts"] table.keys tr', (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent]));
  assert.deepEqual(rows, await page.evaluate(() => window.MindAtlas.tools.shortcuts()));
  assert.ok(rows.some(([k, what]) => k === 'X' && what === 'Probe tool'), 'the tool is listed with its key');
  for (const [shown, what] of rows) {
    for (const key of pressesFor(shown)) {
      // Each key from a quiet start: no field focused, a note selected for Esc and B.
      await page.evaluate(() => {
        if (document.activeElement) document.activeElement.blur();
        window.MindAtlas.app.select(3, { burst: false });
      });
      // A key that acts on a note tab needs one open.
      if (/note tab/i.test(what)) {
        await page.evaluate(() => window.MindAtlas.app.openNote(3));
        await page.waitForSelector('.nw-tab-name');
      }
      // A saved page's screenshot is a download, which the page itself doesn't show.
      if (what === 'Screenshot') {
        const [file] = await Promise.all([page.waitForEvent('download', { timeout: 15000 }), page.keyboard.press(key)]);
        assert.match(file.suggestedFilename(), /^Mind Atlas \d{4}-\d\d-\d\d\.png$/);
        continue;
      }
      const before = await page.evaluate(FINGERPRINT);
      await page.keyboard.press(key);
      await page.waitForFunction((b) => {
        const { app, wm } = window.MindAtlas;
        const now = JSON.stringify({
          selected: app.selected, shape: app.cfg.shape, fps: app.cfg.fps, pins: app.cfg.pins.length,
          zen: document.body.classList.contains('zen'), focus: document.activeElement && document.activeElement.id,
          toast: (document.getElementById('toast') || {}).textContent || '',
          windows: [...wm.wins.values()].filter((w) => !w.root.hidden).map((w) => w.id), opened: window.__opened || 0,
          tabs: document.querySelectorAll('.nw-tab-name').length, replay: !!app.replay,
          pills: [...document.querySelectorAll('#nav-pills [data-pill]')].map((p) => p.dataset.pill).join(),
        });
        return now !== b;
      }, before, { timeout: 3000 }).catch(() => assert.fail(`${key} (listed as ${shown}: ${what}) did nothing`));
    }
  }
  // And every letter and digit the panel does not list does nothing the page shows (the panel
  // once named nine keys that no code handled).
  const listed = new Set(rows.flatMap(([shown]) => pressesFor(shown)));
  const unlisted = [...'abcdefghijklmnopqrstuvwxyz0123456789'].filter((k) => !listed.has(k));
  assert.ok(unlisted.length > 0);
  // The tour and the replay, started by their keys above, would go on moving things meanwhile.
  await page.evaluate(() => {
    const { tools, app } = window.MindAtlas;
    if (document.querySelector('[data-pill="tour"]')) tools.open('tour');
    if (app.replay) tools.open('replay');
  });
  for (const key of unlisted) {
    await page.evaluate(() => window.MindAtlas.app.select(3, { burst: false }));
    const before = await page.evaluate(FINGERPRINT);
    await page.keyboard.press(key);
    // A frame for anything a key might start to show.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await page.evaluate(FINGERPRINT), before, `${key} is not listed and does nothing`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

const skip = !engineBuilt() && 'LumenfoldEngine is not built';

test('a live event reaches the tool that declared its kind, and no other', { skip }, async () => {
  const vault = writeVault({ 'Biology/Cells.md': '# Cells\n[[Membrane]]\n', 'Biology/Membrane.md': '# Membrane\n' });
  const engine = await startEngine(vault);
  const page = await chrome.newPage();
  try {
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault', null, { timeout: 10000 });
    await page.evaluate(() => {
      window.__heard = [];
      window.MindAtlas.registerTool({
        id: 'timer-probe', label: 'Timer probe', events: ['timercmd'], menu: false, open() {},
        onEvent: (ev, { app, wm, client }) => window.__heard.push(['timer-probe', ev.cmd, !!app && !!wm && typeof client.post === 'function']),
      });
      window.MindAtlas.registerTool({
        id: 'bell-probe', label: 'Bell probe', events: ['notify'], menu: false, open() {},
        onEvent: (ev) => window.__heard.push(['bell-probe', ev.kind]),
      });
    });
    // The viewer sends every page a timercmd event for this post, as the mini timer's buttons do.
    const status = await page.evaluate(() => fetch('/timercmd', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"cmd":"hello"}' }).then((r) => r.status));
    assert.equal(status, 200);
    await page.waitForFunction(() => window.__heard.length > 0, null, { timeout: 5000 });
    assert.equal(await page.evaluate(() => window.MindAtlas.app.feed.rows.length), 0, 'a tool event is no feed row');
    assert.deepEqual(await page.evaluate(() => window.__heard), [['timer-probe', 'hello', true]]);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await engine.stop();
  }
});
