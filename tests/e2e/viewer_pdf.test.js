// The PDF reader against the live engine, with PDF.js served from the npm package through
// MA_PDFJS_BASE: open a real PDF from the vault, highlight passages, make a card, save the
// highlights as notes, follow a page link from a note; and a tampered PDF.js file refused.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {createServer} from 'node:http';
import {readFileSync, readdirSync, existsSync, mkdirSync} from 'node:fs';
import {join, dirname} from 'node:path';
import {launch, startEngine, engineBuilt, enginePath, writeVault, buildDir, fixtures, until} from './viewer_support.js';

const source = join(dirname(new URL(import.meta.url).pathname), '..', '..');
const dist = join(source, 'node_modules', 'pdfjs-dist', 'legacy', 'build');
const skip = !engineBuilt() ? `the engine is not built (${enginePath})` :
    !existsSync(join(dist, 'pdf.min.mjs')) ? 'pdfjs-dist is not installed (npm ci)' :
                                             false;
const shots = join(buildDir, 'screens');
const HANDOUT = readFileSync(join(fixtures, 'pdf', 'handout.pdf'));
const MARKUP = '<img src=x onerror="window.__hit=1">';
let chrome;

before(async () => {
  if (!skip) chrome = await launch();
});
after(async () => {
  if (chrome) await chrome.close();
});

// A stand-in package mirror: the reader's two files, or changed copies of them.
async function mirror({ tamper = false } = {}) {
  const asked = [];
  const server = createServer((req, res) => {
    asked.push(req.url);
    const name = req.url.split('/').pop();
    if (!['pdf.min.mjs', 'pdf.worker.min.mjs'].includes(name)) {
      res.writeHead(404).end();
      return;
    }
    let body = readFileSync(join(dist, name));
    if (tamper) body = Buffer.concat([body, Buffer.from('\nglobalThis.__tampered = 1;\n')]);
    res.writeHead(200, { 'Content-Type': 'text/javascript' }).end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    base: `http://127.0.0.1:${server.address().port}/pkg`,
    asked,
    close: () => new Promise((r) => server.close(r))
  };
}

async function engineWith(vault, base) {
  const saved = process.env.MA_PDFJS_BASE;
  process.env.MA_PDFJS_BASE = base;
  try {
    return await startEngine(vault);
  } finally {
    if (saved === undefined) delete process.env.MA_PDFJS_BASE;
    else process.env.MA_PDFJS_BASE = saved;
  }
}

function findFile(dir, name) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) {
      const got = findFile(p, name);
      if (got) return got;
    } else if (e.name === name) return p;
  }
  return null;
}

const serverSettings = (engine) => fetch(`${engine.url}settings`).then((r) => r.json());

// Selects the text of the page's text layer from the run starting with `from` to the end of the
// run starting with `to`, the way a drag does, and lets the reader see the pointer go up.
async function select(page, pageNo, from, to = from, endAt = null) {
  await page.evaluate(({ pageNo, from, to, endAt }) => {
    const runs = [...document.querySelectorAll(`.pdf-page[data-page="${pageNo}"] .pdf-text span`)];
    const a = runs.find((s) => s.textContent.startsWith(from));
    const b = runs.find((s) => s.textContent.startsWith(to));
    const range = document.createRange();
    range.setStart(a.firstChild, 0);
    range.setEnd(b.firstChild, endAt ?? b.firstChild.length);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    a.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, pointerType: 'mouse' }));
  }, { pageNo, from, to, endAt });
  await page.waitForSelector('.pdf-pop:not([hidden])');
}

