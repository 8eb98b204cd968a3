// The viewer page against the engine's live server on a copy of the fixture vault.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, unlinkSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { launch, startEngine, engineBuilt, enginePath, fixtures, tempDir, writeVault, writeNote, until, waitForLit } from './viewer_support.js';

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
  await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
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
    // Neurons are drawn.
    await waitForLit(page, 0.004);
    await page.screenshot({ path: join(shots, 'viewer-live.png') });
    const legend = await page.$$eval('#legend .legend-name', (els) => els.map((e) => e.textContent).sort());
    assert.deepEqual(legend, ['Biology', 'Diary', 'History', 'Ideas', 'Other']);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await engine.stop();
  }
});

// Serves fixed pages and records every path asked for (the browser's own icon requests
// never reach the page's request events).
async function recordingServer(pages) {
  const paths = [];
  const srv = http.createServer((req, res) => {
    paths.push(req.url);
    const body = pages[req.url];
    res.writeHead(body === undefined ? 404 : 200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(body ?? '');
  });
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  return { paths, url: `http://127.0.0.1:${srv.address().port}`, close: () => new Promise((r) => srv.close(r)) };
}

test('the title and icon link are in the head, so no load asks for /favicon.ico', { skip }, async () => {
  const engine = await startEngine(copyVault());
  try {
    const page = await openLive(engine);
    assert.deepEqual(await page.evaluate(() => ({
      title: document.head.contains(document.querySelector('title')),
      icon: document.head.contains(document.querySelector('link[rel="icon"]')),
      inBody: document.body.querySelectorAll('title, link, style').length,
    })), { title: true, icon: true, inBody: 0 });
    await page.close();

    // The engine's page served again where every request is seen. The same page with the
    // two elements moved into the body asks for the icon, so the recorder would see it.
    const html = await (await fetch(engine.url)).text();
    const head = /<title>[^<]*<\/title>\n<link rel="icon" href="data:,">\n/;
    assert.match(html, head);
    const inBody = html.replace(head, '').replace('<body>\n', () => `<body>\n${html.match(head)[0]}`);
    // The page opened after it has its own icon, so any request for one is the first page's.
    const after = '<!doctype html><html><head><link rel="icon" href="data:,"></head><body>after</body></html>';
    const rec = await recordingServer({ '/': html, '/body': inBody, '/after': after });
    try {
      const control = await chrome.newPage();
      await control.goto(`${rec.url}/body`);
      await until(() => rec.paths.includes('/favicon.ico'), 'the icon request of the control page');
      await control.close();
      rec.paths.length = 0;
      const tab = await chrome.newPage();
      await tab.goto(`${rec.url}/`, { waitUntil: 'load' });
      await tab.goto(`${rec.url}/after`);
      await until(() => rec.paths.includes('/after'), 'the next page');
      assert.ok(rec.paths.includes('/'));
      assert.equal(rec.paths.includes('/favicon.ico'), false, `asked for: ${rec.paths}`);
      await tab.close();
    } finally {
      await rec.close();
    }
  } finally {
    await engine.stop();
  }
});

test('notes created, edited and removed on disk show up live, each as one event', { skip }, async () => {
  const vault = copyVault();
  const engine = await startEngine(vault);
  try {
    const page = await openLive(engine);
    const file = join(vault, '02 School', 'Grade 10', 'Fall', 'Biology', 'Units', 'Ribosomes.md');
    writeNote(file, 'Proteins are made here. Inside [[Cells]].\n');
    // The node arrives with its link in the create event: no edit row follows.
    await page.waitForFunction((want) => document.getElementById('status-counts').textContent === want
      && document.querySelector('#feed-list .feed-row[data-kind="create"]'), `${NOTES + 1} notes · ${LINKS + 1} links`);
    const row = await page.textContent('#feed-list .feed-row[data-kind="create"]');
    assert.match(row, /^Created\d\d:\d\d:\d\dRibosomes\+1 new link$/);
    assert.equal(await page.$$eval('#feed-list .feed-row', (rows) => rows.length), 1);

    // An edit that adds two links; the row names the note and the links.
    writeNote(file, 'Proteins. [[Cells]], [[Mitochondria]] and [[Cell Energy]].\n');
    await page.waitForFunction((want) => document.getElementById('status-counts').textContent === want,
      `${NOTES + 1} notes · ${LINKS + 3} links`);
    assert.match(await page.textContent('#feed-list .feed-row[data-kind="edit"]'), /Edited.*Ribosomes\+2 new links/);

    // Clicking the note in the feed selects it.
    await page.click('#feed-list .feed-row[data-kind="edit"] .note-link');
    assert.equal(await page.textContent('#info-name'), 'Ribosomes');
    assert.match(await page.textContent('#info'), /3 links/);

    unlinkSync(file);
    await page.waitForFunction((want) => document.getElementById('status-counts').textContent === want,
      `${NOTES} notes · ${LINKS} links`);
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
    await b.waitForFunction(() => document.querySelector('select[data-key="palette"]').value === 'neon'
      && document.querySelector('select[data-key="colorBy"]').value === 'links');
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
  await page.waitForFunction(() => document.getElementById('status').classList.contains('lost'));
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
    writeNote(join(vault, 'First.md'), 'hello');
    await page.waitForSelector('#empty[hidden]', { state: 'attached' });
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
  await waitForLit(page, 0.004);
  await page.screenshot({ path: join(shots, 'viewer-saved.png') });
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
      writeNote(join(vault, '<b onclick=x>live<b>.md'), '[[Plain]]');
      await page.waitForSelector('#feed-list .feed-row[data-kind="create"]');
      assert.match(await page.textContent('#feed-list'), /<b onclick=x>live<b>/);
      // No element came from a name, so no handler of one can run later.
      // (The page draws its own icons as SVG; none of them carries a handler.)
      assert.equal(await page.$$eval('img, [onerror], [onload], [onclick]', (els) => els.length), 0);
      assert.equal(await page.$$eval('svg', (els) => els.filter((e) => /pwned|onload/.test(e.outerHTML)).length), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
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
    await until(() => commands.length > 0, 'the hello');
    assert.deepEqual(commands, ['hello'], 'says hello when its stream opens');
    await fetch(`${engine.url}timerstate`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ left: 600, mode: 'focus', running: true, note: '<b>Cells</b>', focus: 25, brk: 5 }),
    });
    await page.waitForFunction(() => document.getElementById('toggle').textContent === 'Pause');
    assert.equal(await page.textContent('#note'), '<b>Cells</b>');
    assert.equal(await page.textContent('#mode'), 'Focus');
    // Counts down by itself while running.
    await page.waitForFunction(() => /^09:\d\d$/.test(document.getElementById('time').textContent));
    assert.match(await page.title(), /^09:\d\d · Mind Atlas$/);
    await page.click('#toggle');
    await page.click('#reset');
    await until(() => commands.length >= 3, 'the two button commands');
    assert.deepEqual(commands, ['hello', 'toggle', 'reset']);
    await page.close();
  } finally {
    await engine.stop();
  }
});
