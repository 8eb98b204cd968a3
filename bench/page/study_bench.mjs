// Building study material on a big vault, in headless Chromium against the live engine: the
// largest flashcard deck (the 400-note limit) and a Test me quiz over a whole class, cold (a
// fresh page: every note text fetched) and warm (the 120-second deck cache; the page's text
// cache after one note was edited), with the longest task on the page's thread meanwhile.
//   node bench/page/study_bench.mjs [--runs R] [--notes N] [--draw]
//   default: 3 runs on 10,000 notes, the network's drawing paused (--draw: drawn at the
//   lowest graphics level instead)
// Longest task: from Chromium's trace of the page's thread, each top-level task's wall time and
// thread time (what it ran; on a busy machine wall time also counts waiting for a core); and
// from the page itself, its PerformanceObserver for "longtask" (tasks of 50 ms or more) and
// the largest gap between turns of a zero-delay timer loop (a task's length plus a few ms);
// all over the time from opening the tool to its first screen being ready.
// Goals: a 400-note deck ready within 1 s warm; no task running 50 ms or more while building.
import { rmSync } from 'node:fs';
import { loadavg, cpus } from 'node:os';
import { launch, startEngine, engineBuilt, enginePath, writeNote, until } from '../../tests/e2e/viewer_support.js';
import { generateVault, quizNote, rng } from './study_vault.mjs';

const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const k = argv.indexOf(name);
  return k >= 0 ? Number(argv[k + 1]) : dflt;
};
const RUNS = opt('--runs', 3);
const NOTES = opt('--notes', 10000);
const DRAW = argv.includes('--draw');

if (!engineBuilt()) throw new Error(`build LumenfoldEngine first (${enginePath})`);

// ---- in the page: the longest task over a span ----

function installProbe() {
  const st = { on: false, long: [], gap: 0, last: 0 };
  window.__studyProbe = st;
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (st.on) st.long.push(e.duration);
    }).observe({ type: 'longtask' });
    st.observer = true;
  } catch {
    st.observer = false;
  }
  const tick = () => {
    const t = performance.now();
    if (st.on && st.last) st.gap = Math.max(st.gap, t - st.last);
    st.last = t;
    setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
}

// The page's top-level tasks over a span from Chromium's own trace: each task's wall time and
// the time its thread really ran (on a busy machine a task waits for a core: its wall time
// grows, its thread time doesn't).
async function traced(page, fn) {
  const cdp = page.cdp || (page.cdp = await page.context().newCDPSession(page));
  const events = [];
  const onData = (d) => events.push(...d.value);
  cdp.on('Tracing.dataCollected', onData);
  await cdp.send('Tracing.start', { categories: 'toplevel,__metadata', transferMode: 'ReportEvents' });
  let result;
  try {
    result = await fn();
  } finally {
    const complete = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
    await cdp.send('Tracing.end');
    await complete;
    cdp.off('Tracing.dataCollected', onData);
  }
  const main = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  let wall = 0;
  let cpu = 0;
  for (const e of events) {
    if (e.ph !== 'X' || !main.has(`${e.pid}:${e.tid}`)) continue;
    wall = Math.max(wall, (e.dur || 0) / 1000);
    cpu = Math.max(cpu, (e.tdur || 0) / 1000);
  }
  return { ...result, traceWall: wall, traceCpu: cpu };
}