test('a vault PDF is read, highlighted, carded, saved as notes and opened from a page link', { skip }, async () => {
  const vault = writeVault({
    '02 School/Biology/Units/Cells.md': '# Cells\nThe cell and its organelles.\n',
    '02 School/Biology/Units/Energy.md': '# Energy\nHow cells get energy.\n',
    '02 School/Biology/Reading list.md': 'Read [[handout.pdf#page=3]] and [[missing.pdf]].\n',
  });
  const folder = join(vault, '02 School', 'Biology', 'Readings');
  mkdirSync(folder, { recursive: true });
  // A name with markup in it: it must show as text.
  writeVault(
      { [`02 School/Biology/Readings/${MARKUP}.pdf`]: HANDOUT, '02 School/Biology/Readings/handout.pdf': HANDOUT },
      vault);
  const pkg = await mirror();
  const engine = await engineWith(vault, pkg.base);
  try {
    const page = await chrome.newPage();
    // A dense screen: the pages must be drawn at twice the CSS size.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send(
        'Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 2, mobile: false });
    const csp = [];
    page.on('console', (m) => {
      if (/Content[- ]Security[- ]Policy/i.test(m.text())) csp.push(m.text());
    });
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');

    // The list, from /pdfs; a name is text, never markup.
    await page.evaluate(() => window.MindAtlas.tools.open('pdf'));
    await page.waitForSelector('.pdf-row[data-pdf="02 School/Biology/Readings/handout.pdf"]');
    assert.equal(await page.$('.pdf-row img'), null);
    assert.deepEqual(
        await page.$$eval('.pdf-row-name', (r) => r.map((x) => x.textContent).sort()), [MARKUP, 'handout']);
    assert.equal(
        await page.textContent('.pdf-row[data-pdf$="handout.pdf"] .pdf-row-path'), '02 School/Biology/Readings');
    await page.fill('.pdf-filter', 'HAND');
    await page.waitForFunction(() => document.querySelectorAll('.pdf-row').length === 1);
    await page.click('.pdf-row[data-pdf$="handout.pdf"]');

    // Page 1 drawn with its text layer, crisp at the screen's density.
    await page.waitForSelector('.pdf-page[data-page="1"][data-drawn="1"]');
    assert.ok(
        pkg.asked.includes('/pkg/pdf.min.mjs') && pkg.asked.includes('/pkg/pdf.worker.min.mjs'), pkg.asked.join());
    assert.equal(await page.textContent('.pdf-page-label'), 'Page 1 of 3');
    const dims = await page.$eval('.pdf-page[data-page="1"] canvas', (c) => [c.width, parseFloat(c.style.width)]);
    assert.ok(Math.abs(dims[0] - 2 * dims[1]) <= 2, `canvas ${dims[0]} px for ${dims[1]} CSS px`);
    const inked = await page.$eval('.pdf-page[data-page="1"] canvas', (c) => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, Math.floor(c.height / 4)).data;
      let dark = 0;
      for (let k = 0; k < d.length; k += 4)
        if (d[k + 3] > 0 && d[k] < 100) dark++;
      return dark;
    });
    assert.ok(inked > 200, `the page's text is drawn (${inked} dark pixels)`);
    const key = '02 School/Biology/Readings/handout.pdf';

    // One line set as two text runs: one rectangle. Two lines: two rectangles.
    await select(page, 1, 'Ribosomes', 'from amino');
    await page.click('.pdf-pop [data-color="g"]');
    await select(page, 1, 'The nucleus', 'Ribosomes');
    await page.click('.pdf-pop [data-color="b"]');
    const saved = await until(async () => {
      const list = (await serverSettings(engine)).pdfhl?.[key];
      return list?.length === 2 && list;
    }, 'two highlights in the settings');
    assert.deepEqual(saved.map((h) => [h.pg, h.c, h.r.length]), [[1, 'g', 1], [1, 'b', 2]]);
    assert.match(saved[0].t, /^Ribosomes build proteins ?from amino acids in the cytoplasm\.$/);
    for (const h of saved) {
      assert.match(h.id, /^[0-9a-z]{11,}$/);
      for (const r of h.r)
        assert.ok(r.every((v) => v >= 0 && v <= 1 && Math.round(v * 1e4) === v * 1e4), JSON.stringify(r));
    }
    assert.equal(await page.$$eval('.pdf-page[data-page="1"] .pdf-mark', (m) => m.length), 3);

    // A card from a selection: a yellow highlight and the form with the guess.
    await select(page, 1, 'Mitochondria');
    await page.click('.pdf-pop .pdf-pop-card');
    await page.waitForSelector('.pdf-form:not([hidden])');
    assert.equal(await page.inputValue('.pdf-front'), 'What are Mitochondria?');
    assert.equal(await page.inputValue('.pdf-back'), 'the organelles that turn food into energy for the cell');
    // "energy" is in the passage: that unit note comes first and is chosen.
    assert.deepEqual(
        await page.$$eval('.pdf-note option', (o) => o.map((x) => x.textContent)), ['Pick a note…', 'Energy', 'Cells']);
    assert.equal(await page.$eval('.pdf-note', (s) => s.selectedOptions[0].textContent), 'Energy');
    await page.selectOption('.pdf-note', { label: 'Pick a note…' });
    await page.click('.pdf-save-card');
    assert.equal(await page.textContent('.pdf-said'), 'Pick the note this card goes with.');
    await page.fill('.pdf-back', '');
    await page.click('.pdf-save-card');
    assert.equal(await page.textContent('.pdf-said'), 'A card needs a front and a back.');
    await page.fill('.pdf-back', 'the organelles that turn food into energy');
    await page.selectOption('.pdf-note', { label: 'Energy' });
    await page.screenshot({ path: join(shots, 'pdf-card-form.png') });
    await page.click('.pdf-save-card');
    await page.waitForFunction(
        () => document.getElementById('toast')?.textContent === 'Card added to the Energy flashcards.');
    const withCard = await until(async () => {
      const s = await serverSettings(engine);
      return s.cloze?.length === 1 && s.pdfhl?.[key]?.length === 3 && s.pdfhl[key][2].card === 1 && s;
    }, 'the card in the settings');
    assert.deepEqual({...withCard.cloze[0], k: typeof withCard.cloze[0].k }, {
      k: 'string',
      f: 'What are Mitochondria?',
      b: 'the organelles that turn food into energy',
      p: '02 School/Biology/Units/Energy',
      pdf: key,
      pg: 1,
    });
    assert.equal(withCard.pdfhl[key][2].c, 'y');
    // ... and on disk, in the viewer's settings file.
    const file = findFile(engine.home, 'mind_atlas_settings.json');
    await until(() => JSON.parse(readFileSync(file, 'utf8')).cloze?.length === 1, 'the settings file');

    // The panel: by page, the card marked; "Cards from all" makes the rest.
    await page.click('.pdf-hl-btn');
    await page.waitForSelector('.pdf-panel:not([hidden]) .pdf-hl');
    assert.deepEqual(
        await page.$$eval('.pdf-hl-page', (p) => p.map((x) => x.textContent)),
        ['Page 1 · card made', 'Page 1', 'Page 1'], 'in reading order: the Mitochondria line is on top');
    await page.screenshot({ path: join(shots, 'pdf-reader.png') });
    await page.click('.pdf-all-cards');
    await page.waitForFunction(
        () => /^Made \d cards? in the .* flashcards\. Edit them anytime in Flashcards\.$/.test(
            document.getElementById('toast')?.textContent || ''));
    await page.click('.pdf-all-cards');
    await page.waitForFunction(
        () => document.getElementById('toast')?.textContent === 'Every highlight already has a card.');

    // Saving the highlights twice gives two notes, the second with " 2".
    for (const n of [1, 2]) {
      await page.click('.pdf-save-note');
      const name = n === 1 ? 'handout highlights.md' : 'handout highlights 2.md';
      await until(() => existsSync(join(folder, name)), name);
    }
    const note = readFileSync(join(folder, 'handout highlights.md'), 'utf8');
    assert.match(
        note,
        /^---\ntype: highlights\nsource: "\[\[02 School\/Biology\/Readings\/handout\.pdf\]\]"\ncreated: \d{4}-\d\d-\d\d\n---\n# handout highlights\n/);
    assert.match(
        note,
        /\n## Page 1\n\n> Mitochondria are the organelles[^\n]*\n> \[\[[^\n]*\n\n> The nucleus holds the genetic material of the cell\. Ribosomes build proteins\n/);
    assert.match(note, /\n> \[\[02 School\/Biology\/Readings\/handout\.pdf#page=1\|p\. 1\]\]\n/);
    assert.equal(readFileSync(join(folder, 'handout highlights 2.md'), 'utf8'), note);
    // Each saved note opens once the watcher has it.
    await page.waitForFunction(
        () => [...document.querySelectorAll('.nw .nw-tab-name')].map((t) => t.textContent).join('|') ===
            'handout highlights|handout highlights 2');

    // A page link in a note opens the reader at that page; a missing PDF says so.
    const reading = await page.evaluate(
        () => window.MindAtlas.app.graph.nodes.findIndex((r) => r.p === '02 School/Biology/Reading list'));
    await page.evaluate((i) => window.MindAtlas.app.openNote(i), reading);
    await page.waitForSelector('.nw a.md-wiki[data-note="handout.pdf"]:not(.missing)');
    await page.click('.nw a.md-wiki[data-note="missing.pdf"]');
    await page.waitForFunction(
        () => document.getElementById('toast')?.textContent === "Couldn't find that PDF in your vault.");
    await page.click('.nw a.md-wiki[data-note="handout.pdf"]');
    await page.waitForFunction(() => document.querySelector('.pdf-page-label')?.textContent === 'Page 3 of 3');
    await page.waitForSelector('.pdf-page[data-page="3"][data-drawn="1"]');

    // Reopened from the list, it comes back to the page last read.
    await until(async () => (await serverSettings(engine)).pdfLast?.[key] === 3, 'the last page read');
    await page.evaluate(() => window.MindAtlas.tools.open('pdf'));
    await page.fill('.pdf-filter', '');
    await page.click('.pdf-row[data-pdf$="handout.pdf"] >> nth=0');
    await page.waitForFunction(() => document.querySelector('.pdf-page-label')?.textContent === 'Page 3 of 3');

    assert.deepEqual(csp, [], 'PDF.js runs within the page policy');
    // The second save met the first note's name once (409) before it took " 2".
    assert.deepEqual(page.errors.filter((e) => !/^409 .*\/create$/.test(e)), []);
    await page.close();
  } finally {
    await engine.stop();
    await pkg.close();
  }
});

test('a tampered PDF.js file is refused, logged, and the reader says it is not ready', { skip }, async () => {
  const vault = writeVault({ 'Notes/A.md': 'a\n' });
  writeVault({ 'Notes/handout.pdf': HANDOUT }, vault);
  const pkg = await mirror({ tamper: true });
  const engine = await engineWith(vault, pkg.base);
  try {
    const r = await fetch(`${engine.url}pdfjs/pdf.min.mjs`);
    assert.equal(r.status, 503);
    assert.match((await r.json()).error, /couldn't be downloaded/);
    // The viewer's own log (its output is not a terminal here).
    const logged = () => {
      const file = findFile(engine.home, 'mind_atlas.log');
      return (file ? readFileSync(file, 'utf8') : '') + engine.log();
    };
    await until(
        () =>
            logged().includes(`(PDF reader download from ${pkg.base} didn't match its fingerprint, so it wasn't used)`),
        'the refusal in the log');
    assert.equal(findFile(engine.home, 'pdf.min.mjs'), null, 'nothing unverified is kept');

    const page = await chrome.newPage();
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
    await page.evaluate(() => window.MindAtlas.tools.open('pdf'));
    await page.click('.pdf-row[data-pdf="Notes/handout.pdf"]');
    await page.waitForSelector('.pdf-fail >> text=The PDF reader isn\'t ready');
    assert.match(await page.textContent('.pdf-fail p'), /downloads the reader \(about 2 MB\) the first time/);
    assert.equal(await page.evaluate(() => globalThis.__tampered), undefined);
    await page.close();
  } finally {
    await engine.stop();
    await pkg.close();
  }
});
