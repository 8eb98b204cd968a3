// Test me, flashcards and progress against the live engine: a quiz on a class note, a review of
// its cards with Again / Good / Easy, then a reload that keeps the log, points, level, streak
// and the mastery colours. Screenshots go to build/screens/.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import {join} from 'node:path';
import {launch, startEngine, engineBuilt, enginePath, writeVault, until, buildDir} from './viewer_support.js';
import {COLOR_MODES} from '../../engine/page/src/colors.js';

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
# Cell transport

See [[Cells quiz]].

## Key ideas
- **Osmosis**: water moving across a membrane toward more solute
- **Diffusion**: particles spreading from high to low concentration
- **Active transport**: moving molecules against the gradient using ATP
- **Endocytosis**: the cell taking material in by folding its membrane
- **Exocytosis**: vesicles fusing with the membrane to release material
- **Phagocytosis**: a cell engulfing a large particle such as a bacterium

> [!question] Why do cells stay small?
> Surface area to volume ratio limits exchange.

<img src=x onerror="window.__hit=1">
`;
const QUIZ = `## Multiple choice
1. Which process moves water across a membrane?
- [x] Osmosis
- [ ] Glycolysis
- [ ] Translation
why: water follows the solute
`;

async function answerAll(page) {
  for (let k = 0; k < 40; k++) {
    if (await page.$('.st-win[data-win="testme"] .st-big')) return;
    const win = '.win[data-win="testme"]';
    if (await page.$(`${win} [data-option]`)) {
      await page.click(`${win} [data-option="0"]`);
    } else if (await page.$(`${win} input.st-input`)) {
      await page.fill(`${win} input.st-input`, 'osmosis');
      await page.click(`${win} >> text=Check`);
    } else if (await page.$(`${win} >> text=Show scoring points`)) {
      await page.click(`${win} >> text=Skip`);
      continue;
    } else if (await page.$(`${win} >> text=Show answer`)) {
      await page.fill(`${win} textarea.st-input`, 'surface area to volume');
      await page.click(`${win} >> text=Show answer`);
      await page.click(`${win} [data-self="partly"]`);
      continue;
    }
    if (k === 0) await page.screenshot({ path: join(shots, 'testme-feedback.png') });
    await page.click(`${win} >> text=Next`);
  }
  throw new Error('the quiz did not finish');
}

test('Test me and flashcards on a class note, kept across a reload', { skip }, async () => {
  const vault = writeVault({
    'AP Bio/Units/Cells.md': CELLS,
    'AP Bio/Units/Cells quiz.md': QUIZ,
    'AP Bio/Units/Other.md': 'Links [[Cells]].\n'
  });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    const cells =
        await page.evaluate(() => window.MindAtlas.app.graph.nodes.findIndex((r) => r.p === 'AP Bio/Units/Cells'));
    assert.ok(cells >= 0);
    await page.evaluate((i) => window.MindAtlas.app.select(i), cells);

    // Test me: the found line, a 5-question quiz, feedback, a result.
    await page.keyboard.press('e');
    await page.waitForSelector(
        '.win[data-win="testme"] >> text=/^Found 6 terms, 1 self-check question, 1 quiz question from a quiz note/');
    await page.click('.win[data-win="testme"] .st-btn >> text="5"');
    await page.click('.win[data-win="testme"] >> text=Start');
    await answerAll(page);
    const pct = await page.textContent('.win[data-win="testme"] .st-big');
    assert.match(pct, /^\d+%$/);
    assert.equal(await page.evaluate(() => window.__hit), undefined, 'note HTML is never run');
    await page.screenshot({ path: join(shots, 'testme-result.png') });
    const quizEntry = await page.evaluate(() => window.MindAtlas.app.cfg.quiz['AP Bio/Units/Cells']);
    assert.equal(quizEntry.n, 1);
    assert.equal(Math.round((quizEntry.r / quizEntry.t) * 100) >= 0, true);

    // Flashcards: This note's deck; Again, Good, Easy.
    await page.keyboard.press('Escape');
    await page.keyboard.press('d');
    await page.waitForSelector('.win[data-win="cards"] >> text=/cards from 2 notes/');
    await page.click('.win[data-win="cards"] >> text=/^Start · \\d+ cards$/');
    await page.waitForSelector('.win[data-win="cards"] .st-front');
    await page.screenshot({ path: join(shots, 'flashcard-front.png') });
    const graded = [];
    for (const g of ['1', '3', '4', '3', '4', '3', '4', '3']) {
      if (await page.$('.win[data-win="cards"] .st-big')) break;
      graded.push(await page.getAttribute('.win[data-win="cards"] .st-card', 'data-card'));
      await page.keyboard.press('Space');
      await page.waitForSelector('.win[data-win="cards"] .st-grades');
      if (graded.length === 1) await page.screenshot({ path: join(shots, 'flashcard-back.png') });
      await page.keyboard.press(g);
    }
    const st = await page.evaluate(() => {
      const c = window.MindAtlas.app.cfg;
      return { srs: c.srs, miss: c.miss, xp: c.xp, log: c.log };
    });
    const today = Object.keys(st.log).sort().at(-1);
    assert.equal(st.log[today].c, graded.length);
    assert.equal(st.log[today].q, 1);
    assert.ok(st.srs[graded[0]], 'the first card has a schedule');
    assert.ok(st.xp > 0);

    // Progress.
    await page.keyboard.press('Escape');
    await page.keyboard.press('m');
    await page.waitForSelector('.win[data-win="progress"] [data-xp]');
    assert.equal(Number(await page.getAttribute('.win[data-win="progress"] [data-xp]', 'data-xp')), st.xp);
    await page.screenshot({ path: join(shots, 'progress.png') });

    // Saved on the server, then a reload keeps everything.
    await until(
        async () => (await fetch(`${engine.url}settings`).then((r) => r.json())).xp === st.xp,
        'the settings to reach the server');
    await page.reload();
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    const after = await page.evaluate(
        () => (
            { xp: window.MindAtlas.app.cfg.xp, log: window.MindAtlas.app.cfg.log, srs: window.MindAtlas.app.cfg.srs }));
    assert.equal(after.xp, st.xp);
    assert.deepEqual(after.log, st.log);
    assert.deepEqual(after.srs, st.srs);
    await page.keyboard.press('m');
    await page.waitForSelector(`.win[data-win="progress"] [data-day="${today}"]`);
    assert.equal(Number(await page.getAttribute('.win[data-win="progress"] [data-xp]', 'data-xp')), st.xp);
    assert.match(await page.textContent('.win[data-win="progress"] .st-tiles'), /1 day/, 'a quiz makes today active');
    // Mastery colours: the tested note is no longer "not tested".
    const colors = await page.evaluate((i) => {
      const app = window.MindAtlas.app;
      app.cfg.colorBy = 'mastery';
      app.recolor();
      return {
        tested: app.nodeColor[i],
        other: app.nodeColor[app.graph.nodes.findIndex((r) => r.p === 'AP Bio/Units/Other')],
        score: app.study.score.get(i)
      };
    }, cells);
    assert.ok(colors.score >= 0 && colors.score <= 1);
    assert.notEqual(colors.tested, colors.other);
    assert.equal(colors.other.toLowerCase(), COLOR_MODES.mastery.dark[4]);
  } finally {
    await engine.stop();
  }
});

test('a study kit is a flashcards deck, and Match starts from the deck setup', { skip }, async () => {
  const vault = writeVault({
    'AP Bio/Units/Cells.md': CELLS,
    'AP Bio/Units/Cells quiz.md': QUIZ,
    'AP Bio/Units/Genetics.md': '# Genetics\n\n- **Allele**: one version of a gene\n- **Gene**: a stretch of DNA\n',
  });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage({ viewport: { width: 1280, height: 800 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    const idx = (p) => page.evaluate((p) => window.MindAtlas.app.graph.nodes.findIndex((r) => r.p === p), p);
    const cells = await idx('AP Bio/Units/Cells');
    const genetics = await idx('AP Bio/Units/Genetics');

    // No kit opened yet: no kit deck.
    await page.evaluate((i) => window.MindAtlas.app.select(i), genetics);
    await page.keyboard.press('d');
    const cards = '.win[data-win="cards"]';
    await page.waitForSelector(`${cards} >> text=/cards from 1 note$/`);
    assert.equal(await page.$(`${cards} .st-btn >> text="Study kit"`), null);
    await page.keyboard.press('Escape');

    // The kit of the Cells note becomes the page's kit.
    await page.evaluate((i) => window.MindAtlas.app.select(i), cells);
    await page.evaluate(() => window.MindAtlas.tools.open('study-kit'));
    await page.waitForSelector('.win[data-win="study-kit"] .kit-title');
    await page.keyboard.press('Escape');
    await page.evaluate((i) => window.MindAtlas.app.select(i), genetics);
    await page.keyboard.press('d');
    await page.waitForSelector(`${cards} >> text=/cards from 1 note$/`);
    await page.click(`${cards} .st-btn >> text="Study kit"`);
    // The kit's note and the quiz note linked to it: 6 terms, a self-check and a quiz question.
    await page.waitForSelector(`${cards} >> text=/8 cards from 2 notes$/`);
    const acts = await page.$$eval(`${cards} .st-deck-acts .st-btn`, (b) => b.map((x) => x.textContent));
    assert.deepEqual(acts, ['Learn mode', 'Match', 'Speed round', 'Copy for Quizlet or Anki', 'Save as CSV']);

    // Match from the deck setup plays the kit's cards, and keeps its best under the kit's key.
    await page.click(`${cards} .st-deck-acts >> text=Match`);
    await page.waitForSelector('#gm-tiles');
    const tiles = await page.$$eval('#gm-tiles .gm-tile', (b) => b.map((x) => ({ id: x.dataset.tile, side: x.dataset.side, text: x.textContent })));
    assert.equal(tiles.length, 12);
    const kitCards = {
      Osmosis: 'water moving across a membrane toward more solute',
      Diffusion: 'particles spreading from high to low concentration',
      'Active transport': 'moving molecules against the gradient using ATP',
      Endocytosis: 'the cell taking material in by folding its membrane',
      Exocytosis: 'vesicles fusing with the membrane to release material',
      Phagocytosis: 'a cell engulfing a large particle such as a bacterium',
      'Why do cells stay small?': 'Surface area to volume ratio limits exchange.',
      'Which process moves water across a membrane?': 'Osmosis',
    };
    const terms = tiles.filter((t) => t.side === 'term');
    for (const t of terms) assert.ok(kitCards[t.text], `a kit card: ${t.text}`);
    for (const t of terms) {
      await page.click(`[data-tile="${t.id}"]`);
      await page.click(`[data-tile="${tiles.find((m) => m.side === 'meaning' && m.text === kitCards[t.text]).id}"]`);
    }
    await page.waitForSelector('#gm-result');
    assert.equal(await page.textContent('#gm-best'), 'First score saved. Try to beat it.');
    const games = await page.evaluate(() => window.MindAtlas.app.cfg.games);
    assert.deepEqual(Object.keys(games), ['match:kit']);

    // The cheat sheet offers the kit, titled by it.
    await page.evaluate(() => window.MindAtlas.tools.open('cheats'));
    await page.click('.win[data-win="cheats"] .gm-chip >> text=/^Study kit: /');
    await page.waitForSelector('#cs-sheet h2');
    // The quiz note brings only quiz questions, which a sheet leaves out; an AP class adds reminders.
    assert.deepEqual(await page.$$eval('#cs-sheet h2', (h) => h.map((x) => x.textContent)), ['Cells', 'Free-response reminders']);
    assert.equal(await page.textContent('#cs-sheet h1'), 'Cells cheat sheet');
    assert.deepEqual(errors, []);
  } finally {
    await engine.stop();
  }
});
