// The viewer page against the engine's live server on a copy of the fixture vault.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, writeFileSync, rmSync, unlinkSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { launch, startEngine, engineBuilt, enginePath, fixtures, tempDir, writeVault, litFraction } from './viewer_support.js';

const skip = engineBuilt() ? false : `the engine is not built (${enginePath})`;
const shots = process.env.LF_SHOTS || tempDir('lf-shots-');
const NOTES = 11;
const LINKS = 13;
let chrome;

before(async () => {
  if (!skip) chrome = await launch();
});
after(async () => {
  if (chrome) await chrome.close();
});

function copyVault() {
  const dir = tempDir('lf-vault-');
  cpSync(join(fixtures, 'page', 'vault'), dir, { recursive: true });
  return dir;
}

async function openLive(engine, query = '') {
  const page = await chrome.newPage();
  await page.goto(`${engine.url}${query}`);
  await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault', null, { timeout: 5000 });
  return page;
}

test('the live page draws the vault, counts its notes and links and waits for changes', { skip }, async () => {
  const engine = await startEngine(copyVault());
  try {
    const page = await openLive(engine);
    assert.equal(await page.textContent('#status-counts'), `${NOTES} notes · ${LINKS} links`);
    assert.equal(await page.textContent('#vault-name'), await page.title());
    assert.match(await page.textContent('#feed'), /Waiting for changes\. Start a task in Claude/);
    assert.match(await page.textContent('#feed'), /Notes Claude reads, edits or creates light up as it works\./);
    await page.waitForTimeout(2500);
    await page.screenshot({ path: join(shots, 'viewer-live.png') });
    assert.ok(await litFraction(page) > 0.004, 'neurons are drawn');
    const legend = await page.$$eval('#legend .legend-name', (els) => els.map((e) => e.textContent).sort());
    assert.deepEqual(legend, ['Biology', 'Diary', 'History', 'Ideas', 'Other']);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await engine.stop();
  }
});

test('notes created, edited and removed on disk show up within 2 seconds', { skip }, async () => {
  const vault = copyVault();
  const engine = await startEngine(vault);
  try {
    const page = await openLive(engine);
    const file = join(vault, '02 School', 'Grade 10', 'Fall', 'Biology', 'Units', 'Ribosomes.md');
    const t0 = Date.now();
    writeFileSync(file, 'Proteins are made here. Inside [[Cells]].\n');
    // The node and its feed row, both within 2 seconds of the write.
    await page.waitForFunction((want) => document.getElementById('status-counts').textContent === want
      && document.querySelector('#feed-list .feed-row[data-kind="create"]'), `${NOTES + 1} notes · ${LINKS + 1} links`, { timeout: 2000 });
    assert.ok(Date.now() - t0 < 2500);
    const row = await page.textContent('#feed-list .feed-row[data-kind="create"]');
    assert.match(row, /^Created\d\d:\d\d:\d\dRibosomes\+1 new link$/);

    // An edit that adds two links; the row names the note and the links.
    writeFileSync(file, 'Proteins. [[Cells]], [[Mitochondria]] and [[Cell Energy]].\n');
    await page.waitForFunction((want) => document.getElementById('status-counts').textContent === want,
      `${NOTES + 1} notes · ${LINKS + 3} links`, { timeout: 2500 });
    assert.match(await page.textContent('#feed-list .feed-row[data-kind="edit"]'), /Edited.*Ribosomes\+2 new links/);

    // Clicking the note in the feed selects it.
    await page.click('#feed-list .feed-row[data-kind="edit"] .note-link');
    assert.equal(await page.textContent('#info-name'), 'Ribosomes');
    assert.match(await page.textContent('#info'), /3 links/);

    unlinkSync(file);
    await page.waitForFunction((want) => document.getElementById('status-counts').textContent === want,
      `${NOTES} notes · ${LINKS} links`, { timeout: 2500 });
    assert.match(await page.textContent('#feed-list .feed-row[data-kind="delete"]'), /Removed.*Ribosomes/);
    assert.equal(await page.isHidden('#info'), true, 'the removed note is no longer selected');
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await engine.stop();
  }
});

test('a settings change in one page reaches a second page', { skip }, async () => {
  const engine = await startEngine(copyVault());
  try {
    const a = await openLive(engine);
    const b = await openLive(engine);
    await b.click('#more');
    await b.click('text=Adjust the look');
    await a.click('#more');
    await a.click('text=Adjust the look');
    await a.selectOption('select[data-key="palette"]', 'neon');
    await a.selectOption('select[data-key="colorBy"]', 'links');
    await b.waitForFunction(() => document.querySelector('select[data-key="palette"]').value === 'neon', null, { timeout: 3000 });
    assert.equal(await b.$eval('select[data-key="colorBy"]', (s) => s.value), 'links');
    assert.match(await b.textContent('#legend'), /Colored by links/);
    const saved = await (await fetch(`${engine.url}settings`)).json();
    assert.equal(saved.palette, 'neon');
    assert.equal(saved.colorBy, 'links');
    // A page opened afterwards starts with the saved settings.
    const c = await openLive(engine);
    assert.match(await c.textContent('#legend'), /Colored by links/);
    for (const p of [a, b, c]) await p.close();
  } finally {
    await engine.stop();
  }
});

