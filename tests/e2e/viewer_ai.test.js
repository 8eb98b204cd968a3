// AI notes and Ridur against the live engine and a local stand-in for the generation service:
// an AI summary of a note appears in the network, Ridur answers a quiz (right and wrong
// marked), flips a flashcard, and saves an answer to the vault; text from the service stays text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync, existsSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import http from 'node:http';
import { launch, startEngine, engineBuilt, enginePath, buildDir, writeVault, freePort, until } from './viewer_support.js';

const skip = engineBuilt() ? false : `the engine is not built (${enginePath})`;
const shots = join(buildDir, 'screens');
let chrome;

const CELLS = `# Cells\n${'Cells are the smallest units of life; the membrane keeps the inside apart. '.repeat(6)}\nSee [[Mitosis]].\n`;
const MITOSIS = `# Mitosis\n${'A cell divides into two cells with the same chromosomes. '.repeat(12)}\nBack to [[Cells]].\n`;
const HOSTILE = '<img src=x onerror="window.__hit=1">';

// Answers by mode, as the service shapes them; every request is kept.
function startService() {
  const requests = [];
  const usage = { haikuUsed: 4, haikuLimit: 20, sonnetUsed: 1, sonnetLimit: 3 };
  const results = {
    summary: { text: `**Cells** are the units of life. ${HOSTILE} See [[Mitosis]].` },
    quiz: { questions: [{ q: 'What keeps the inside apart?', options: ['The nucleus', 'The membrane', 'ATP'], answer: 1, why: 'The membrane is the border.' }] },
    flashcards: { cards: [{ front: 'Smallest unit of life?', back: 'The cell' }] },
  };
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      const sent = JSON.parse(body);
      requests.push({ path: req.url, ...sent });
      const result = results[sent.mode];
      res.writeHead(result ? 200 : 400, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(result ? { result, usage } : { error: 'bad_mode' }));
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    base: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((r) => server.close(r)),
  })));
}

before(async () => {
  if (!skip) {
    chrome = await launch();
    mkdirSync(shots, { recursive: true });
  }
});
after(async () => {
  if (chrome) await chrome.close();
});

