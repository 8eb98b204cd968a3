// Frame rate of the viewer page in headless Chromium on generated vaults, on both of its ways
// to draw a canvas: software raster (--disable-gpu) and the accelerated GL path (SwiftShader
// standing in for a GPU).
//   node bench/page/viewer_fps.mjs [--raster software|gl|both] [--no-auto] [sizes...]
//   default: both paths, 500 2000 5000 notes
// For each size: frames per second while the layout runs, in the first seconds after it has
// come to rest (the layout is run to its end at once, so every neuron image is made anew) and
// once those are made, and the longest frame after the first second, at graphics level 4 with
// automatic detail off; then (unless --no-auto) the same view with automatic detail on. Per
// drawn frame in the steady state ("later"): pixel readbacks (getImageData, ImageBitmaps made
// from canvases, encodings), those from canvases not made for reading, full-frame uploads
// (putImageData) and canvases made; counted by wrapping those methods in the page
// (canvas_counts.mjs), not in the product. The baseline is an empty animation loop in the same
// browser: the most frames it will give.
// Pages are saved by the built LumenfoldEngine, or by the one named in LF_ENGINE (to compare
// an older build against this one, interleaved).
// With LF_SHOTS set to a folder, a screenshot of each size is saved there after the layout's
// measured seconds and once settled (taken after the measuring, so they cost it nothing),
// named bench-<raster>-<notes>-<phase>.png.
import { writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { launch, tempDir, enginePath, engineBuilt } from '../../tests/e2e/viewer_support.js';
import { installCanvasCounts, readCanvasCounts, resetCanvasCounts, readbacks } from './canvas_counts.mjs';

const argv = process.argv.slice(2);
const rasterAt = argv.indexOf('--raster');
const rasterArg = rasterAt >= 0 ? argv[rasterAt + 1] : 'both';
const rasters = rasterArg === 'both' ? ['software', 'gl'] : [rasterArg];
const withAuto = !argv.includes('--no-auto');
const sizes = argv.filter((a, k) => k !== rasterAt + 1 || rasterAt < 0).map(Number).filter(Boolean);
if (!sizes.length) sizes.push(500, 2000, 5000);
const MEASURE_MS = 5000;
const AUTO_WAIT_MS = 30000;
const WARM_MS = 8000;

// A vault shaped like a student's: 12 classes with units, hubs and a diary; about 1.6 links a note.
function generateVault(n, seed = 1) {
  let s = seed;
  const rand = () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 4294967296);
  const dir = tempDir(`lf-bench-vault-${n}-`);
  mkdirSync(join(dir, '.obsidian'));
  const classes = ['Biology', 'Chemistry', 'History', 'English', 'Algebra', 'Physics', 'Spanish', 'Art', 'Economics', 'Geography', 'Music', 'Computer Science'];
  const notes = [];
  for (let i = 0; i < n; i++) {
    const r = rand();
    const folder = r < 0.08 ? '01 Daily' : r < 0.13 ? 'Life/Ideas' : `02 School/Grade 10/${classes[i % classes.length]}/${rand() < 0.5 ? 'Units' : 'Notes'}`;
    notes.push({ folder, name: `Note ${i} ${classes[(i * 7) % classes.length]}` });
  }
  notes.forEach((note, i) => {
    const links = [];
    const k = 1 + Math.floor(rand() * 3);
    for (let j = 0; j < k && i > 0; j++) {
      const t = rand() < 0.75 ? Math.max(0, i - 1 - Math.floor(rand() * 40)) : Math.floor(rand() * i);
      links.push(`[[${notes[t].name}]]`);
    }
    mkdirSync(join(dir, note.folder), { recursive: true });
    writeFileSync(join(dir, note.folder, `${note.name}.md`), `# ${note.name}\n\n${links.join(', ')}\n`);
  });
  return dir;
}

function pageFor(n) {
  const vault = generateVault(n);
  const out = join(tempDir(), `bench-${n}.html`);
  const engine = process.env.LF_ENGINE || (engineBuilt() && enginePath);
  if (engine) {
    const home = tempDir();
    execFileSync(engine, ['brain', vault, '--static', '--no-open', '--out', out], { env: { ...process.env, HOME: home, LUMENFOLD_HOME: home } });
    return { file: out, source: 'engine' };
  }
  throw new Error(`build LumenfoldEngine first (${enginePath})`);
}

// Frames per second and the longest frame over `ms`; with the page's counts reset at the
// start, what it asked of its canvases per frame it drew meanwhile.
async function measure(page, ms) {
  const counted = await page.evaluate(() => !!window.__lfCanvasCounts);
  if (counted) await resetCanvasCounts(page);
  const r = await page.evaluate((ms) => new Promise((resolve) => {
    const times = [];
    const t0 = performance.now();
    const app = window.MindAtlas && window.MindAtlas.app;
    const drawn0 = app ? app.frameNo : 0;
    const tick = (t) => {
      times.push(t);
      if (t - t0 < ms) requestAnimationFrame(tick);
      else {
        let longest = 0;
        for (let k = 1; k < times.length; k++) longest = Math.max(longest, times[k] - times[k - 1]);
        const drawn = app ? app.frameNo - drawn0 : times.length - 1;
        resolve({ fps: (times.length - 1) / ((times[times.length - 1] - times[0]) / 1000), longest, drawn });
      }
    };
    requestAnimationFrame(tick);
  }), ms);
  if (counted) {
    const c = await readCanvasCounts(page);
    const per = (v) => v / Math.max(1, r.drawn);
    r.counts = { readbacks: per(readbacks(c)), accelerated: per(c.fromAccelerated), uploads: per(c.fullUploads), canvases: per(c.canvasesMade), where: c.where };
  }
  return r;
}

