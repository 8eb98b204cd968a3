// Settings across reloads against the live engine: a study change made just before a reload is
// in the reloaded page, and the server never loses it afterwards.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {launch, startEngine, engineBuilt, enginePath, writeVault, until} from './viewer_support.js';

const skip = engineBuilt() ? false : `the engine is not built (${enginePath})`;
let chrome;

before(async () => {
  if (!skip) chrome = await launch();
});
after(async () => {
  if (chrome) await chrome.close();
});

const NOTE = 'Biology/Units/Unit 1 Cells';
const TEXT = '# Unit 1 Cells\n\nThe cell membrane controls what enters and leaves the cell.\n\n## Key terms\n- Osmosis: water moving across a membrane\n- Ribosome: the organelle that builds proteins\n';
const live = (page) => page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
const serverCloze = (page) => page.evaluate(() => fetch('/settings').then((r) => r.json()).then((s) => (s.cloze || []).map((c) => c.f)));

// Makes a fill-in card the way a student does: words selected in the open note, the button, a
// sentence of its own, Save.
async function addCard(page, front) {
  const i = await page.evaluate((p) => window.MindAtlas.app.graph.nodes.findIndex((n) => n.p === p), NOTE);
  await page.evaluate((k) => window.MindAtlas.app.openNote(k), i);
  await page.waitForSelector('.nw-page .md p');
  await page.evaluate(() => {
    const p = [...document.querySelectorAll('.nw-page .md p')].find((x) => x.textContent.startsWith('The cell membrane'));
    const text = p.firstChild;
    const at = text.textContent.indexOf('cell membrane');
    const r = document.createRange();
    r.setStart(text, at);
    r.setEnd(text, at + 'cell membrane'.length);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
  });
  await page.click('#fillin-btn');
  await page.fill('#fi-front', front);
  await page.click('#fi-save');
}

test('a fill-in card saved just before a reload is in the reloaded page and stays on the server', {skip}, async () => {
  const vault = writeVault({[`${NOTE}.md`]: TEXT});
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage({viewport: {width: 1280, height: 820}});
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(engine.url);
    await live(page);
    const fronts = [];
    const pageCloze = () => page.evaluate(() => window.MindAtlas.app.cfg.cloze.map((c) => c.f));
    for (let round = 1; round <= 8; round++) {
      const front = `Round ${round}: the _____ controls what enters.`;
      fronts.push(front);
      await addCard(page, front);
      // Odd rounds reload once the server has the card; even ones at once, before the page's
      // own save is due, as a student pressing reload right away does.
      if (round % 2) {
        // Polled from here: a page-side wait would take the pending promise for a yes.
        await until(async () => (await serverCloze(page)).includes(front), 'the card on the server');
        assert.deepEqual(await serverCloze(page), fronts, `round ${round}: the server kept every card`);
      }
      await page.reload();
      await live(page);
      if (round % 2) assert.deepEqual(await pageCloze(), fronts, `round ${round}: the reloaded page has every card`);
      else await until(async () => JSON.stringify(await pageCloze()) === JSON.stringify(fronts), `round ${round}: every card in the reloaded page`, 20000);
      assert.deepEqual(await serverCloze(page), fronts, `round ${round}: the server has every card`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await engine.stop();
  }
});
