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

// Collects what the page's policy refused, from before the page's own script runs.
async function watchPolicy(page) {
  const seen = { violations: [], errors: [] };
  page.on('console', (m) => { if (m.type() === 'error') seen.errors.push(m.text()); });
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  return seen;
}

test('the page runs whole under its content security policy', async () => {
  const page = await browser.newPage();
  const seen = await watchPolicy(page);
  const response = await page.goto(engine.url);
  const policy = response.headers()['content-security-policy'] || '';
  assert.match(policy, /default-src 'self'/);
  assert.match(policy, /'wasm-unsafe-eval'/);
  assert.match(policy, /frame-ancestors 'none'/);
  assert.doesNotMatch(policy, /script-src[^;]*'unsafe-inline'/);
  // Live: the stream is open and the network drawn, its workers and WebAssembly at work.
  await page.waitForFunction(() => window.MindAtlas?.app?.renderer && document.querySelector('#status-counts'));
  await page.waitForFunction(() => window.MindAtlas.app.sprites.built > 0 || window.MindAtlas.app.sprites.frames > 30);
  const state = await page.evaluate(async () => {
    const { app } = window.MindAtlas;
    // A worker of the page's own kind (blob:) compiling WebAssembly, as the layout's does.
    const source = 'onmessage = async () => { const m = await WebAssembly.compile(new Uint8Array([0,97,115,109,1,0,0,0])); postMessage(m instanceof WebAssembly.Module); };';
    const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const inWorker = await new Promise((resolve) => { worker.onmessage = (e) => resolve(e.data); worker.onerror = () => resolve('failed'); worker.postMessage(0); });
    worker.terminate();
    return { adder: !!app.renderer.base.adder, spriteWorker: !!app.sprites.worker, inWorker };
  });
  assert.deepEqual(state, { adder: true, spriteWorker: true, inWorker: true });
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(seen.errors.filter((e) => /Content Security Policy|Refused to/i.test(e)), []);
  await page.close();
});

test('the policy stops what the page does not do itself', async () => {
  const page = await browser.newPage();
  await watchPolicy(page);
  await page.goto(engine.url);
  const outcome = await page.evaluate(async (other) => {
    // Text that found its way into the page as markup: its script must not run.
    const s = document.createElement('script');
    s.textContent = 'window.__injected = 1';
    document.body.append(s);
    const img = document.createElement('img');
    img.setAttribute('onerror', 'window.__injected = 2');
    img.src = 'data:,x';
    document.body.append(img);
    let fetched;
    try { await fetch(other); fetched = 'read'; } catch { fetched = 'blocked'; }
    await new Promise((r) => setTimeout(r, 200));
    return { injected: window.__injected ?? null, fetched, violations: window.__violations.length };
  }, otherUrl);
  assert.equal(outcome.injected, null);
  assert.equal(outcome.fetched, 'blocked');
  assert.ok(outcome.violations >= 2, JSON.stringify(outcome));
  await page.close();
});

test('the mini timer page runs under its policy', async () => {
  const state = { left: 754, mode: 'focus', running: false, note: 'Cells', focus: 25, brk: 5 };
  const posted = await fetch(`${engine.url}timerstate`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(state) });
  assert.equal(posted.status, 200);
  const page = await browser.newPage();
  const seen = await watchPolicy(page);
  const response = await page.goto(`${engine.url}mini`);
  assert.match(response.headers()['content-security-policy'] || '', /script-src 'self' 'wasm-unsafe-eval' 'sha256-/);
  // Its script ran and could ask its own server: it shows the published state.
  await page.waitForFunction(() => document.getElementById('time').textContent === '12:34');
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(seen.errors.filter((e) => /Content Security Policy|Refused to/i.test(e)), []);
  await page.close();
});