// Runs `start` (a function body run in the page) and waits until `ready` (a selector's text
// matching a pattern) holds; answers the time and the longest tasks in between.
async function span(page, start, readySel, readyText) {
  return traced(page, () => page.evaluate(async ({ start, readySel, readyText }) => {
    const st = window.__studyProbe;
    st.long = [];
    st.gap = 0;
    st.last = performance.now();
    st.on = true;
    const re = new RegExp(readyText);
    const t0 = performance.now();
    new Function(start)();
    const done = () => [...document.querySelectorAll(readySel)].some((e) => re.test(e.textContent));
    await new Promise((resolve) => {
      if (done()) return resolve();
      const mo = new MutationObserver(() => {
        if (done()) {
          mo.disconnect();
          resolve();
        }
      });
      mo.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const ms = performance.now() - t0;
    // Long tasks are reported after they end: give the observer a turn.
    await new Promise((r) => setTimeout(r, 50));
    st.on = false;
    const text = [...document.querySelectorAll(readySel)].map((e) => e.textContent).find((t) => re.test(t));
    return { ms, longest: st.long.length ? Math.max(...st.long) : 0, longCount: st.long.length, gap: st.gap, text };
  }, { start, readySel, readyText }));
}

// Selects a note (or none) and lets the page settle before a span starts: what selecting
// costs the rest of the page is not the study tools'.
async function select(page, i) {
  await page.evaluate(async (i) => {
    window.MindAtlas.app.select(i);
    await new Promise((r) => setTimeout(r, 300));
  }, i);
}

const DECK_READY = ['.win[data-win="cards"] .st-line', 'cards from \\d+ note|No cards found'];
const openDeck = `const {wm, tools} = window.MindAtlas; wm.close('cards'); tools.open('cards');`;

async function openPage(chrome, url) {
  const page = await chrome.newPage();
  await page.addInitScript(installProbe);
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
  if (DRAW) await page.evaluate(() => window.MindAtlas.app.setLevel(1));
  // Drawing paused: the frame loop still turns, the network is neither stepped nor drawn.
  else await page.evaluate(() => { window.MindAtlas.app.frame = () => false; });
  return page;
}

// A whole-class Test me on a unit note: the setup's found line, then the first question after
// Start with 20 questions.
async function testMe(page, sel) {
  await select(page, sel);
  const setup = await span(page, `const {wm, tools} = window.MindAtlas; wm.close('testme'); tools.open('testme');` +
    `document.querySelector('.win[data-win="testme"] .st-row .st-btn:nth-child(3)').click();`,
  '.win[data-win="testme"] .st-line', '^Found ');
  const build = await span(page, `const w = document.querySelector('.win[data-win="testme"]');` +
    `[...w.querySelectorAll('.st-btn')].find((b) => b.textContent === '20').click();` +
    `[...w.querySelectorAll('.st-btn')].find((b) => b.textContent === 'Start').click();`,
  '.win[data-win="testme"] .st-muted', '^Question 1 of');
  return { setup, build };
}

// ---- run ----

const t0 = Date.now();
const vault = generateVault(NOTES);
console.log(`vault: ${NOTES} notes, ${(vault.bytes / 1048576).toFixed(1)} MiB, made in ${((Date.now() - t0) / 1000).toFixed(1)} s`);
const engine = await startEngine(vault.dir);
const chrome = await launch({ viewport: { width: 1280, height: 800 } });
const rows = { deckCold: [], deckCache: [], deckEdited: [], quizCold: [], quizColdBuild: [], quizWarm: [], quizWarmBuild: [] };
let cardsLine = '';
let foundLine = '';
try {
  console.log(`machine: ${cpus().length} cores, load average at start ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
  console.log(DRAW ? 'network drawn at graphics level 1 (Battery saver) while measuring' : 'network drawing paused while measuring (frame loop turning, nothing stepped or drawn)');
  for (let run = 0; run < RUNS; run++) {
    const page = await openPage(chrome, engine.url);
    if (run === 0) {
      const probe = await page.evaluate(() => window.__studyProbe.observer);
      if (!probe) console.log('(this browser has no longtask observer: only the timer gaps count)');
    }
    // A unit note of a class, not the first deck's: the quiz is cold on this page.
    const sel = await page.evaluate(() => {
      const g = window.MindAtlas.app.graph;
      for (let i = g.n - 1; i >= 0; i--) if (g.layerName(i) === 'Units' && / Note \d+$/.test(g.nodes[i].n)) return i;
      return -1;
    });
    const qc = await testMe(page, sel);
    rows.quizCold.push(qc.setup);
    rows.quizColdBuild.push(qc.build);
    const qw = await testMe(page, sel);
    rows.quizWarm.push(qw.setup);
    rows.quizWarmBuild.push(qw.build);
    foundLine = qw.setup.text;

    await select(page, -1);
    const cold = await span(page, openDeck, ...DECK_READY);
    rows.deckCold.push(cold);
    cardsLine = cold.text;
    rows.deckCache.push(await span(page, openDeck, ...DECK_READY));
    // One note of the deck edited: the deck is built again from the texts the page holds.
    const edited = vault.notes.find((x) => x.kind === 'quiz');
    const before = await page.evaluate((p) => window.MindAtlas.app.graph.nodes.find((r) => r.p === p)?.m, edited.path);
    writeNote(edited.file, `${quizNote(rng(run + 99))}\n`);
    await until(() => page.evaluate(([p, m]) => window.MindAtlas.app.graph.nodes.find((r) => r.p === p)?.m !== m, [edited.path, before]), 'the edit to reach the page');
    rows.deckEdited.push(await span(page, openDeck, ...DECK_READY));
    const errors = page.errors.slice();
    await page.close();
    if (errors.length) console.log(`page errors: ${errors.slice(0, 3).join(' | ')}`);
    process.stdout.write(`run ${run + 1} of ${RUNS} done (load ${loadavg()[0].toFixed(1)})\n`);
  }
} finally {
  await chrome.close();
  await engine.stop();
  rmSync(vault.dir, { recursive: true, force: true });
}

const med = (a) => [...a].sort((x, y) => x - y)[Math.floor((a.length - 1) / 2)];
const fmt = (list) => {
  const ms = list.map((r) => r.ms);
  const longest = Math.max(...list.map((r) => r.longest));
  const gap = Math.max(...list.map((r) => r.gap));
  const wall = Math.max(...list.map((r) => r.traceWall));
  const cpu = Math.max(...list.map((r) => r.traceCpu));
  return `${med(ms).toFixed(0).padStart(6)} ms (max ${Math.max(...ms).toFixed(0).padStart(5)})  ${wall.toFixed(0).padStart(5)} ms ${cpu.toFixed(0).padStart(5)} ms` +
    `   ${longest ? `${longest.toFixed(0).padStart(4)} ms` : '   none'} ${gap.toFixed(0).padStart(6)} ms`;
};
console.log(`\ndeck: ${cardsLine}`);
console.log(`quiz: ${foundLine}`);
console.log('                                   ready: median     (max)   longest task: wall thread   longtask  timer gap');
console.log(`deck, cold (texts fetched)         ${fmt(rows.deckCold)}`);
console.log(`deck, warm (120-second deck cache) ${fmt(rows.deckCache)}`);
console.log(`deck, warm (one note edited)       ${fmt(rows.deckEdited)}`);
console.log(`Test me setup, whole class, cold   ${fmt(rows.quizCold)}`);
console.log(`Test me 20 questions after cold    ${fmt(rows.quizColdBuild)}`);
console.log(`Test me setup, whole class, warm   ${fmt(rows.quizWarm)}`);
console.log(`Test me 20 questions after warm    ${fmt(rows.quizWarmBuild)}`);
console.log(`load average at end ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
const warm = Math.max(...rows.deckEdited.map((r) => r.ms), ...rows.deckCache.map((r) => r.ms));
const worst = Math.max(...Object.values(rows).flat().map((r) => r.traceCpu));
console.log(`goals: 400-note deck warm within 1 s: ${warm <= 1000 ? 'met' : 'MISSED'} (${warm.toFixed(0)} ms); ` +
  `no task running 50 ms or more on the page's thread: ${worst >= 50 ? 'MISSED' : 'met'} (longest ${worst.toFixed(0)} ms of thread time)`);
