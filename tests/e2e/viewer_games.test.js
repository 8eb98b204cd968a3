// Practice exam and Match against the live engine: finish an exam and a game, then reload and
// find the exam record, the best score, the log and the points kept by the server.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import {launch, startEngine, engineBuilt, enginePath, writeVault, buildDir, until} from './viewer_support.js';

const skip = engineBuilt() ? false : `the engine is not built (${enginePath})`;
const shots = process.env.LF_SHOTS || join(buildDir, 'screens');
let chrome;

before(async () => {
  if (!skip) chrome = await launch();
});
after(async () => {
  if (chrome) await chrome.close();
});

const UNIT1 = {
  Osmosis: 'water moving across a membrane',
  Diffusion: 'particles spreading from high to low concentration',
  Ribosome: 'the organelle that builds proteins',
  Enzyme: 'a protein that speeds up a reaction',
  Vacuole: 'a sac that stores water and wastes',
  Lysosome: 'breaks down worn-out cell parts',
};
const UNIT2 = {
  Mitosis: 'cell division that makes two identical cells',
  Meiosis: 'cell division that makes four sex cells',
  Chromosome: 'a coiled strand of DNA and proteins',
  Gene: 'a stretch of DNA that codes for a trait',
  Allele: 'one version of a gene',
  Genotype: 'the alleles an organism carries',
};
const note = (title, pairs) => `---\nunit: ${title.match(/\d/)[0]}\n---\n# ${title}\n\n## Key terms\n${Object.entries(pairs).map(([t, d]) => `- ${t}: ${d}`).join('\n')}\n`;

test('a practice exam and a Match game are scored, recorded and kept after a reload', {skip}, async () => {
  mkdirSync(shots, {recursive: true});
  const vault = writeVault({
    'Biology/Units/Unit 1 Cells.md': note('Unit 1 Cells', UNIT1),
    'Biology/Units/Unit 2 Genetics.md': note('Unit 2 Genetics', UNIT2),
  });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage({viewport: {width: 1280, height: 820}});
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');

    // The exam: Quick check over both units.
    await page.evaluate(() => window.MindAtlas.tools.open('exam'));
    await page.waitForSelector('#ex-setup');
    assert.equal(await page.textContent('#ex-foot'), '10 questions · 12 minutes · 2 units');
    await page.click('#ex-start');
    await page.waitForSelector('#ex-run');
    assert.match(await page.textContent('#ex-count'), /^Question 1 of 10/);
    // Answer every question: choices by the fixture's pairs where the right one is known,
    // typed ones with the term.
    const all = {...UNIT1, ...UNIT2};
    for (let k = 0; k < 10; k++) {
      const q = await page.textContent('#ex-text');
      const opts = await page.$$eval('.gm-opt', (b) => b.map((x) => x.textContent.replace(/^[A-F]\. /, '')));
      if (opts.length) {
        let pick = 0;
        for (const [t, d] of Object.entries(all)) {
          if (q.includes(`describes ${t}?`) && opts.includes(d)) pick = opts.indexOf(d);
          if (q.startsWith('Which term matches') && q.includes(d.replace(new RegExp(t, 'gi'), '_____')) && opts.includes(t)) pick = opts.indexOf(t);
          if (q.startsWith('True or false?') && q.includes(`${t}:`)) pick = q.includes(`${t}: ${d}`) ? 0 : 1;
        }
        await page.click(`.gm-opt[data-opt="${pick}"]`);
      } else {
        const term = Object.entries(all).find(([t, d]) => q.includes(d.replace(new RegExp(t, 'gi'), '_____')));
        await page.fill('#ex-typed', term ? term[0].toLowerCase() : 'no idea');
      }
      await page.click('#ex-next');
    }
    await page.waitForSelector('#ex-review');
    assert.equal(await page.textContent('#ex-review p'), 'Every question answered.');
    await page.click('#ex-submit');
    await page.waitForSelector('#ex-results');
    const pct = Number((await page.textContent('#ex-ring')).replace('%', ''));
    assert.ok(pct >= 80, `the fixture's own answers score well (${pct}%)`);
    const unitRows = await page.$$eval('#ex-results .gm-unit', (r) => r.map((x) => x.firstChild.textContent));
    assert.deepEqual(unitRows.sort(), ['1', '2'].map((u) => (u === '1' ? 'Unit 1 Cells' : 'Unit 2 Genetics')).sort());
    await page.screenshot({path: join(shots, 'practice-exam-result.png')});
    await page.click('#windows [data-win="exam"] .win-close');

    // Match: one wrong pair on purpose, then every pair.
    await page.evaluate(() => window.MindAtlas.tools.open('match'));
    await page.click('#gm-start');
    await page.waitForSelector('#gm-tiles');
    const tiles = await page.$$eval('#gm-tiles .gm-tile', (b) => b.map((x) => ({id: x.dataset.tile, side: x.dataset.side, text: x.textContent})));
    assert.equal(tiles.length, 12);
    const terms = tiles.filter((t) => t.side === 'term');
    const meaningOf = (t) => tiles.find((m) => m.side === 'meaning' && m.text === all[t.text]);
    const wrong = tiles.find((m) => m.side === 'meaning' && m.text !== all[terms[0].text]);
    await page.click(`[data-tile="${terms[0].id}"]`);
    await page.click(`[data-tile="${wrong.id}"]`);
    for (const [k, t] of terms.slice(0, 5).entries()) {
      if (k === 2) await page.screenshot({path: join(shots, 'match-game.png')});
      await page.click(`[data-tile="${t.id}"]`);
      await page.click(`[data-tile="${meaningOf(t).id}"]`);
    }
    await page.click(`[data-tile="${terms[5].id}"]`);
    await page.click(`[data-tile="${meaningOf(terms[5]).id}"]`);
    await page.waitForSelector('#gm-result');
    assert.equal(await page.textContent('#gm-best'), 'First score saved. Try to beat it.');
    const score = Number((await page.textContent('#gm-score')).replace(' s', ''));
    assert.ok(score >= 2, 'the wrong pair added its two seconds');
    await page.screenshot({path: join(shots, 'match-result.png')});

    // The server holds it all: a reload shows the same records.
    // Polled from here: a page-side wait would take the pending promise for a yes.
    await until(() => page.evaluate(async () => {
      const s = await fetch('/settings').then((r) => r.json());
      return !!(s.games && s.exams);
    }), 'the records on the server');
    await page.reload();
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    const kept = await page.evaluate(() => {
      const c = window.MindAtlas.app.cfg;
      const d = new Date();
      const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      return {xp: c.xp, log: c.log[day], exams: c.exams, games: c.games, quiz: Object.keys(c.quiz).sort(), ach: Object.keys(c.ach)};
    });
    assert.equal(kept.exams.length, 1);
    assert.equal(kept.exams[0].pct, pct);
    assert.deepEqual(Object.keys(kept.exams[0].units).sort(), ['1', '2']);
    assert.equal(kept.games['match:all'], score);
    assert.deepEqual([kept.log.q, kept.log.qp, kept.log.g, kept.log.gm], [1, pct, 1, 1]);
    assert.ok(kept.ach.includes('quiz1'), 'a finished exam earns the first-test achievement');
    assert.equal(kept.xp, 20 + Math.round(pct / 5) + 10 + 30 * kept.ach.length, 'exam points, the game\'s 10, 30 an achievement');
    assert.equal(kept.log.x, kept.xp);
    assert.deepEqual(kept.quiz, ['Biology/Units/Unit 1 Cells', 'Biology/Units/Unit 2 Genetics']);
    assert.deepEqual(errors, []);
  } finally {
    await engine.stop();
  }
});

