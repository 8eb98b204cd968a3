// Planning on a big vault: the search box's filters, topics, due marks, quick kits and the
// planner, first in Node on the page's own modules (the document the live engine serves), then
// in headless Chromium against the live engine with the longest task on the page's thread.
//   node bench/page/plan_bench.mjs [--notes N] [--runs R]
//   default: the generated 10,000-note vault plus 240 assignments with due dates and a tasks
//   note, 3 runs in the page
// Goals: a filter applies within 16 ms warm; topics within 500 ms with no page task of 50 ms
// or more.
import { writeFileSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { loadavg, cpus } from 'node:os';
import { launch, startEngine, engineBuilt, enginePath } from '../../tests/e2e/viewer_support.js';
import { generateVault } from './study_vault.mjs';
import { Graph } from '../../engine/page/src/graph.js';
import { parseQuery, searchNotes } from '../../engine/page/src/plan/search.js';
import { findTopics, topicSteps } from '../../engine/page/src/plan/topics.js';
import { dueMarks } from '../../engine/page/src/plan/due.js';
import { kitQuick } from '../../engine/page/src/plan/kits.js';
import { planTest } from '../../engine/page/src/plan/planner.js';

const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const k = argv.indexOf(name);
  return k >= 0 ? Number(argv[k + 1]) : dflt;
};
const NOTES = opt('--notes', 10000);
const RUNS = opt('--runs', 3);
if (!engineBuilt()) throw new Error(`build LumenfoldEngine first (${enginePath})`);

const QUERIES = [
  'class:bio',
  'type:unit is:untested',
  'class:history links:>=3 edited:month',
  'in:notes note 12',
  'is:due',
  'mastery:low class:chem',
  'is:hub type:concept',
  'note 4',
];
const CLASSES = ['Biology', 'Chemistry', 'History', 'English', 'Algebra', 'Physics', 'Spanish', 'Economics', 'Geography',
  'Psychology', 'Government', 'Computer Science'];

const day = (n) => {
  const d = new Date();
  const at = new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
  return `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;
};

// Canvas-style due items: assignments with a due date in front matter, linked to unit notes,
// and a tasks note of dated tasks.
function addDueItems(vault) {
  const units = vault.notes.filter((x) => x.kind === 'unit' && x.cls);
  const tasks = ['# Canvas Tasks', ''];
  CLASSES.forEach((cls, c) => {
    const dir = join(vault.dir, '02 School', 'Grade 10', cls, 'Assignments');
    mkdirSync(dir, { recursive: true });
    for (let k = 0; k < 20; k++) {
      const unit = units[(c * 131 + k * 17) % units.length];
      writeFileSync(join(dir, `${cls} assignment ${k}.md`),
          `---\ndue: ${day(((c + k * 3) % 40) - 10)}\n---\n# ${cls} assignment ${k}\n**Points:** ${10 + k}\n\nSee [[${unit.name}]].\n`);
      tasks.push(`- [${k % 5 === 0 ? 'x' : ' '}] ${cls} unit ${1 + (k % 9)} test 📅 ${day((k * 7 + c) % 30)} [[${unit.name}]]`);
    }
  });
  writeFileSync(join(vault.dir, 'Canvas Tasks.md'), `${tasks.join('\n')}\n`);
}

const med = (a) => [...a].sort((x, y) => x - y)[Math.floor((a.length - 1) / 2)];
const ms = (v) => `${v.toFixed(v < 10 ? 2 : 0)} ms`;
function timed(fn, repeat = 1) {
  const out = [];
  let r;
  for (let k = 0; k < repeat; k++) {
    const t = performance.now();
    r = fn();
    out.push(performance.now() - t);
  }
  return { first: out[0], median: med(out.slice(1).length ? out.slice(1) : out), max: Math.max(...out), r };
}

// ---- in the page ----

function installProbe() {
  const st = { on: false, long: [] };
  window.__planProbe = st;
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (st.on) st.long.push(e.duration);
    }).observe({ type: 'longtask' });
  } catch {
    // no longtask observer: the trace still counts
  }
}