test('the status line tells when the viewer went away', { skip }, async () => {
  const engine = await startEngine(copyVault());
  const page = await openLive(engine);
  await engine.stop();
  await page.waitForFunction(() => document.getElementById('status').classList.contains('lost'), null, { timeout: 8000 });
  assert.match(await page.textContent('#status-state'), /still running\?$/);
  await page.close();
});

test('a vault with no notes says so, live and saved', { skip }, async () => {
  const vault = writeVault({ 'notes.txt': 'not a note' });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage();
    await page.goto(engine.url);
    await page.waitForSelector('#empty:not([hidden])');
    assert.equal(await page.textContent('#empty'), 'No notes found in this vault.');
    // The first note arrives live and the notice goes.
    writeFileSync(join(vault, 'First.md'), 'hello');
    await page.waitForSelector('#empty[hidden]', { state: 'attached', timeout: 3000 });
    await page.close();
  } finally {
    await engine.stop();
  }
  const emptyVault = writeVault({});
  const out = join(tempDir(), 'empty.html');
  execFileSync(enginePath, ['brain', emptyVault, '--static', '--no-open', '--out', out], { env: { ...process.env, HOME: tempDir(), LUMENFOLD_HOME: tempDir() } });
  const page = await chrome.newPage();
  await page.goto(`file://${out}`);
  assert.equal((await page.innerText('body')).trim(), 'No notes found in this vault.');
  await page.close();
});

test('a saved page opens with no server and shows its network', { skip }, async () => {
  const out = join(tempDir(), 'Mind Atlas.html');
  execFileSync(enginePath, ['brain', copyVault(), '--static', '--no-open', '--out', out], { env: { ...process.env, HOME: tempDir(), LUMENFOLD_HOME: tempDir() } });
  assert.ok(existsSync(out));
  const page = await chrome.newPage();
  await page.goto(`file://${out}`);
  await page.waitForSelector('#status-counts');
  assert.equal(await page.textContent('#status-counts'), `${NOTES} notes · ${LINKS} links`);
  assert.match(await page.textContent('#status-state'), /signals? firing$/);
  await page.waitForTimeout(2500);
  await page.screenshot({ path: join(shots, 'viewer-saved.png') });
  assert.ok(await litFraction(page) > 0.004);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('note names and texts with markup and script ends are shown as text and run nothing', { skip }, async () => {
  const evilName = '<img src=x onerror=window.__pwned=1>';
  const vault = writeVault({
    [`${evilName}.md`]: 'Links to [[Plain]]. </script><script>window.__pwned=2</script>',
    'Plain.md': '<!-- </script><img src=y onerror=window.__pwned=3> -->',
    'School/"><svg onload=window.__pwned=4>.md': '[[Plain]]',
  });
  const engine = await startEngine(vault);
  try {
    {
      const page = await openLive(engine);
      assert.equal(await page.textContent('#status-counts'), '3 notes · 2 links');
      await page.keyboard.press('/');
      await page.keyboard.type('<img');
      await page.waitForSelector('#suggest:not([hidden])');
      assert.deepEqual(await page.$$eval('#suggest .s-name', (els) => els.map((e) => e.textContent)), [evilName]);
      await page.keyboard.press('Enter');
      assert.equal(await page.textContent('#info-name'), evilName);
      assert.match(await page.textContent('#info'), /Plain/);
      await page.fill('#search', 'svg');
      await page.waitForSelector('#suggest:not([hidden])');
      assert.deepEqual(await page.$$eval('#suggest .s-name', (els) => els.map((e) => e.textContent)), ['"><svg onload=window.__pwned=4>']);
      // A new note with markup arrives live.
      writeFileSync(join(vault, '<b onclick=x>live<b>.md'), '[[Plain]]');
      await page.waitForSelector('#feed-list .feed-row[data-kind="create"]', { timeout: 3000 });
      assert.match(await page.textContent('#feed-list'), /<b onclick=x>live<b>/);
      await page.waitForTimeout(500);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(await page.$$eval('img, svg, [onerror], [onload], [onclick]', (els) => els.length), 0);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    await engine.stop();
  }
});

test('the mini timer shows the published timer and sends its buttons', { skip }, async () => {
  const engine = await startEngine(copyVault());
  try {
    const page = await chrome.newPage();
    const commands = [];
    page.on('request', (r) => { if (r.url().endsWith('/timercmd')) commands.push(JSON.parse(r.postData()).cmd); });
    await page.goto(`${engine.url}mini`);
    await page.waitForFunction(() => document.getElementById('note').textContent === 'Waiting for Mind Atlas…');
    assert.equal(await page.title(), '--:-- · Mind Atlas');
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(commands, ['hello'], 'says hello when its stream opens');
    await fetch(`${engine.url}timerstate`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ left: 600, mode: 'focus', running: true, note: '<b>Cells</b>', focus: 25, brk: 5 }),
    });
    await page.waitForFunction(() => document.getElementById('toggle').textContent === 'Pause', null, { timeout: 3000 });
    assert.equal(await page.textContent('#note'), '<b>Cells</b>');
    assert.equal(await page.textContent('#mode'), 'Focus');
    // Counts down by itself while running.
    await page.waitForFunction(() => /^(09:5\d)$/.test(document.getElementById('time').textContent), null, { timeout: 3000 });
    assert.match(await page.title(), /^09:5\d · Mind Atlas$/);
    await page.click('#toggle');
    await page.click('#reset');
    await page.waitForTimeout(300);
    assert.deepEqual(commands, ['hello', 'toggle', 'reset']);
    await page.close();
  } finally {
    await engine.stop();
  }
});
