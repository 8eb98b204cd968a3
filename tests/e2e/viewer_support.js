// Shared helpers for the viewer's browser tests: Chromium through playwright-core, pages built
// from the bundled template, and the engine's live server.
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, existsSync, rmSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, basename } from 'node:path';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import net from 'node:net';

const source = process.env.LF_SOURCE_DIR || join(dirname(new URL(import.meta.url).pathname), '..', '..');
const require = createRequire(join(source, 'package.json'));
const { chromium } = require('playwright-core');

export const buildDir = process.env.LF_BUILD_DIR || join(source, 'build');
export const fixtures = process.env.LF_FIXTURES || join(source, 'tests', 'fixtures');
export const enginePath = join(buildDir, 'LumenfoldEngine');

export function tempDir(prefix = 'lf-page-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

// How Chromium draws canvases: 'software' (its own raster), or 'gl' (the accelerated path most
// students' browsers take; SwiftShader stands in for a GPU here).
export const RASTER_ARGS = {
  software: ['--disable-gpu'],
  gl: ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
};

export async function launch({ viewport = { width: 1280, height: 800 }, raster = 'software' } = {}) {
  const profile = tempDir('lf-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport,
    args: ['--headless', '--no-sandbox', ...RASTER_ARGS[raster], '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  return {
    context,
    // A page that records script errors in page.errors.
    async newPage() {
      const page = await context.newPage();
      // Waits are for states; on a busy machine they may take long, never forever.
      page.setDefaultTimeout(90000);
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(String(e)));
      page.on('console', (c) => { if (c.type() === 'error' && !c.text().startsWith('Failed to load resource')) page.errors.push(c.text()); });
      page.on('response', (r) => { if (r.status() >= 400) page.errors.push(`${r.status()} ${r.url()}`); });
      return page;
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function template() {
  const file = join(buildDir, 'engine', 'page', 'pages', 'viewer.html');
  return readFileSync(file, 'utf8');
}

// The engine's way of putting a document into the template: compact JSON, "<" escaped.
export function islandJson(doc) {
  return JSON.stringify(doc).replace(/</g, '\\u003c').replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

// The engine's page: what comes before the body marker goes in the head.
export function wrapPage(template, doc) {
  const [head, body] = template.split('<!--@BODY@-->\n');
  const filled = body.replace('__BRAIN_DATA__', () => islandJson(doc));
  return `<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">\n${head}</head>\n<body>\n${filled}\n</body>\n</html>\n`;
}

export function staticPage(doc, dir = tempDir()) {
  const file = join(dir, 'Mind Atlas.html');
  writeFileSync(file, wrapPage(template(), doc));
  return file;
}

// Writes a note the way an editor saves it: whole, into a temporary file renamed over the
// note, so the watcher sees one change and never an empty or half-written note.
let written = 0;
export function writeNote(file, text) {
  const tmp = join(dirname(file), `.${basename(file)}.${process.pid}.${++written}.tmp`);
  writeFileSync(tmp, text);
  renameSync(tmp, file);
}

// Waits, polling, until check() holds; a test's own time-out bounds it, not the machine's speed.
export async function until(check, what = 'the state waited for', ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Waits until the canvas shows at least `min` of lit pixels and returns the fraction.
export async function waitForLit(page, min) {
  await page.waitForFunction((m) => {
    const c = document.getElementById('view');
    if (!c || !c.width) return false;
    const probe = document.createElement('canvas');
    probe.width = 200;
    probe.height = 140;
    const ctx = probe.getContext('2d');
    ctx.drawImage(c, 0, 0, probe.width, probe.height);
    const d = ctx.getImageData(0, 0, probe.width, probe.height).data;
    let lit = 0;
    for (let k = 0; k < d.length; k += 4) if (d[k + 3] > 40 && d[k] + d[k + 1] + d[k + 2] > 90) lit++;
    return lit / (probe.width * probe.height) > m;
  }, min, { polling: 100, timeout: 60000 });
  return litFraction(page);
}

// Waits for n more drawn frames of the page.
export function frames(page, n = 2) {
  return page.evaluate((k) => new Promise((r) => { const f = () => (--k <= 0 ? r() : requestAnimationFrame(f)); requestAnimationFrame(f); }), n);
}

// A small document: groups with links inside and across them.
export function makeDocument(n, { seed = 7, vault = 'Test Vault', groups = ['Biology', 'History', 'Ideas', 'Diary', 'Chemistry'] } = {}) {
  let s = seed >>> 0;
  const rand = () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 4294967296);
  const colors = ['#5ee0ff', '#7c9dff', '#ffd166', '#ff7ab6', '#b388ff'];
  const nodes = [];
  for (let i = 0; i < n; i++) {
    const g = Math.floor((i * groups.length) / n);
    nodes.push({ n: `Note ${i}`, g, l: g === 2 ? 0 : g === 3 ? 6 : 2, p: `${groups[g]}/Note ${i}`, m: 1700000000 + i, c: 1700000000 });
  }
  const links = new Set();
  for (let i = 1; i < n; i++) {
    const t = rand() < 0.7 ? i - 1 - Math.floor(rand() * Math.min(i, 8)) : Math.floor(rand() * i);
    links.add(`${Math.min(i, t)},${Math.max(i, t)}`);
    if (rand() < 0.5) {
      const u = Math.floor(rand() * n);
      if (u !== i) links.add(`${Math.min(i, u)},${Math.max(i, u)}`);
    }
  }
  return {
    vault, generated: '2026-12-12', nodes,
    links: [...links].map((k) => k.split(',').map(Number)).sort((a, b) => a[0] - b[0] || a[1] - b[1]),
    groups: groups.map((name, k) => ({ name, color: colors[k % colors.length] })),
    layers: ['Concepts', 'Hubs', 'Units', 'Canvas', 'Tasks & news', 'Life', 'Diary', 'Other'],
    live: false, demo: false, version: '23', phone: false, standards: '', settings: {},
  };
}

// Writes a vault of Markdown notes: name -> text.
export function writeVault(notes, dir = tempDir('lf-vault-')) {
  mkdirSync(join(dir, '.obsidian'), { recursive: true });
  for (const [path, text] of Object.entries(notes)) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), text);
  }
  return dir;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

export const engineBuilt = () => existsSync(enginePath);

// Starts `LumenfoldEngine brain <vault> --no-open --port P` and waits until it answers.
// `home` is a private folder made beforehand (to seed the engine's files), `env` adds variables.
export async function startEngine(vault, extra = [], { home = tempDir('lf-home-'), env: more = {} } = {}) {
  const port = await freePort();
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), LUMENFOLD_HOME: join(home, 'lumenfold'), ...more };
  const child = spawn(enginePath, ['brain', vault, '--no-open', '--port', String(port), ...extra], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  const base = `http://127.0.0.1:${port}`;
  let bound = port;
  const deadline = Date.now() + 60000;
  for (;;) {
    const m = /Live brain: http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
    if (m) bound = Number(m[1]);
    try {
      const r = await fetch(`http://127.0.0.1:${bound}/version`);
      if (r.ok) break;
    } catch {
      // not up yet
    }
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`engine did not start:\n${log}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    url: `http://127.0.0.1:${bound}/`,
    port: bound,
    home,
    log: () => log,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        // A viewer that ignores the signal is killed; either way the process is gone after.
        const late = setTimeout(() => child.kill('SIGKILL'), 20000);
        await exited;
        clearTimeout(late);
      }
      rmSync(home, { recursive: true, force: true });
    },
    base,
  };
}

// Fraction of pixels that differ clearly from the background colour.
export async function litFraction(page) {
  return page.evaluate(() => {
    const c = document.getElementById('view');
    const probe = document.createElement('canvas');
    probe.width = 200;
    probe.height = 140;
    const ctx = probe.getContext('2d');
    ctx.drawImage(c, 0, 0, probe.width, probe.height);
    const d = ctx.getImageData(0, 0, probe.width, probe.height).data;
    let lit = 0;
    for (let k = 0; k < d.length; k += 4) if (d[k + 3] > 40 && d[k] + d[k + 1] + d[k + 2] > 90) lit++;
    return lit / (probe.width * probe.height);
  });
}