test('an AI summary becomes a note, and Ridur quizzes, flips cards and saves an answer', { skip }, async () => {
  const service = await startService();
  const vault = writeVault({ 'Biology/Cells.md': CELLS, 'Biology/Mitosis.md': MITOSIS });
  const saved = process.env.LUMENFOLD_API;
  process.env.LUMENFOLD_API = service.base;
  const engine = await startEngine(vault);
  if (saved === undefined) delete process.env.LUMENFOLD_API;
  else process.env.LUMENFOLD_API = saved;
  try {
    const page = await chrome.newPage();
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    const cells = await page.evaluate(() => window.MindAtlas.app.graph.nodes.findIndex((r) => r.p === 'Biology/Cells'));
    await page.evaluate((i) => window.MindAtlas.app.select(i), cells);

    // The More menu: the AI summary of the selected note, saved and shown as a new note.
    await page.click('#more');
    const entries = await page.$$eval('#more-menu .menu-item', (els) => els.map((e) => e.textContent));
    const at = entries.indexOf('Ridur');
    assert.ok(at >= 0, entries.join(', '));
    assert.deepEqual(entries.slice(at, at + 3), ['Ridur', 'AI summary of the selected note', 'AI flashcards from the selected note']);
    await page.click('#more-menu .menu-item >> text=AI summary of the selected note');
    await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Saved as "Cells (AI summary)" in your vault\'s Lumenfold folder.');
    const file = join(vault, 'Lumenfold', 'Cells (AI summary).md');
    assert.match(readFileSync(file, 'utf8'), /^---\ntype: ai-summary\nsource: lumenfold\n---\n# Cells \(AI summary\)\n\n_Written by Claude from \[\[Cells\]\]\. Check it against the original\._\n\n\*\*Cells\*\* are/);
    assert.equal(service.requests[0].mode, 'summary');
    assert.equal(service.requests[0].title, 'Cells');
    assert.equal(service.requests[0].content, CELLS);
    const note = await page.waitForFunction(() => {
      const g = window.MindAtlas.app.graph;
      const i = g.nodes.findIndex((r) => r && r.p === 'Lumenfold/Cells (AI summary)');
      return i >= 0 && !g.dead[i] ? i : false;
    }).then((h) => h.jsonValue());
    await page.evaluate((i) => window.MindAtlas.app.openNote(i), note);
    await page.waitForSelector('.nw .md strong');
    assert.equal(await page.textContent('.nw .nw-title'), 'Cells (AI summary)');
    assert.equal(await page.$('.nw .md img'), null);
    await page.screenshot({ path: join(shots, 'ai-result-note.png') });
    await page.click('.nw .nw-close').catch(() => page.keyboard.press('Control+w'));

    // Ridur: the greeting and the note it reads.
    await page.evaluate((i) => window.MindAtlas.app.select(i), cells);
    await page.click('#ridur-fab');
    await page.waitForSelector('#ridur:not([hidden]) .ridur-msg.neuro strong');
    assert.equal(await page.textContent('#ridur .ridur-msg.neuro strong'), 'Ridur');
    await page.waitForFunction(() => document.querySelector('#ridur .ridur-context')?.textContent === 'Reading Cells');
    assert.equal(await page.getAttribute('#ridur .ridur-box', 'placeholder'), 'Ask about this note, or say "quiz me"');

    // A typed message is routed by the engine: a quiz; a wrong pick is red, the right one green.
    await page.fill('#ridur .ridur-box', 'quiz me please');
    await page.press('#ridur .ridur-box', 'Enter');
    await page.waitForSelector('#ridur .ridur-q');
    const quizAsked = service.requests.at(-1);
    assert.equal(quizAsked.mode, 'quiz');
    assert.deepEqual(await page.$$eval('#ridur .ridur-opt', (b) => b.map((x) => x.textContent)), ['A. The nucleus', 'B. The membrane', 'C. ATP']);
    await page.click('#ridur .ridur-opt >> nth=0');
    assert.deepEqual(await page.$$eval('#ridur .ridur-opt', (b) => b.map((x) => [x.className, x.disabled])),
      [['ridur-opt wrong', true], ['ridur-opt right', true], ['ridur-opt', true]]);
    assert.equal(await page.textContent('#ridur .ridur-why'), 'The membrane is the border.');
    assert.equal(await page.textContent('#ridur .ridur-usage'), 'Today: 16 of 20 answers left, 2 of 3 deep dives');

    // A flashcard flips on a click.
    await page.click('#ridur .ridur-chip[data-tool="flashcards"]');
    await page.waitForSelector('#ridur .ridur-card');
    assert.equal(await page.isVisible('#ridur .ridur-card .back'), false);
    await page.click('#ridur .ridur-card');
    assert.equal(await page.textContent('#ridur .ridur-card.flipped .back'), 'The cell');
    assert.equal(await page.isVisible('#ridur .ridur-card .back'), true);

    // A summary: service text stays text, [[links]] select their note, and it saves to the vault.
    await page.click('#ridur .ridur-chip[data-tool="summary"]');
    await page.waitForSelector('#ridur .ridur-msg.answer .ridur-save >> nth=1');
    const last = '#ridur .ridur-msg.answer >> nth=-1';
    assert.match(await page.textContent(last), /<img src=x onerror=/);
    assert.equal(await page.$('#ridur img'), null);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    const sentLast = service.requests.at(-1);
    assert.equal(sentLast.mode, 'summary');
    await page.screenshot({ path: join(shots, 'ridur-panel.png') });
    await page.click(`${last} >> a.md-wiki`);
    const mitosis = await page.evaluate(() => window.MindAtlas.app.graph.nodes.findIndex((r) => r.p === 'Biology/Mitosis'));
    await page.waitForFunction((i) => window.MindAtlas.app.selected === i, mitosis);

    await page.click(`${last} >> .ridur-save`);
    await page.waitForFunction(() => [...document.querySelectorAll('#ridur .ridur-save')].at(-1)?.textContent === 'Saved');
    await page.waitForFunction(() => document.getElementById('toast')?.textContent === 'Saved as "Cells (Ridur summary)" in your vault\'s Lumenfold folder.');
    const ridurFile = join(vault, 'Lumenfold', 'Cells (Ridur summary).md');
    assert.equal(readFileSync(ridurFile, 'utf8'),
      `---\ntype: ai-summary\nsource: lumenfold\n---\n# Cells (Ridur summary)\n\n_Written by Ridur from [[Cells]]. Check it against your notes._\n\n**Cells** are the units of life. ${HOSTILE} See [[Mitosis]].\n`);

    // A chat turn carries the turns before it; a failed answer says the service's sentence.
    const before = service.requests.length;
    await page.fill('#ridur .ridur-box', 'thanks');
    await page.press('#ridur .ridur-box', 'Enter');
    await page.waitForSelector('#ridur .ridur-msg.failed');
    assert.equal(await page.textContent('#ridur .ridur-msg.failed'), "Claude couldn't finish that. Try again in a moment.");
    const chat = service.requests[before];
    assert.equal(chat.mode, 'chat');
    assert.match(chat.content, /<conversation>\nStudent: quiz me please\n\nRidur: \*\*1\. What keeps the inside apart\?\*\*/);
    assert.match(chat.content, /\n\nStudent: thanks\n<\/conversation>$/);

    // Escape closes the panel.
    await page.press('#ridur .ridur-box', 'Escape');
    assert.equal(await page.isVisible('#ridur'), false);
    assert.deepEqual(page.errors.filter((e) => !/\b502\b|\b400\b/.test(e)), []);
    assert.ok(existsSync(file));
  } finally {
    await engine.stop();
    await service.close();
  }
});

