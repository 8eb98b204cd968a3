// Practice exam and Match against the live engine: finish an exam and a game, then reload and
// find the exam record, the best score, the log and the points kept by the server.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import {join} from 'node:path';
import {launch, startEngine, engineBuilt, enginePath, writeVault, buildDir} from './viewer_support.js';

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
    await page.waitForFunction(async () => {
      const s = await fetch('/settings').then((r) => r.json());
      return s.games && s.exams;
    });
    await page.reload();
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    const kept = await page.evaluate(() => {
      const c = window.MindAtlas.app.cfg;
      const d = new Date();
      const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      return {xp: c.xp, log: c.log[day], exams: c.exams, games: c.games, quiz: Object.keys(c.quiz).sort()};
    });
    assert.equal(kept.exams.length, 1);
    assert.equal(kept.exams[0].pct, pct);
    assert.deepEqual(Object.keys(kept.exams[0].units).sort(), ['1', '2']);
    assert.equal(kept.games['match:all'], score);
    assert.deepEqual([kept.log.q, kept.log.qp, kept.log.g, kept.log.gm], [1, pct, 1, 1]);
    assert.equal(kept.xp, 20 + Math.round(pct / 5) + 10, 'exam points and the game\'s 10');
    assert.equal(kept.log.x, kept.xp);
    assert.deepEqual(kept.quiz, ['Biology/Units/Unit 1 Cells', 'Biology/Units/Unit 2 Genetics']);
    assert.deepEqual(errors, []);
  } finally {
    await engine.stop();
  }
});