// The note's index in the page's graph.
const indexOf = (page, path) => page.evaluate((p) => window.MindAtlas.app.graph.nodes.findIndex((n) => n.p === p), path);

test('Learn mode, a cheat sheet, a CSV export and a fill-in card, with the log kept after a reload', {skip}, async () => {
  mkdirSync(shots, {recursive: true});
  const vault = writeVault({
    'Biology/Units/Unit 1 Cells.md': note('Unit 1 Cells', UNIT1) + '\nThe cell membrane controls what enters and leaves the cell.\n',
    'Biology/Units/Unit 2 Genetics.md': note('Unit 2 Genetics', UNIT2),
  });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage({viewport: {width: 1280, height: 820}});
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    const all = {...UNIT1, ...UNIT2};
    const termOf = (def) => Object.keys(all).find((t) => all[t] === def);

    // Learn mode over everything: every card right twice, the meaning picked, then the term typed.
    await page.evaluate(() => window.MindAtlas.tools.open('learn'));
    await page.click('#ln-start');
    let answers = 0;
    for (; answers < 40; answers++) {
      await page.waitForSelector('#ln-card, #ln-done');
      if (await page.$('#ln-done')) break;
      const shown = await page.textContent('#ln-shown');
      if (await page.$('#ln-options')) {
        const opts = await page.$$eval('#ln-options .gm-opt', (b) => b.map((x) => x.textContent.replace(/^\d\. /, '')));
        assert.ok(opts.includes(all[shown]), `the options of ${shown} hold its meaning`);
        if (answers === 0) await page.screenshot({path: join(shots, 'learn-mode.png')});
        await page.keyboard.press(String(opts.indexOf(all[shown]) + 1));
      } else {
        assert.match(await page.textContent('#ln-progress'), /Now type the term from memory\.$/);
        await page.fill('#ln-typed', termOf(shown).toLowerCase());
        await page.click('#ln-check');
      }
      assert.match(await page.textContent('#ln-feedback'), /^Right\./);
      await page.click('#ln-next');
    }
    assert.equal(answers, 20, 'ten cards, each answered right twice');
    assert.equal(await page.textContent('#ln-end'),
                 "You learned 10 cards without a miss. They're in your flashcards now, so they'll come back to review.");
    await page.click('#windows [data-win="learn"] .win-close');

    // A cheat sheet of the class: every term under its note.
    await page.evaluate(() => window.MindAtlas.tools.open('cheats'));
    await page.waitForSelector('#cs-sheet');
    assert.equal(await page.textContent('#cs-sheet h1'), 'Biology cheat sheet');
    const heads = await page.$$eval('#cs-sheet h2', (h) => h.map((x) => x.textContent));
    assert.deepEqual(heads, ['Unit 1 Cells', 'Unit 2 Genetics']);
    const items = await page.$$eval('#cs-sheet li', (l) => l.map((x) => x.textContent));
    for (const [t, d] of Object.entries(all)) assert.ok(items.includes(`${t}: ${d}`), `${t} is on the sheet`);
    assert.ok(items.includes('The cell membrane controls what enters and leaves the cell.'), 'the fact is on the sheet');
    await page.screenshot({path: join(shots, 'cheat-sheet.png')});
    await page.click('#windows [data-win="cheats"] .win-close');

    // The whole deck as CSV through the engine.
    await page.evaluate(() => window.MindAtlas.tools.open('export'));
    await page.waitForSelector('#xp-csv');
    assert.equal(await page.textContent('#xp-line'), 'All flashcards: 12 cards');
    const [res] = await Promise.all([page.waitForResponse((r) => r.url().endsWith('/export')), page.click('#xp-csv')]);
    const saved = (await res.json()).path;
    assert.ok(saved.startsWith(engine.home), `the file is in the test's home (${saved})`);
    const csv = readFileSync(saved, 'utf8');
    const rows = csv.replace(/^\uFEFF/, '').split('\r\n');
    assert.equal(rows[0], 'Front,Back,Note');
    assert.ok(rows.includes('"Osmosis","water moving across a membrane","Unit 1 Cells"'), csv);
    assert.equal(rows.filter(Boolean).length, 13);
    await page.click('#windows [data-win="export"] .win-close');

    // A fill-in card from words selected in the note window.
    const i = await indexOf(page, 'Biology/Units/Unit 1 Cells');
    await page.evaluate((k) => window.MindAtlas.app.openNote(k), i);
    await page.waitForSelector('.nw-page .md p');
    await page.evaluate(() => {
      const p = [...document.querySelectorAll('.nw-page .md p')].find((x) => x.textContent.startsWith('The cell membrane'));
      const text = p.firstChild;
      const at = text.textContent.indexOf('cell membrane');
      const r = document.createRange();
      r.setStart(text, at);
      r.setEnd(text, at + 'cell membrane'.length);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    });
    await page.click('#fillin-btn');
    assert.equal(await page.inputValue('#fi-front'), 'The _____ controls what enters and leaves the cell.');
    assert.equal(await page.inputValue('#fi-back'), 'cell membrane');
    await page.fill('#fi-front', 'The cell membrane controls what enters.');
    await page.click('#fi-save');
    assert.equal(await page.textContent('#fi-problem'), 'Keep a blank (_____) in the sentence.');
    await page.fill('#fi-front', 'The _____ controls what enters and leaves the cell.');
    await page.click('#fi-save');
    await page.waitForFunction(() => document.getElementById('toast')?.textContent === "Fill-in card added to this note's flashcards.");

    // The server keeps it all.
    await until(() => page.evaluate(async () => {
      const s = await fetch('/settings').then((r) => r.json());
      return s.cloze?.length === 1 && Object.values(s.log || {}).some((d) => d.ln === 1 && d.sheet === 1);
    }), 'the card and the log on the server');
    await page.reload();
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    const kept = await page.evaluate(() => {
      const c = window.MindAtlas.app.cfg;
      const d = new Date();
      const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      return {xp: c.xp, log: c.log[day], srs: Object.keys(c.srs).length, ach: Object.keys(c.ach), cloze: c.cloze};
    });
    assert.deepEqual([kept.log.c, kept.log.ok, kept.log.ln, kept.log.sheet], [20, 20, 1, 1]);
    assert.equal(kept.srs, 10, 'every learned card is scheduled');
    assert.equal(kept.xp, 20 * 2 + 10 + 5 + 30 * kept.ach.length, 'two points an answer, 10 for the round, 5 for the sheet');
    assert.deepEqual(kept.cloze.map((c) => [c.f, c.b, c.p]),
                     [['The _____ controls what enters and leaves the cell.', 'cell membrane', 'Biology/Units/Unit 1 Cells']]);
    assert.deepEqual(errors, []);
  } finally {
    await engine.stop();
  }
});