const servicePath = join(buildDir, 'lumenfold-service');
const noService = !engineBuilt() ? skip : existsSync(servicePath) ? false : `the reference service is not built (${servicePath})`;

// The reference service on a free port, writing its answers offline from the note alone.
async function startReferenceService() {
  const port = await freePort();
  const env = { ...process.env };
  delete env.ANTHROPIC_API_KEY;
  const child = spawn(servicePath, ['--port', String(port)], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  await until(() => /Lumenfold service on port/.test(log) || child.exitCode !== null, 'the service to start');
  if (child.exitCode !== null) throw new Error(`the service did not start:\n${log}`);
  return {
    base: `http://127.0.0.1:${port}`,
    async stop() {
      if (child.exitCode !== null) return;
      const gone = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await gone;
    },
  };
}

const TERMS = '# Cells\nCells are the smallest units of life, and every living thing is made of them.\n' +
  '- Membrane: the border that keeps the inside of the cell apart from the outside.\n' +
  '- Nucleus: the part of the cell that holds its DNA.\n' +
  '- Mitochondria: the parts that turn food into energy the cell can use.\n' +
  '- Ribosome: the part of the cell that builds proteins from amino acids.\n';

test('against the reference service: AI flashcards and a Ridur quiz drawn from the note', { skip: noService }, async () => {
  const service = await startReferenceService();
  const vault = writeVault({ 'Biology/Cells.md': TERMS, 'Biology/Mitosis.md': MITOSIS });
  const saved = process.env.LUMENFOLD_API;
  process.env.LUMENFOLD_API = service.base;
  const engine = await startEngine(vault);
  if (saved === undefined) delete process.env.LUMENFOLD_API;
  else process.env.LUMENFOLD_API = saved;
  try {
    const page = await chrome.newPage();
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    const cells = await page.evaluate(() => window.MindAtlas.app.graph.nodes.findIndex((r) => r.p === 'Biology/Cells'));
    await page.evaluate((i) => window.MindAtlas.app.select(i), cells);

    await page.click('#more');
    await page.click('#more-menu .menu-item >> text=AI flashcards from the selected note');
    await page.waitForFunction(() => /^Saved as "Cells \(AI flashcards\)"/.test(document.getElementById('toast')?.textContent || ''));
    const cards = readFileSync(join(vault, 'Lumenfold', 'Cells (AI flashcards).md'), 'utf8');
    // The offline writer's cards come from the note's own pairs.
    assert.match(cards, /\*\*Q:\*\* .*\n\*\*A:\*\* .*/);
    assert.ok(['Membrane', 'Nucleus', 'Mitochondria', 'Ribosome'].some((t) => cards.includes(t)), cards);

    await page.click('#ridur-fab');
    await page.click('#ridur .ridur-chip[data-tool="quiz"]');
    await page.waitForSelector('#ridur .ridur-q .ridur-opt');
    const options = await page.$eval('#ridur .ridur-q', (q) => q.textContent);
    assert.ok(['Membrane', 'Nucleus', 'Mitochondria', 'Ribosome', 'DNA', 'border', 'proteins', 'energy'].some((t) => options.includes(t)), options);
    await page.click('#ridur .ridur-q .ridur-opt >> nth=0');
    assert.equal(await page.$eval('#ridur .ridur-q', (q) => q.querySelectorAll('.ridur-opt.right').length), 1);
    await page.click('#ridur .ridur-msg.answer >> nth=-1 >> .ridur-save');
    await page.waitForFunction(() => [...document.querySelectorAll('#ridur .ridur-save')].at(-1)?.textContent === 'Saved');
    assert.match(readFileSync(join(vault, 'Lumenfold', 'Cells (Ridur quiz).md'), 'utf8'), /^---\ntype: ai-quiz\n[\s\S]*\*\*1\. /);
    assert.deepEqual(page.errors, []);
  } finally {
    await engine.stop();
    await service.stop();
  }
});
