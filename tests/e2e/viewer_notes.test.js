// Note windows, the editor and the note history against the live engine: open a note, edit
// and save it, meet a change made on disk while typing, restore an old version, and bring a
// deleted note back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, unlinkSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, startEngine, engineBuilt, enginePath, buildDir, writeVault, writeNote, until } from './viewer_support.js';

const skip = engineBuilt() ? false : `the engine is not built (${enginePath})`;
// Screenshots of the windows, kept for a person to look at.
const shots = process.env.LF_SHOTS || join(buildDir, 'screenshots');
mkdirSync(shots, { recursive: true });
let chrome;

before(async () => {
  if (!skip) chrome = await launch();
});
after(async () => {
  if (chrome) await chrome.close();
});

const FIRST = '# Cells\nThe cell is the unit of [[Mitosis|life]].\n\n> [!tip]- Remember\n> membranes\n\n<img src=x onerror="window.__hit=1">\n';

test('a note opens from the network, is edited, meets a change on disk, is restored and brought back', { skip }, async () => {
  const vault = writeVault({ 'Biology/Cells.md': FIRST, 'Biology/Mitosis.md': 'Links to [[Cells]].\n' });
  const file = join(vault, 'Biology', 'Cells.md');
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage();
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    const cells = await page.evaluate(() => window.MindAtlas.app.graph.nodes.findIndex((r) => r.p === 'Biology/Cells'));
    await page.evaluate((i) => window.MindAtlas.app.select(i), cells);
    await page.click('#info-read');

    // The reader: the note's HTML is text, its link a note link, its callout closed.
    await page.waitForSelector('.nw .md h1');
    assert.equal(await page.textContent('.nw .nw-title'), 'Cells');
    assert.equal(await page.getAttribute('.nw .md a.md-wiki', 'data-note'), 'Mitosis');
    assert.equal(await page.$eval('.nw .md-callout', (d) => d.open), false);
    assert.equal(await page.$('.nw .md img'), null);
    assert.match(await page.textContent('.nw .md'), /<img src=x onerror=/);
    await page.screenshot({ path: join(shots, 'note-window.png') });

    // The look pop-up: every window takes a change at once, and it is saved with the settings.
    await page.click('.nw .nw-look-btn');
    await page.waitForSelector('.nw .nw-look:not([hidden])');
    await page.selectOption('.nw-look select[data-key="tint"]', 'paper');
    await page.selectOption('.nw-look select[data-key="width"]', 'narrow');
    await page.$eval('.nw-look input[data-key="size"]', (r) => { r.value = '17'; r.dispatchEvent(new Event('input', { bubbles: true })); });
    await page.uncheck('.nw-look input[data-key="backlinks"]');
    assert.equal(await page.getAttribute('.nw', 'data-tint'), 'paper');
    assert.equal(await page.$eval('.nw', (w) => w.style.getPropertyValue('--nw-size')), '17px');
    assert.equal(await page.$eval('.nw .nw-page', (p) => getComputedStyle(p).maxWidth), '560px');
    await page.waitForFunction(() => !document.querySelector('.nw .nw-linked'));
    await page.screenshot({ path: join(shots, 'note-look-paper.png') });
    await until(async () => {
      const s = await fetch(`${engine.url}settings`).then((r) => r.json());
      const note = s.note || {};
      return note.tint === 'paper' && note.size === 17 && note.width === 'narrow' && note.backlinks === false;
    }, 'the look saved with the settings');
    await page.click('.nw-look >> text=Back to the default look');
    assert.equal(await page.getAttribute('.nw', 'data-tint'), 'graphite');
    await page.waitForSelector('.nw .nw-linked');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.nw .nw-look', { state: 'hidden' });

    // Edit and save.
    await page.click('.nw .nw-edit');
    await page.waitForSelector('.nw .ed-text:not([disabled])');
    const second = FIRST.replace('the unit', 'the smallest unit');
    await page.fill('.nw .ed-text', second);
    await page.click('.nw .ed-save');
    await page.waitForFunction(() => /^Saved .* · the old version is in History$/.test(document.querySelector('.nw .ed-status')?.textContent || ''));
    assert.equal(readFileSync(file, 'utf8'), second);

    // Unsaved typing while the note changes on disk: saving shows the conflict.
    await page.fill('.nw .ed-text', `${second}mine\n`);
    const theirs = `${second}theirs\n`;
    writeNote(file, theirs);
    await until(async () => (await fetch(`${engine.url}noteraw?p=${encodeURIComponent('Biology/Cells')}`).then((r) => r.json())).text === theirs, 'the engine to see the change');
    await page.click('.nw .ed-save');
    await page.waitForSelector('.nw .ed-dialog:not([hidden])');
    assert.equal(await page.textContent('.nw .ed-ask'), 'This note changed in Obsidian (or another app) while you were editing.');
    await page.click('.nw .ed-dialog >> text=See what changed');
    await page.waitForSelector('.nw .ed-dialog .diff-row.add');
    assert.equal(await page.textContent('.nw .ed-dialog .diff-row.add .diff-t'), 'mine');
    await page.screenshot({ path: join(shots, 'editor-conflict.png') });
    await page.click('.nw .ed-dialog >> text=Use the new version');
    assert.equal(await page.inputValue('.nw .ed-text'), theirs);
    assert.equal(readFileSync(file, 'utf8'), theirs);
    await page.click('.nw .ed-done');

    // History: restore the first copy over the note.
    await page.waitForSelector('.nw .nw-history');
    await page.click('.nw .nw-history');
    await page.waitForFunction(() => document.querySelectorAll('.hist-item').length >= 3);
    await page.click('.hist-item >> nth=-1');
    await page.waitForSelector('.hist-detail >> text=The first copy Mind Atlas kept of this note.');
    await page.click('.hist-detail >> text=Changes in this version');
    await page.click('.hist-item >> nth=1');
    await page.waitForSelector('.hist-detail .diff');
    await page.screenshot({ path: join(shots, 'history-diff.png') });
    await page.click('.hist-item >> nth=-1');
    await page.click('.hist-detail >> text=Restore this version');
    await page.click('.hist-confirm >> text=Restore');
    await until(() => readFileSync(file, 'utf8') === FIRST, 'the first copy back in the note');

    // Delete the note and bring it back from Deleted notes.
    unlinkSync(file);
    await page.waitForSelector('.nw-tab.gone');
    await page.click('.hist-tab[data-tab="deleted"]');
    await page.waitForSelector('.hist-item >> text=Biology/Cells');
    await page.click('.hist-item >> text=Biology/Cells');
    await page.click('.hist-detail >> text=Bring it back');
    await until(() => existsSync(file) && readFileSync(file, 'utf8') === FIRST, 'the deleted note back at its place');
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    await page.close();
  } finally {
    await engine.stop();
  }
});
