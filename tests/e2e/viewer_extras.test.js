// Note extras against the live engine: a unit note made from a template and read back from
// disk (a second one of the same name refused, the first left alone), two notes compared with
// their shared words marked, the mind map drawn and re-centred, a timeline, teach it back and
// a habit ticked. Screenshots go to build/screens/.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, readFileSync, existsSync} from 'node:fs';
import {join} from 'node:path';
import {launch, startEngine, engineBuilt, enginePath, writeVault, until, buildDir} from './viewer_support.js';

const skip = engineBuilt() ? false : `the engine is not built (${enginePath})`;
const shots = join(buildDir, 'screens');
let chrome;

before(async () => {
  mkdirSync(shots, { recursive: true });
  if (!skip) chrome = await launch();
});
after(async () => {
  if (chrome) await chrome.close();
});

const CELLS = `---
type: unit-note
---
# Cells

## Vocab
| Term | Meaning |
|---|---|
| Chromosome | a packed strand of DNA |
| Membrane | the boundary of the cell |

Chromosomes are copied before the cell divides. The membrane pinches in.
Links: [[Mitosis]], [[Meiosis]], [[Organelles]], [[Biology Hub]]

<img src=x onerror="window.__hit=1">
`;
const MITOSIS = `# Mitosis
Mitosis splits the chromosomes evenly. Each chromosome lines up at the middle.
The membrane closes around each nucleus. [[Cells]] [[Spindle]]
`;

async function openTool(page, label) {
  await page.click('#more');
  await page.click(`#more-menu .menu-item >> text="${label}"`);
}

async function selectNote(page, name) {
  await page.evaluate((n) => {
    const { app } = window.MindAtlas;
    const i = app.graph.nodes.findIndex((x, k) => x.n === n && !app.graph.dead[k]);
    app.select(i);
  }, name);
}

