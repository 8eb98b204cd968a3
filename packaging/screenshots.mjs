// Makes the README's screenshots in docs/images from the test fixtures and the built programs:
// a Canvas sync of the fixture courses (fake Canvas site) into a copy of the fixture vault, that
// course as Markdown files, Mind Atlas on the vault (headless Chromium) and the launcher's window
// (Xvfb). Run after a build: `node packaging/screenshots.mjs` (LF_BUILD_DIR picks the build).
// Nothing outside a temporary folder is touched.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';

const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const build = path.resolve(source, process.env.LF_BUILD_DIR || 'build');
const fixtures = path.join(source, 'tests', 'fixtures');
const out = path.join(source, 'docs', 'images');
const { chromium } = createRequire(path.join(source, 'package.json'))('playwright-core');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'lf-shots-'));
const home = path.join(root, 'home');
const config = path.join(home, '.config');
const dataFolder = path.join(config, 'app.lumenfold.launcher');
const engineData = path.join(dataFolder, 'engine-data');
const vault = path.join(home, 'Documents', 'School');
const env = {
  PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: config, LUMENFOLD_HOME: dataFolder, LANG: 'C.UTF-8', TZ: 'UTC',
};
const children = [];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(check, what, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}
function run(cmd, args, extra = {}) {
  const r = spawnSync(cmd, args, { env, encoding: 'utf8', timeout: 120000, ...extra });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed (${r.status}): ${r.stderr}${r.stdout}`);
  return r.stdout;
}
function start(cmd, args, extra = {}) {
  const child = spawn(cmd, args, { env, stdio: ['ignore', 'ignore', 'pipe'], ...extra });
  children.push(child);
  return child;
}
function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
    srv.on('error', reject);
  });
}
const escapeHtml = (s) => s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));

// The fixture's {date:N}-style tokens, days from now, as the course tests expand them.
function expandDates(text, now) {
  return text.replace(/\{(iso|date|month):([+-]?\d+)\}/g, (_, kind, days) => {
    const iso = new Date(now + Number(days) * 86400000).toISOString();
    return kind === 'iso' ? `${iso.slice(0, 19)}Z` : kind === 'date' ? iso.slice(0, 10) : iso.slice(0, 7);
  });
}
function copyTree(from, to, map = (b) => b) {
  for (const e of fs.readdirSync(from, { withFileTypes: true })) {
    const a = path.join(from, e.name);
    const b = path.join(to, e.name);
    if (e.isDirectory()) { fs.mkdirSync(b, { recursive: true }); copyTree(a, b, map); } else {
      fs.mkdirSync(to, { recursive: true });
      fs.writeFileSync(b, map(fs.readFileSync(a), e.name));
    }
  }
}

// Without time stamps, so an unchanged picture gives the same bytes.
function savePng(from, name, { width, colors } = {}) {
  const target = path.join(out, name);
  run('convert', [from, ...(width ? ['-resize', `${width}x`] : []), ...(colors ? ['-colors', String(colors)] : []), '-strip', '-define', 'png:exclude-chunks=date,time',
    '-define', 'png:compression-level=9', target]);
  const size = run('identify', ['-format', '%wx%h', target]);
  console.log(`${target}: ${size}, ${fs.statSync(target).size} bytes`);
}

async function canvasSync() {
  const now = Date.now();
  copyTree(path.join(fixtures, 'vaults', 'school'), vault);
  fs.mkdirSync(path.join(vault, '.obsidian'), { recursive: true });
  const site = path.join(root, 'site');
  copyTree(path.join(fixtures, 'canvas_course', 'two_courses', 'site'), site,
    (bytes, name) => (/\.(json|md)$/.test(name) ? Buffer.from(expandDates(bytes.toString('utf8'), now)) : bytes));
  const portFile = path.join(root, 'canvas.port');
  start(path.join(build, 'fake_canvas', 'fake_canvas'), [site, portFile]);
  const port = (await until(() => fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8').trim(), 'the fake Canvas site')).trim();
  const base = `http://127.0.0.1:${port}`;
  fs.mkdirSync(engineData, { recursive: true });
  fs.writeFileSync(path.join(engineData, 'canvas_config.json'), JSON.stringify({
    canvas_url: base, token: 'fake-token-123', vault, term_folder: '02 School/Grade 10/Fall',
    course_map: { biology: 'Biology' }, skip_courses: ['homeroom'],
  }, null, 2));
  const r = spawnSync(path.join(build, 'LumenfoldEngine'), ['canvas'], {
    env: { ...env, LUMENFOLD_GOOGLE_BASE: base, LUMENFOLD_GOOGLE_SIGNIN: `${base}/signin` }, encoding: 'utf8', timeout: 120000,
  });
  if (r.status !== 0) throw new Error(`the sync failed: ${r.stdout}${r.stderr}`);
  console.log(r.stdout.trim().split('\n').pop());
}

