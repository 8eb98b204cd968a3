// The homework helper, writing practice and the essay helper against the live engine: a math
// question worked step by step, a question answered from the student's notes and its draft
// checked, a timed practice answer saved to the inbox, and an essay with its Works Cited saved
// to the inbox and read back from disk. Screenshots go to build/screens/.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, readdirSync, readFileSync} from 'node:fs';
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
# Cell transport

## Moving water
**Osmosis** moves water across a **semi-permeable membrane** toward the side with more solute.

## Moving particles
**Diffusion** spreads particles from high to low concentration without any energy from the cell.

- **Osmosis**: water moving across a membrane toward more solute
- **Diffusion**: particles spreading from high to low concentration

<img src=x onerror="window.__hit=1">
`;

async function openTool(page, label) {
  await page.click('#more');
  await page.click(`#more-menu .menu-item >> text="${label}"`);
}

function inboxFile(vault, start) {
  const dir = join(vault, '00 Inbox');
  const f = readdirSync(dir).find((n) => n.startsWith(start) && n.endsWith('.md'));
  return f ? readFileSync(join(dir, f), 'utf8') : null;
}

test('homework steps, notes and checks; timed practice and an essay saved to the inbox', { skip }, async () => {
  const vault = writeVault({
    'AP Bio/Units/Cells.md': CELLS,
    'AP Bio/Units/Other.md': 'Links [[Cells]] and talks about osmosis briefly here.\n',
    '00 Inbox/Welcome.md': '# Inbox\n',
  });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage({ viewport: { width: 1280, height: 860 } });
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');

    // A math question: its steps, the answer and the check.
    await openTool(page, 'Homework helper');
    const win = '.win[data-win="homework"]';
    await page.fill('#hw-q', 'Solve 3x + 5 = 20');
    await page.waitForSelector('#hw-answer');
    assert.equal(await page.textContent('#hw-answer'), 'Answer: x = 5');
    const steps = await page.$$eval(`${win} .hw-math-steps li`, (ls) => ls.map((l) => l.textContent));
    assert.deepEqual(steps, ['Subtract 5 from both sides: 3x = 15', 'Divide both sides by 3: x = 5']);
    assert.match(await page.textContent(`${win} [data-kind="math"]`), /Math problem \(my guess\)/);
    await page.fill('#hw-draft', '3x + 5 = 20\n3x = 15\nAnswer: x = 5');
    await page.click('#hw-check');
    assert.equal(await page.getAttribute(`${win} [data-check="numbers"]`, 'class'), 'hw-check ok');
    await page.screenshot({ path: join(shots, 'homework-math.png') });

    // A compare question: passages from the student's notes, key terms, and the draft check.
    await page.fill('#hw-q', 'Compare osmosis and diffusion.');
    await page.waitForSelector(`${win} .hw-passage mark`);
    assert.match(await page.textContent(`${win} [data-kind="compare"]`), /\(my guess\)/);
    const marked = await page.$$eval(`${win} .hw-passage mark`, (ms) => ms.map((m) => m.textContent.toLowerCase()));
    assert.ok(marked.includes('osmosis') && marked.includes('diffusion'), marked.join());
    assert.match(await page.textContent(`${win} .hw-terms`), /Osmosis.*water moving across a membrane/);
    await page.fill('#hw-draft', 'Osmosis moves water.');
    await page.click('#hw-check');
    assert.match(await page.textContent('#hw-header'), /^\d+ of \d+ checks look good$/);
    assert.match(await page.textContent(`${win} [data-check="both"]`), /diffusion isn't mentioned yet/);
    assert.equal(await page.evaluate(() => window.__hit), undefined, 'note HTML is never run');
    await page.screenshot({ path: join(shots, 'homework-notes.png') });
    // The question and draft are kept in the settings.
    await until(
        async () => (await fetch(`${engine.url}settings`).then((r) => r.json())).hw?.cur?.q ===
            'Compare osmosis and diffusion.',
        'the question to reach the server');

    // Timed practice: an LEQ with the timer running, a hint, a ticked point, saved to the inbox.
    await openTool(page, 'AP writing practice');
    await page.click('.win[data-win="writing"] [data-kind="LEQ"]');
    await page.click('#aw-timer');
    await page.waitForFunction(() => /^(?:40:00|39:\d\d)$/.test(document.getElementById('aw-face').textContent));
    assert.equal(await page.textContent('#aw-timer'), 'Restart timer');
    const answer = 'Trade networks grew between 1200 and 1450 because merchants learned the monsoon winds.\n\n' +
        'In 1405 Zheng He sailed west, and the Mali Empire traded gold across the Sahara.';
    await page.fill('#aw-text', answer);
    await page.waitForFunction(() => document.querySelector('[data-hint="thesis"]').classList.contains('met'));
    assert.equal(await page.isChecked('[data-point="thesis"]'), false, 'a hint never ticks a point');
    await page.check('[data-point="thesis"]');
    assert.equal(await page.textContent('#aw-score'), 'Your score: 1 / 6');
    await page.click('#aw-save');
    let leq = null;
    await until(() => (leq = inboxFile(vault, 'AP World LEQ practice ')) !== null, 'the practice note on disk');
    assert.match(leq, /\*\*Prompt:\*\* Unit 1: /);
    assert.ok(leq.includes(`**My score:** 1 / 6\n\n${answer}`));
    await page.waitForFunction(() => document.getElementById('aw-text').value === '', null, { timeout: 20000 });
    const aw =
        await page.evaluate(() => Object.values(window.MindAtlas.app.cfg.log).reduce((n, d) => n + (d.aw || 0), 0));
    assert.equal(aw, 1);

    // The essay helper: suggestions, an MLA citation set as text, saved with its Works Cited.
    await openTool(page, 'Essay helper');
    const essay = 'Why Cells Stay Small\n\nCells are very small because they really need lots of surface area. ' +
        'Things move in and out through the membrane. The surface was needed. Food was absorbed. Waste was removed. ' +
        'A big cell would starve in the middle, which is why cells divide.';
    await page.fill('#eh-text', essay);
    await page.waitForSelector('#eh-tips [data-tip="weak"]');
    assert.match(await page.textContent('#eh-tips [data-tip="weak"]'), /very ×1/);
    assert.match(await page.textContent('#eh-tips [data-tip="passive"]'), /3 sentences/);
    await page.click('.win[data-win="essay"] [data-cite="book"]');
    await page.fill('[data-field="title"]', '<img src=x onerror="window.__hit=2">Cell Biology');
    await page.fill('[data-field="last"]', 'Alberts');
    await page.fill('[data-field="first"]', 'Bruce');
    await page.fill('[data-field="publisher"]', 'Garland');
    await page.fill('[data-field="year"]', '2014');
    assert.equal(await page.textContent('#eh-preview i'), '<img src=x onerror="window.__hit=2">Cell Biology.');
    await page.click('#eh-add');
    await page.waitForSelector('#eh-works .eh-entry');
    assert.equal(
        await page.textContent('#eh-works .eh-entry span'),
        'Alberts, Bruce. <img src=x onerror="window.__hit=2">Cell Biology. Garland, 2014.');
    assert.equal(await page.evaluate(() => window.__hit), undefined, 'typed text is never markup');
    await page.screenshot({ path: join(shots, 'essay-helper.png') });
    await page.click('#eh-save');
    let saved = null;
    await until(() => (saved = inboxFile(vault, 'Why Cells Stay Small')) !== null, 'the essay note on disk');
    assert.ok(saved.includes(essay.trim()));
    assert.ok(saved.includes(
        '## Works Cited\n\nAlberts, Bruce. <img src=x onerror="window.__hit=2">Cell Biology. Garland, 2014.'));
    await page.close();
  } finally {
    await engine.stop();
  }
});