// The page thread's longest top-level task over fn() from Chromium's trace: wall and thread time.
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
  const main = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
      .map((e) => `${e.pid}:${e.tid}`));
  let wall = 0;
  let cpu = 0;
  for (const e of events) {
    if (e.ph !== 'X' || !main.has(`${e.pid}:${e.tid}`)) continue;
    wall = Math.max(wall, (e.dur || 0) / 1000);
    cpu = Math.max(cpu, (e.tdur || 0) / 1000);
  }
  return { ...result, traceWall: wall, traceCpu: cpu };
}

// ---- run ----

const t0 = Date.now();
const vault = generateVault(NOTES);
addDueItems(vault);
console.log(`vault: ${NOTES} notes + 240 assignments and a tasks note, ${(vault.bytes / 1048576).toFixed(1)} MiB, made in ` +
    `${((Date.now() - t0) / 1000).toFixed(1)} s`);
console.log(`machine: ${cpus().length} cores, load average at start ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
const engine = await startEngine(vault.dir);
try {
  // -- Node: the page's modules on the document the engine serves --
  const html = await fetch(engine.url).then((r) => r.text());
  const island = /<script id="brain-data" type="application\/json">([\s\S]*?)<\/script>/.exec(html);
  const doc = JSON.parse(island[1]);
  const items = (await fetch(`${engine.url}calendar`).then((r) => r.json())).items;
  const g = new Graph(doc);
  console.log(`\nNode ${process.version}: ${g.liveCount} notes, ${g.ecount} links, ${items.length} calendar items`);
  const due = timed(() => dueMarks(items, g, new Date()), 11);
  console.log(`due marks                       first ${ms(due.first)}, warm median ${ms(due.median)} (${due.r.size} notes marked)`);
  const env = { g, pins: new Set([1, 2, 3]), marks: due.r, now: Date.now() / 1000, masteryOf: (i) => (i % 7 === 0 ? 2 : 4) };
  let worstFilter = 0;
  for (const q of QUERIES) {
    const f = timed(() => searchNotes(parseQuery(q), env), 21);
    worstFilter = Math.max(worstFilter, f.median);
    console.log(`filter ${JSON.stringify(q).padEnd(40)} first ${ms(f.first).padStart(9)}, warm median ${ms(f.median).padStart(8)} ` +
        `(${f.r.length} notes)`);
  }
  const topics = timed(() => findTopics(g), 3);
  let longestStep = 0;
  let steps = 0;
  const it = topicSteps(g);
  for (;;) {
    const t = performance.now();
    const r = it.next();
    longestStep = Math.max(longestStep, performance.now() - t);
    steps++;
    if (r.done) break;
  }
  console.log(`topics                          first ${ms(topics.first)}, median ${ms(topics.median)} ` +
      `(${topics.r.names.length} topics, ${topics.r.rounds} rounds; ${steps} steps, longest ${ms(longestStep)})`);
  const texts = ['Biology unit 3 test', 'Finish lab report', 'chemistry membrane quiz on friday', 'history chapter 4 essay'];
  const kits = timed(() => texts.map((t) => kitQuick(g, { raw: '', text: t })), 11);
  console.log(`quick kits (4 texts)            first ${ms(kits.first)}, warm median ${ms(kits.median)}`);
  const plan = timed(() => planTest({ date: day(9), time: '16:30', subject: 'Biology' }), 101);
  console.log(`planner sessions                first ${ms(plan.first)}, warm median ${ms(plan.median)}`);

  // -- Chromium: the live page, drawing paused --
  const chrome = await launch({ viewport: { width: 1280, height: 800 } });
  const rows = { filterCold: [], filterWarm: [], topics: [], planner: [] };
  try {
    for (let run = 0; run < RUNS; run++) {
      const page = await chrome.newPage();
      await page.addInitScript(installProbe);
      await page.goto(engine.url);
      await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
      await page.evaluate(() => { window.MindAtlas.app.frame = () => false; });
      await page.waitForFunction(() => window.MindAtlas.app.study.due?.size > 0);

      // A filter: the input handler's time (parse, filter 10,000 notes, mark hits, list them).
      const f = await traced(page, () => page.evaluate((qs) => {
        const box = document.getElementById('search');
        const apply = (q) => {
          box.value = q;
          const t = performance.now();
          box.dispatchEvent(new Event('input'));
          return performance.now() - t;
        };
        const cold = qs.map(apply);
        const warm = [];
        for (let k = 0; k < 5; k++) for (const q of qs) warm.push(apply(q));
        box.value = '';
        box.dispatchEvent(new Event('input'));
        return { cold, warm };
      }, QUERIES));
      rows.filterCold.push(Math.max(...f.cold));
      rows.filterWarm.push(med(f.warm), Math.max(...f.warm));

      // Topics from nothing: the colour mode's recomputation, sliced.
      const t = await traced(page, () => page.evaluate(async () => {
        const { app } = window.MindAtlas;
        const st = window.__planProbe;
        st.long = [];
        st.on = true;
        app.plan.topicsFor = '';
        const t0 = performance.now();
        await app.plan.refreshTopics();
        const ms = performance.now() - t0;
        await new Promise((r) => setTimeout(r, 50));
        st.on = false;
        return { ms, long: st.long.length ? Math.max(...st.long) : 0, names: app.study.topicNames.length };
      }));
      rows.topics.push(t);

      // The planner's window with its sessions listed.
      const p = await traced(page, () => page.evaluate(() => {
        const { app, tools, wm } = window.MindAtlas;
        app.select(app.graph.hubs[0] ?? 0);
        wm.close('planner');
        const t0 = performance.now();
        tools.open('planner');
        const n = document.querySelectorAll('.win[data-win="planner"] .plan-sessions input').length;
        return { ms: performance.now() - t0, n };
      }));
      rows.planner.push(p);
      if (page.errors.length) console.log(`page errors: ${page.errors.slice(0, 3).join(' | ')}`);
      await page.close();
      process.stdout.write(`page run ${run + 1} of ${RUNS} done (load ${loadavg()[0].toFixed(1)})\n`);
    }
  } finally {
    await chrome.close();
  }
  const tms = rows.topics.map((r) => r.ms);
  const tcpu = Math.max(...rows.topics.map((r) => r.traceCpu));
  const twall = Math.max(...rows.topics.map((r) => r.traceWall));
  const tlong = Math.max(...rows.topics.map((r) => r.long));
  console.log(`\nChromium, ${RUNS} pages:`);
  console.log(`filter applied, cold (8 queries)   worst ${ms(med(rows.filterCold))}`);
  console.log(`filter applied, warm               median ${ms(med(rows.filterWarm.filter((_, k) => k % 2 === 0)))}, ` +
      `worst ${ms(Math.max(...rows.filterWarm))}`);
  console.log(`topics                             median ${ms(med(tms))} (max ${ms(Math.max(...tms))}); longest task ` +
      `wall ${ms(twall)}, thread ${ms(tcpu)}; longtask ${tlong ? ms(tlong) : 'none'}; ${rows.topics[0].names} topics`);
  console.log(`planner window with sessions       median ${ms(med(rows.planner.map((r) => r.ms)))} ` +
      `(${rows.planner[0].n} sessions)`);
  console.log(`load average at end ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
  const warm = Math.max(...rows.filterWarm);
  console.log(`goals: a filter within 16 ms warm: ${warm <= 16 ? 'met' : 'MISSED'} (worst ${ms(warm)}); topics within ` +
      `500 ms: ${med(tms) <= 500 ? 'met' : 'MISSED'} (median ${ms(med(tms))}); no page task of 50 ms or more: ` +
      `${tcpu >= 50 ? 'MISSED' : 'met'} (longest ${ms(tcpu)} of thread time)`);
} finally {
  await engine.stop();
  rmSync(vault.dir, { recursive: true, force: true });
}