// The synced course as a student sees it in a file browser beside one of its notes.
async function coursePicture(browser) {
  const course = path.join(vault, '02 School', 'Grade 10', 'Fall', 'Biology');
  const rows = [];
  const walk = (dir, depth) => {
    const entries = fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) =>
      (b.isDirectory() - a.isDirectory()) || a.name.localeCompare(b.name));
    for (const e of entries) {
      rows.push(`<div class="row ${e.isDirectory() ? 'dir' : 'file'}" style="padding-left:${depth * 18 + 10}px">${escapeHtml(e.name)}</div>`);
      if (e.isDirectory()) walk(path.join(dir, e.name), depth + 1);
    }
  };
  walk(course, 0);
  const assignments = path.join(course, 'Assignments');
  const noteName = fs.readdirSync(assignments).sort()[0];
  const note = fs.readFileSync(path.join(assignments, noteName), 'utf8');
  const html = `<!doctype html><meta charset="utf-8"><style>
    body{margin:0;background:#1e1e24;color:#dcddde;font:14px/1.45 "DejaVu Sans",sans-serif;display:flex;height:100vh}
    .tree{width:380px;background:#16161b;border-right:1px solid #2c2c35;padding:14px 0;overflow:hidden}
    .title{color:#a8a8b3;font-size:12px;letter-spacing:.06em;text-transform:uppercase;padding:0 12px 10px}
    .row{white-space:nowrap;overflow:hidden;text-overflow:ellipsis;padding:2px 10px}
    .dir{color:#c7b6ff}.dir::before{content:"\\25BE  ";color:#8b5cf6}.file::before{content:"\\2022  ";color:#6c6c7a}
    .note{flex:1;padding:18px 26px;overflow:hidden}
    .note h1{font-size:18px;margin:0 0 12px;color:#fff}
    pre{margin:0;white-space:pre-wrap;font:13px/1.5 "DejaVu Sans Mono",monospace;color:#cfd0d6}
  </style><div class="tree"><div class="title">Biology (Canvas sync)</div>${rows.join('')}</div>
  <div class="note"><h1>${escapeHtml(noteName.replace(/\.md$/, ''))}</h1><pre>${escapeHtml(note)}</pre></div>`;
  const page = await browser.newPage({ viewport: { width: 1000, height: 640 } });
  await page.setContent(html);
  const file = path.join(root, 'course.png');
  await page.screenshot({ path: file });
  await page.close();
  savePng(file, 'canvas-course.png');
}

async function mindAtlasPicture(browser) {
  const port = await freePort();
  const engine = start(path.join(build, 'LumenfoldEngine'), ['brain', vault, '--no-open', '--port', String(port)]);
  const url = `http://127.0.0.1:${port}/`;
  await until(async () => {
    if (engine.exitCode !== null) throw new Error('Mind Atlas ended early');
    try { return (await fetch(`${url}version`)).ok; } catch { return false; }
  }, 'Mind Atlas');
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(url);
  // Let the layout settle and the neurons grow before the picture.
  await sleep(9000);
  const file = path.join(root, 'atlas.png');
  await page.screenshot({ path: file });
  await page.close();
  engine.kill('SIGTERM');
  savePng(file, 'mind-atlas.png', { width: 960, colors: 256 });
}

async function launcherPicture() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  children.push(xvfb);
  let text = '';
  xvfb.stdio[3].on('data', (d) => { text += d; });
  const display = `:${(await until(() => text.includes('\n') && text, 'Xvfb')).trim()}`;
  const xenv = { ...env, DISPLAY: display };
  // The plugin installed into the vault, so the launcher opens on its finished screen.
  fs.mkdirSync(path.join(config, 'obsidian'), { recursive: true });
  fs.writeFileSync(path.join(config, 'obsidian', 'obsidian.json'),
    JSON.stringify({ vaults: { a1: { path: vault, ts: 1700000000000, open: true } } }));
  run(path.join(build, 'lumenfold-call'), ['install_plugin', JSON.stringify({ vaultPath: vault })]);
  const launcher = start(path.join(build, 'lumenfold'), [], { env: xenv });
  const win = await until(() => {
    if (launcher.exitCode !== null) throw new Error('the launcher ended early');
    const r = spawnSync('xdotool', ['search', '--onlyvisible', '--classname', 'app.lumenfold.launcher'], { env: xenv, encoding: 'utf8' });
    return r.stdout.split('\n').filter(Boolean)[0];
  }, 'the launcher window');
  await sleep(2500);
  const file = path.join(root, 'launcher.png');
  run('import', ['-window', win, file], { env: xenv });
  savePng(file, 'launcher.png');
}

try {
  fs.mkdirSync(out, { recursive: true });
  await canvasSync();
  const context = await chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    await coursePicture(context);
    await mindAtlasPicture(context);
  } finally {
    await context.close();
  }
  await launcherPicture();
} finally {
  for (const c of children) if (c.exitCode === null) c.kill('SIGTERM');
  await sleep(300);
  fs.rmSync(root, { recursive: true, force: true });
}