const perFrame = (c) => `readbacks ${c.readbacks.toFixed(2)} (from accelerated ${c.accelerated.toFixed(2)}), full uploads ${c.uploads.toFixed(2)}, canvases made ${c.canvases.toFixed(2)}`;

const pages = new Map();
for (const raster of rasters) {
  const chrome = await launch({ viewport: { width: 1280, height: 800 }, raster });
  const blank = await chrome.newPage();
  await blank.setContent('<canvas></canvas>');
  const base = await measure(blank, 3000);
  await blank.close();
  const renderer = await (async () => {
    const p = await chrome.newPage();
    const r = await p.evaluate(() => {
      const gl = document.createElement('canvas').getContext('webgl');
      const info = gl && gl.getExtension('WEBGL_debug_renderer_info');
      return info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : 'no WebGL';
    });
    await p.close();
    return r;
  })();
  console.log(`\n== ${raster} raster (WebGL: ${renderer}); load average ${(await import('node:os')).loadavg().map((v) => v.toFixed(1)).join(' ')}`);
  console.log(`baseline (empty animation loop): ${base.fps.toFixed(1)} fps, longest frame ${base.longest.toFixed(1)} ms`);
  console.log('notes  links   layout fps  settled fps: at rest  later  longest after 1 s  rest of layout (script)');
  for (const n of sizes) {
    if (!pages.has(n)) pages.set(n, pageFor(n).file);
    const file = pages.get(n);
    const page = await chrome.newPage();
    await page.addInitScript(() => {
      localStorage.setItem('mindAtlasSettings', JSON.stringify({ v: 9, gfx: 4, gfxAuto: false }));
    });
    await page.addInitScript(installCanvasCounts);
    await page.goto(`file://${file}`);
    await page.waitForSelector('#status-counts');
    const links = await page.evaluate(() => window.MindAtlas.app.graph.ecount);
    await page.waitForTimeout(1000);
    const layout = await measure(page, Math.min(MEASURE_MS, 4000));
    const shot = async (name) => {
      if (process.env.LF_SHOTS) await page.screenshot({ path: join(process.env.LF_SHOTS, `bench-${raster}-${n}-${name}.png`) });
    };
    await shot('layout');
    // Run the rest of the layout at once (the settled frame rate doesn't depend on how the
    // layout got there); report how long that took in script time.
    const settleS = await page.evaluate(() => {
      const { app } = window.MindAtlas;
      const t = performance.now();
      while (app.sim.running) app.sim.step(app.cfg);
      return (performance.now() - t) / 1000;
    });
    await page.waitForTimeout(1500);
    const settled = await measure(page, MEASURE_MS);
    await page.waitForTimeout(WARM_MS);
    const warm = await measure(page, MEASURE_MS);
    const longest = Math.max(layout.longest, settled.longest, warm.longest);
    await shot('settled');
    console.log(`${String(n).padStart(5)}  ${String(links).padStart(5)}  ${layout.fps.toFixed(1).padStart(11)}  ${settled.fps.toFixed(1).padStart(20)}  ${warm.fps.toFixed(1).padStart(5)}  ${longest.toFixed(1).padStart(14)} ms  ${settleS.toFixed(1).padStart(9)} s   longest by phase: layout ${layout.longest.toFixed(0)}, at rest ${settled.longest.toFixed(0)}, later ${warm.longest.toFixed(0)} ms`);
    console.log(`       per frame, steady state: ${perFrame(warm.counts)}; at rest: ${perFrame(settled.counts)}; layout: ${perFrame(layout.counts)}`);
    const where = Object.entries(warm.counts.where).sort((a, b) => b[1] - a[1]).slice(0, 3);
    if (where.length) console.log(`       steady state, where readbacks from accelerated canvases and new canvases came from: ${where.map(([k, v]) => `${v}x ${k}`).join(' | ')}`);
    const path = await page.evaluate(() => window.MindAtlas.app.renderer.path || null);
    if (path) console.log(`       drawing path chosen at start: ${JSON.stringify(path)}`);
    if (withAuto) {
      // The same settled view with automatic detail on, as students have it by default.
      await page.evaluate(() => { window.MindAtlas.app.cfg.gfxAuto = true; });
      await page.waitForTimeout(AUTO_WAIT_MS);
      const auto = await measure(page, MEASURE_MS);
      const detail = await page.evaluate(() => window.MindAtlas.app.gov.detail(window.MindAtlas.app.level));
      console.log(`       auto detail: ${auto.fps.toFixed(1)} fps at detail ${detail}, longest ${auto.longest.toFixed(1)} ms`);
    }
    if (page.errors.length) console.log('  page errors:', page.errors.slice(0, 3).join(' | '));
    await page.close();
  }
  await chrome.close();
}