test('a note from a template, two notes compared, the mind map, a timeline, teach it back and habits', { skip }, async () => {
  const vault = writeVault({
    'Biology/Biology Hub.md': '# Biology Hub\n[[Cells]]\n',
    'Biology/Units/Cells.md': CELLS,
    'Biology/Units/Mitosis.md': MITOSIS,
    'Biology/Units/Meiosis.md': '# Meiosis\nHalves the chromosomes. [[Cells]] [[Gametes]]\n',
    'Biology/Units/Organelles.md': '# Organelles\n[[Cells]] [[Mitochondria]] [[Ribosomes]]\n',
    'Biology/Concepts/Spindle.md': '# Spindle\n[[Mitosis]]\n',
    'Biology/Concepts/Gametes.md': '# Gametes\n[[Meiosis]]\n',
    'Biology/Concepts/Mitochondria.md': '# Mitochondria\n[[Organelles]]\n',
    'Biology/Concepts/Ribosomes.md': '# Ribosomes\n[[Organelles]]\n',
    'World History/Units/Ottomans.md':
        '# Ottomans\n- The Ottomans took Constantinople in 1453 and renamed it.\n- Suleiman ruled 1520–1566 at the empire\'s height.\n- Due 2024-05-01 for the 1453 essay\n',
    '00 Inbox/Welcome.md': '# Inbox\n',
  });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage({ viewport: { width: 1280, height: 860 } });
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');

    // A unit note from the template, written through the engine and read back from disk.
    await selectNote(page, 'Cells');
    await openTool(page, 'New note from a template');
    const tw = '.win[data-win="templates"]';
    await page.selectOption(`${tw} select[name=kind]`, 'unit');
    await page.fill(`${tw} input[name=unit]`, '2');
    await page.fill(`${tw} input[name=title]`, 'Membranes');
    await page.waitForFunction(
        () => document.querySelector('.ex-preview')?.textContent.startsWith('Biology/Units/Biology U2 Membranes.md'));
    await page.click(`${tw} button >> text="Make"`);
    const made = join(vault, 'Biology', 'Units', 'Biology U2 Membranes.md');
    await until(() => existsSync(made), 'the new note on disk');
    const text = readFileSync(made, 'utf8');
    assert.match(
        text,
        /^---\ntype: unit-note\nclass: "\[\[Biology Hub\]\]"\nunit: 2\ncreated: \d{4}-\d{2}-\d{2}\n---\n# Biology U2 Membranes\n/);
    assert.ok(text.includes('## Vocab\n| Term | Meaning |'));
    await page.waitForFunction(
        () => document.getElementById('toast')?.textContent === 'Made Biology/Units/Biology U2 Membranes.md');
    // The new note opens once the watcher has reported it.
    await page.waitForFunction(
        () => document.querySelector('.nw .nw-tab.on')?.textContent.includes('Biology U2 Membranes'));

    // The same name again is refused by the engine, and the note is left as it was.
    await openTool(page, 'New note from a template');
    await page.selectOption(`${tw} select[name=kind]`, 'unit');
    await page.fill(`${tw} input[name=unit]`, '2');
    await page.fill(`${tw} input[name=title]`, 'Membranes');
    await page.click(`${tw} button >> text="Make"`);
    await page.waitForFunction(
        () => document.getElementById('toast')?.textContent === 'A note with that name is already there.');
    assert.equal(readFileSync(made, 'utf8'), text);
    await page.click(`${tw} .win-close`);

    // Compare Cells with Mitosis: shared words marked on both sides, vocab in both.
    await selectNote(page, 'Cells');
    await openTool(page, 'Compare two notes');
    const cw = '.win[data-win="compare"]';
    await page.fill(`${cw} input[name=pick-b]`, 'mito');
    await page.click(`${cw} .ex-picks button >> text="Mitosis"`);
    await page.waitForSelector(`${cw} .ex-sides`);
    const shared = await page.$$eval(`${cw} [data-part=shared] .ex-chip`, (cs) => cs.map((c) => c.textContent));
    assert.deepEqual(shared, ['chromosome ×1', 'chromosomes ×1', 'membrane ×1']);
    const marks = await page.$$eval(
        `${cw} .ex-side`,
        (ss) => ss.map((s) => [...s.querySelectorAll('mark')].map((m) => m.textContent.toLowerCase())));
    assert.equal(marks.length, 2);
    for (const m of marks) assert.ok(m.includes('membrane') && m.includes('chromosomes'), m.join());
    const vocab = await page.$$eval(`${cw} [data-part=vocab] .ex-chip`, (cs) => cs.map((c) => c.textContent));
    assert.deepEqual(vocab, ['Chromosome', 'Membrane']);
    await page.click(`${cw} button >> text="Swap sides"`);
    await page.waitForFunction(
        () => document.querySelector('.win[data-win="compare"] .ex-side h3')?.textContent === 'Mitosis');
    assert.equal(await page.evaluate(() => window.__hit), undefined, 'note HTML is never run');
    await page.screenshot({ path: join(shots, 'compare.png') });
    await page.click(`${cw} .win-close`);

    // The mind map of Cells: 4 links (the hub too), then their own links not yet shown.
    await selectNote(page, 'Cells');
    await openTool(page, 'Mind map');
    const canvas = '.win[data-win="mind-map"] canvas.ex-map';
    await page.waitForFunction((sel) => Number(document.querySelector(sel)?.dataset.notes) > 0, canvas);
    // Cells; its links Biology Hub, Meiosis, Mitosis, Organelles; their own: Biology U2 Membranes (its
    // front matter links the hub), Gametes, Spindle, Mitochondria and Ribosomes.
    assert.equal(await page.$eval(canvas, (c) => Number(c.dataset.notes)), 10);
    const lit = await page.$eval(canvas, (c) => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const bg = [d[0], d[1], d[2]];
      let n = 0;
      for (let k = 0; k < d.length; k += 4)
        if (Math.abs(d[k] - bg[0]) + Math.abs(d[k + 1] - bg[1]) + Math.abs(d[k + 2] - bg[2]) > 60) n++;
      return n / (c.width * c.height);
    });
    assert.ok(lit > 0.005, `the map is drawn (${lit})`);
    await (await page.$('.win[data-win="mind-map"]')).screenshot({ path: join(shots, 'mindmap.png') });
    // "Save" writes a 2080 × 1680 picture like a screenshot.
    await page.click('.win[data-win="mind-map"] button >> text="Save"');
    await page.waitForFunction(() => document.getElementById('toast')?.textContent.startsWith('Saved to '));
    const saved = (await page.textContent('#toast')).slice('Saved to '.length);
    assert.ok(saved.startsWith(engine.home) && saved.endsWith('.png'), saved);
    const png = readFileSync(saved);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [2080, 1680]);
    // Clicking the top note of the inner ring centres the map on it.
    const top = await page.$eval(canvas, (c) => {
      const r = c.getBoundingClientRect();
      const fit = Math.min(r.width / 900, r.height / 780);
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 - 200 * fit };
    });
    await page.mouse.click(top.x, top.y);
    await page.waitForFunction(
        () => !document.querySelector('.win[data-win="mind-map"] .win-title').textContent.endsWith('· Cells'));
    assert.equal(await page.textContent('.win[data-win="mind-map"] .win-title'), 'Mind map · Biology Hub');
    await page.click('.win[data-win="mind-map"] .win-close');

    // A timeline of the history class: two events, the full-date line left out.
    await selectNote(page, 'Ottomans');
    await openTool(page, 'Timeline');
    await page.waitForSelector('.win[data-win="timeline"] .ex-event');
    const events = await page.$$eval('.win[data-win="timeline"] .ex-event b', (bs) => bs.map((b) => b.textContent));
    assert.deepEqual(events, ['1453', '1520\u20131566']);
    await (await page.$('.win[data-win="timeline"]')).screenshot({ path: join(shots, 'timeline.png') });
    await page.click('.win[data-win="timeline"] .win-close');

    // Teach it back: key terms light up as they are used.
    await selectNote(page, 'Cells');
    await openTool(page, 'Teach it back');
    await page.fill('.win[data-win="teach"] textarea', 'Each chromosome is copied because the cell divides.');
    await page.waitForFunction(
        () => document.querySelector('.win[data-win="teach"] [data-part=meter]')
                  ?.textContent.startsWith('1 of 2 key terms'));
    assert.deepEqual(
        await page.$$eval('.win[data-win="teach"] .ex-chip.on', (cs) => cs.map((c) => c.textContent)), ['Chromosome']);
    assert.match(
        await page.textContent('.win[data-win="teach"] [data-part=meter]'), /8 words · 1 connecting phrases$/);
    await (await page.$('.win[data-win="teach"]')).screenshot({ path: join(shots, 'teach.png') });
    await page.click('.win[data-win="teach"] .win-close');

    // A habit added and ticked: the tick lands in today's log and reaches the server.
    await openTool(page, 'Habits');
    await page.fill('.win[data-win="habits"] input[name=habit]', 'Read 20 min');
    await page.press('.win[data-win="habits"] input[name=habit]', 'Enter');
    await page.check('.win[data-win="habits"] input[aria-label="Read 20 min"]');
    await until(async () => {
      const s = await fetch(`${engine.url}settings`).then((r) => r.json());
      return JSON.stringify(s.habits) === '["Read 20 min"]' &&
          Object.values(s.log || {}).some((d) => (d.hb || []).includes('Read 20 min'));
    }, 'the habit tick to reach the server');

    // Y opens today's recap; the habit tick alone is not a study day.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('y');
    await page.waitForSelector('.win[data-win="recap"] [data-part=streak]');
    assert.equal(
        await page.textContent('.win[data-win="recap"] [data-part=streak]'),
        'No studying logged today yet. Five flashcards before bed keeps your streak going.');

    // Deep focus starts the timer on the selected note; Escape leaves it.
    await selectNote(page, 'Mitosis');
    await openTool(page, 'Deep focus');
    await page.waitForSelector('.ex-deep [data-part=clock]');
    assert.match(await page.textContent('.ex-deep [data-part=clock]'), /^Focus (25:00|24:\d\d)$/);
    assert.equal(await page.textContent('.ex-deep-note'), 'Mitosis');
    await page.keyboard.press('Escape');
    await page.waitForFunction(
        () => !document.querySelector('.ex-deep') && !document.body.classList.contains('ex-deep-on'));
    assert.equal(await page.evaluate(() => window.MindAtlas.app.selected >= 0), true, 'Escape left deep focus only');

    // The pet: a spark at level 1, asleep: the log holds today's habit tick, no study day.
    await page.waitForFunction(() => document.querySelector('.ex-pet')?.dataset.mood === 'sleepy');
    assert.equal(await page.$eval('.ex-pet', (p) => p.dataset.stage), '0');

    const errors = page.errors.filter((e) => !/^409 .*\/create$/.test(e));
    assert.deepEqual(errors, []);
  } finally {
    await engine.stop();
  }
});
