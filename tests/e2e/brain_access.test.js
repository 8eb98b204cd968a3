// The viewer's server in a real browser: its own page may read and post, a page from any other
// origin can neither post to it nor read from it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, startEngine, writeVault, freePort, engineBuilt } from './viewer_support.js';

let browser;
let engine;
let vault;
let other;
let otherUrl;

before(async () => {
  assert.ok(engineBuilt(), 'LumenfoldEngine must be built first');
  vault = writeVault({ 'Cells.md': '[[Energy]]', 'Energy.md': '' });
  engine = await startEngine(vault);
  browser = await launch();
  // Another local site, as a page the student might have open in a browser.
  const port = await freePort();
  other = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>other</title><form id="f" method="post" enctype="text/plain"><input name="x" value="y"></form>');
  });
  await new Promise((r) => other.listen(port, '127.0.0.1', r));
  otherUrl = `http://localhost:${port}/`;
});

after(async () => {
  await browser?.close();
  await engine?.stop();
  await new Promise((r) => (other ? other.close(r) : r()));
});

test('the viewer page reads settings and posts to its own server', async () => {
  const page = await browser.newPage();
  await page.goto(engine.url);
  const result = await page.evaluate(async () => {
    const s = await fetch('/settings');
    const t = await fetch('/timercmd', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"cmd":"hello"}' });
    const data = JSON.parse(document.getElementById('brain-data').textContent);
    return { settings: s.status, timer: t.status, body: await t.json(), live: data.live, notes: data.nodes.length };
  });
  assert.deepEqual(result, { settings: 200, timer: 200, body: { ok: true }, live: true, notes: 2 });
  await page.close();
});

test('a page from another origin can neither create a note nor read the settings', async () => {
  const page = await browser.newPage();
  await page.goto(otherUrl);
  const target = engine.url;
  const outcome = await page.evaluate(async (base) => {
    const out = {};
    try {
      await fetch(`${base}create`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ folder: 'Inbox', name: 'Planted', text: 'x' }) });
      out.json = 'sent';
    } catch (e) { out.json = 'blocked'; }
    try {
      // A "simple" request needs no permission from the server: the server itself must refuse it.
      const r = await fetch(`${base}create`, { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' },
        body: JSON.stringify({ folder: 'Inbox', name: 'Planted2', text: 'x' }) });
      out.simple = r.type;
    } catch (e) { out.simple = 'blocked'; }
    try {
      const r = await fetch(`${base}settings`);
      out.read = await r.text();
    } catch (e) { out.read = 'blocked'; }
    return out;
  }, target);
  assert.equal(outcome.json, 'blocked');
  assert.equal(outcome.read, 'blocked');
  // The form-style post leaves the browser, but nothing is created.
  await page.evaluate((base) => { const f = document.getElementById('f'); f.action = `${base}create`; f.submit(); }, target);
  await page.waitForLoadState('load').catch(() => {});
  await new Promise((r) => setTimeout(r, 1500));  // a created note would be on disk by now
  const inbox = join(vault, 'Inbox');
  assert.equal(existsSync(inbox) ? readdirSync(inbox).length : 0, 0);
  await page.close();
});

test('a quit link on another site does not close the viewer', async () => {
  const page = await browser.newPage();
  await page.goto(otherUrl);
  const target = engine.url;
  await page.evaluate((base) => {
    const img = document.createElement('img');
    img.src = `${base}quit`;
    document.body.append(img);
  }, target);
  await page.goto(`${target}quit`).catch(() => {});
  await new Promise((r) => setTimeout(r, 1000));  // /quit would end the process 0.3 s later
  const r = await fetch(`${target}version`);
  assert.equal(await r.text(), '23');
  await page.close();
});