test('AP readiness after a practice exam: weighted by the course, its biggest win, a window per unit', {skip}, async () => {
  const vault = writeVault({
    'AP Bio/Units/AP Bio U1 Chemistry.md': note('AP Bio U1 Chemistry', UNIT1),
    'AP Bio/Units/AP Bio U2 Cells.md': note('AP Bio U2 Cells', UNIT2),
  });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage({viewport: {width: 1280, height: 820}});
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');

    // A short custom exam over both units, answered at random.
    await page.evaluate(() => window.MindAtlas.tools.open('exam'));
    await page.waitForSelector('#ex-setup #ex-ready');
    await page.click('[data-preset="custom"]');
    await page.evaluate(() => {
      for (const [id, v] of [['ex-cq', 6], ['ex-cw', 0], ['ex-cm', 5]]) {
        const box = document.getElementById(id);
        box.value = String(v);
        box.dispatchEvent(new Event('change'));
      }
    });
    assert.equal(await page.textContent('#ex-foot'), '6 questions · 5 minutes · 2 units');
    await page.click('#ex-start');
    await page.waitForSelector('#ex-run');
    for (let k = 0; k < 6; k++) {
      if (await page.$('.gm-opt')) await page.click('.gm-opt[data-opt="0"]');
      else await page.fill('#ex-typed', 'osmosis');
      await page.click('#ex-next');
    }
    await page.waitForSelector('#ex-review');
    await page.click('#ex-submit');
    await page.waitForSelector('#ex-ready-brief .gm-ready-pct');

    // Readiness from this exam's unit scores: no card has a schedule yet, so quiz shares alone,
    // weighted 9.5 and 11.5 of the course's 100.
    const quiz = await page.evaluate(() => window.MindAtlas.app.cfg.quiz);
    const share = (p) => quiz[p].r / quiz[p].t;
    const want = Math.round(((share('AP Bio/Units/AP Bio U1 Chemistry') * 9.5 + share('AP Bio/Units/AP Bio U2 Cells') * 11.5) / 100) * 100);
    assert.equal(await page.textContent('#ex-ready-brief .gm-ready-pct'), `${want}%`);
    assert.equal(await page.textContent('#ex-ready-brief .gm-ready-win'),
                 "Biggest win: Unit 7, Natural Selection (13–20% of the exam, you're at 0%)");
    await page.screenshot({path: join(shots, 'ap-readiness-after-exam.png')});

    // The weakest units (under 80%, at most two) each get a flashcards button.
    const byUnit = await page.$$eval('#ex-results .gm-unit', (r) => r.map((x) => [x.firstChild.textContent, Number(/(\d+)%$/.exec(x.lastChild.textContent)[1])]));
    const weakest = byUnit.filter(([, p]) => p < 80).sort((a, b) => a[1] - b[1]).slice(0, 2).map(([n]) => `Flashcards for ${n}`);
    const offered = await page.$$eval('#ex-results .ex-weak-cards', (b) => b.map((x) => x.textContent));
    assert.deepEqual(offered.sort(), weakest.sort());

    // The window: one row per unit of the course, the notes' rows with Test me and Cards.
    await page.click('#ex-ready');
    const win = '.win[data-win="ap-readiness"]';
    await page.waitForSelector(`${win} .gm-ready .gm-unit`);
    const rows = await page.$$eval(`${win} .gm-unit`, (r) => r.map((x) => [x.dataset.unit, x.textContent.includes('No note yet'), x.querySelectorAll('button').length]));
    assert.deepEqual(rows, ['1', '2', '3', '4', '5', '6', '7', '8'].map((u) => [u, u > '2', u > '2' ? 0 : 2]));
    assert.match(await page.textContent(`${win} .gm-ready .gm-line`), /^AP Biology: .* at 12:00 · /);
    await page.screenshot({path: join(shots, 'ap-readiness.png')});
    await page.click(`${win} [data-unit="2"] >> text=Cards`);
    await page.waitForSelector('.win[data-win="cards"] >> text=/6 cards from 1 note$/');
    assert.deepEqual(errors, []);
  } finally {
    await engine.stop();
  }
});
