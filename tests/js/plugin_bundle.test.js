// The bundled plugin, as the launcher installs it, loaded through the stand-in for Obsidian's
// API: every command run against a local stand-in of the generation service.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import Module from 'node:module';
import http from 'node:http';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { tmpdir } from 'node:os';

const require = createRequire(import.meta.url);
const root = resolve(import.meta.dirname, '../..');
const stubPath = require.resolve('../support/obsidian_stub/index.js');
const obsidian = require(stubPath);
const { Notice, requestUrl } = obsidian;

// The bundle the launcher embeds; without a build folder, one made here from the sources.
let bundleDir = process.env.LF_BUILD_DIR && join(process.env.LF_BUILD_DIR, 'plugin/bundle');
let madeDir = null;
if (!bundleDir || !existsSync(join(bundleDir, 'main.js'))) {
  madeDir = bundleDir = mkdtempSync(join(tmpdir(), 'lf-plugin-'));
  execFileSync(process.execPath, [join(root, 'plugin/build.mjs'), bundleDir, join(root, 'node_modules'), 'https://built.in.example']);
}
const bundleText = readFileSync(join(bundleDir, 'main.js'), 'utf8');

// Obsidian hands the plugin its own API under the name "obsidian"; so does this hook.
const resolveFilename = Module._resolveFilename;
Module._resolveFilename = function (request, ...rest) {
  return request === 'obsidian' ? stubPath : resolveFilename.call(this, request, ...rest);
};
const LumenfoldPlugin = require(join(bundleDir, 'main.js')).default;

// The stand-in service: records each request, answers from a queue, else by mode.
const service = { requests: [], queue: [] };
const BY_MODE = {
  summary: { text: 'The **summary**.' },
  synthesis: { text: 'How the notes fit.' },
  experimental: { text: 'What is missing.' },
  flashcards: { cards: [{ front: '<img src=x onerror=alert(1)>', back: 'Answer "one"\nline two' }, { front: 'Q2', back: 'A2' }, { front: 'Q3', back: 'A3' }] },
  anki: { cards: [{ front: 'He said "no"\nthen left', back: 'b' }, { front: 'c', back: 'd' }] },
  quiz: { questions: [{ q: 'Q1?', options: ['x', 'y', 'z'], answer: 0, why: 'Because x.' }, { q: 'Q2?', options: ['x', 'y'], answer: 1, why: 'Because y.' }] },
  match: { pairs: [{ term: 'cell', definition: 'unit of life' }, { term: 'atom', definition: 'unit of matter' }] },
};
let server, base, closedBase;
before(async () => {
  server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const parsed = JSON.parse(body);
      service.requests.push({ method: req.method, url: req.url, type: req.headers['content-type'], body: parsed });
      const next = service.queue.shift() || { status: 200, body: { result: BY_MODE[parsed.mode], model: 'haiku' } };
      res.writeHead(next.status, { 'content-type': 'application/json' });
      res.end(typeof next.body === 'string' ? next.body : JSON.stringify(next.body));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}/`;
  const gone = http.createServer();
  await new Promise((r) => gone.listen(0, '127.0.0.1', r));
  closedBase = `http://127.0.0.1:${gone.address().port}`;
  await new Promise((r) => gone.close(r));
});
after(() => {
  server.close();
  if (madeDir) rmSync(madeDir, { recursive: true, force: true });
});
beforeEach(() => {
  service.requests = [];
  service.queue = [];
  Notice.shown = [];
  requestUrl.sent = [];
});

const manifest = { id: 'lumenfold', name: 'Lumenfold', version: '1.0.0', minAppVersion: '1.4.0', author: 'Lumenfold', description: '' };

// A vault with the given notes, the plugin loaded on it, `active` the open note.
async function start(files, { active, data = { apiBase: base }, links = {} } = {}) {
  const app = new obsidian.App(files);
  app.metadataCache.resolvedLinks = links;
  if (data !== undefined) app.pluginData.lumenfold = JSON.stringify(data);
  if (active) app.workspace.activeFile = app.vault.getAbstractFileByPath(active);
  const plugin = new LumenfoldPlugin(app, manifest);
  await plugin.load();
  return { app, plugin, run: (id) => app.runCommand(`lumenfold:${id}`) };
}
const notices = () => Notice.shown.filter((n) => !n.message.endsWith('…')).map((n) => [n.message, n.duration]);
const working = () => Notice.shown.filter((n) => n.message.endsWith('…'));
const NOTE = 'Mitosis splits one cell into two.\n\nProphase: chromosomes condense.\n';

test('the bundle is one CommonJS module that builds no code from text', () => {
  assert.match(bundleText, /require\("obsidian"\)/);
  assert.doesNotMatch(bundleText, /\beval\s*\(|new Function\s*\(|innerHTML|insertAdjacentHTML|outerHTML/);
  assert.equal(typeof LumenfoldPlugin, 'function');
});

test('loading registers the eight commands, the ribbon icon, the view and the settings, and sends nothing', async () => {
  const { app } = await start({ 'N.md': NOTE }, { active: 'N.md' });
  assert.deepEqual(Object.values(app.commands).map((c) => [c.id, c.name]), [
    ['lumenfold:summarize', 'Summarize this note'],
    ['lumenfold:flashcards', 'Make flashcards from this note'],
    ['lumenfold:quiz', 'Quiz me on this note'],
    ['lumenfold:match', 'Play match with this note'],
    ['lumenfold:synthesis', 'Deep synthesis of this note and its links'],
    ['lumenfold:anki-export', 'Export Anki cards (CSV) from this note'],
    ['lumenfold:gap-finder', 'Experimental: find gaps around this note'],
    ['lumenfold:graph', 'Open the 3D graph'],
  ]);
  assert.deepEqual(app.ribbon.map((r) => [r.icon, r.getAttr('aria-label')]), [['brain-circuit', 'Open the Lumenfold 3D graph']]);
  assert.deepEqual(Object.keys(app.viewRegistry), ['lumenfold-graph']);
  assert.equal(app.settingTabs.length, 1);
  assert.equal(requestUrl.sent.length, 0, 'nothing goes to the network at load');
  assert.equal(Notice.shown.length, 0);
});

test('each tool sends its mode, the note name and text, with its working notice hidden afterwards', async () => {
  const cases = [
    ['summarize', 'summary', 'Lumenfold: summarizing…'],
    ['flashcards', 'flashcards', 'Lumenfold: writing flashcards…'],
    ['quiz', 'quiz', 'Lumenfold: writing a quiz…'],
    ['match', 'match', 'Lumenfold: picking terms…'],
    ['anki-export', 'anki', 'Lumenfold: writing Anki cards…'],
    ['synthesis', 'synthesis', 'Lumenfold: reading 1 linked note with Sonnet…'],
    ['gap-finder', 'experimental', 'Lumenfold: reading 1 linked note with Sonnet…'],
  ];
  for (const [command, mode, busy] of cases) {
    service.requests = [];
    Notice.shown = [];
    const { app, run } = await start({ 'Bio/Cells.md': NOTE }, { active: 'Bio/Cells.md' });
    await run(command);
    assert.equal(service.requests.length, 1, command);
    const [r] = service.requests;
    assert.deepEqual([r.method, r.url, r.type], ['POST', '/api/generate', 'application/json']);
    assert.equal(r.body.mode, mode);
    assert.equal(r.body.title, 'Cells');
    assert.equal(r.body.content, mode === 'synthesis' || mode === 'experimental' ? `## [[Cells]]\n\n${NOTE.trim()}` : NOTE);
    assert.match(r.body.install_id, /^[0-9a-f]{32}$/);
    assert.deepEqual(working().map((n) => [n.message, n.duration, n.hidden]), [[busy, 0, true]], command);
    for (const m of app.modals) m.close();
  }
});

test('a summary is saved as a new note with a safe, free name and opened in a new tab', async () => {
  const { app, run } = await start({ 'x.md': NOTE }, { active: 'x.md', data: { apiBase: base, outputFolder: ' Study/AI ', other: [1] } });
  app.workspace.activeFile.basename = 'a/b: c?';
  await run('summarize');
  await run('summarize');
  assert.deepEqual(app.vault.writes, ['Study/AI/a b c (summary).md', 'Study/AI/a b c (summary) 2.md']);
  assert.equal(app.vault.data.get('Study/AI/a b c (summary).md'), 'Summary of [[a/b: c?]]\n\nThe **summary**.\n');
  assert.deepEqual(app.workspace.opened, app.vault.writes);
  assert.ok(app.workspace.leaves.every((l) => l.kind === 'tab'));
  assert.equal(app.vault.data.get('x.md'), NOTE, 'the note itself is untouched');
  const saved = JSON.parse(app.pluginData.lumenfold);
  assert.deepEqual(saved.other, [1], 'unknown settings stay');
  assert.equal(service.requests[0].body.install_id, saved.installId, 'one id, kept');
  assert.equal(service.requests[1].body.install_id, saved.installId);
});

test('synthesis and gap finder save their text under the note; Anki cards go to a CSV file', async () => {
  const files = { 'A.md': 'alpha', 'B.md': 'beta', 'C.md': 'gamma' };
  const links = { 'A.md': { 'B.md': 1 }, 'C.md': { 'A.md': 1 } };
  const { app, run } = await start(files, { active: 'A.md', links });
  await run('synthesis');
  await run('gap-finder');
  await run('anki-export');
  assert.deepEqual(service.requests.map((r) => r.body.content), [
    '## [[A]]\n\nalpha\n\n---\n\n## [[B]]\n\nbeta',
    '## [[A]]\n\nalpha\n\n---\n\n## [[B]]\n\nbeta\n\n---\n\n## [[C]]\n\ngamma',
    'alpha',
  ]);
  assert.equal(app.vault.data.get('Lumenfold/A (synthesis).md'), 'From [[A]] and its linked notes\n\nHow the notes fit.\n');
  assert.equal(app.vault.data.get('Lumenfold/A (gaps).md'), 'From [[A]] and its linked notes\n\nWhat is missing.\n');
  assert.equal(app.vault.data.get('Lumenfold/A (anki).csv'), '"He said ""no""<br>then left","b"\r\n"c","d"\r\n');
  assert.deepEqual(notices(), [['Saved 2 cards to Lumenfold/A (anki).csv. In Anki choose File → Import.', 10000]]);
  assert.deepEqual(working().map((n) => n.message), [
    'Lumenfold: reading 2 linked notes with Sonnet…',
    'Lumenfold: reading 3 linked notes with Sonnet…',
    'Lumenfold: writing Anki cards…',
  ]);
  assert.deepEqual(app.workspace.opened, ['Lumenfold/A (synthesis).md', 'Lumenfold/A (gaps).md']);
});

test('the gap finder on a note with many backlinks sends nine notes and at most 44,000 characters', async () => {
  const files = { 'Hub.md': 'h'.repeat(9000) };
  const links = {};
  // Forty short backlinks: nine notes are sent. Forty long ones: the total stops it first.
  for (const [size, notes] of [[3000, 9], [7000, 8]]) {
    service.requests = [];
    Notice.shown = [];
    for (let i = 0; i < 40; i++) {
      files[`Back ${i}.md`] = `b${i} `.repeat(size / 3);
      links[`Back ${i}.md`] = { 'Hub.md': 1 };
    }
    const { run } = await start(files, { active: 'Hub.md', links });
    await run('gap-finder');
    const sections = service.requests[0].body.content.split('\n\n---\n\n');
    assert.equal(sections.length, notes);
    const text = sections.map((s) => s.slice(s.indexOf('\n\n') + 2));
    assert.equal(text[0].length, 5000, 'the note itself is cut to 5,000 characters here');
    assert.ok(text.every((t) => t.length <= 5000));
    assert.ok(text.reduce((n, t) => n + t.length, 0) <= 44000);
    assert.equal(working()[0].message, `Lumenfold: reading ${notes} linked notes with Sonnet…`);
  }
});

test('failures are notices, and nothing is written', async () => {
  const cases = [
    // [answer or setting, notice, duration]
    [{ status: 429, body: { error: 'haiku_limit', message: "You've used today's answers." } }, "Lumenfold: You've used today's answers.", 10000],
    [{ status: 429, body: { error: 'sonnet_limit', message: "You've used today's deep dives." } }, "Lumenfold: You've used today's deep dives.", 10000],
    [{ status: 500, body: { error: 'server' } }, "Lumenfold: that didn't work. Try again.", 10000],
    [{ status: 200, body: { model: 'haiku' } }, "Lumenfold: that didn't work. Try again.", 10000],
    [{ status: 200, body: '<html>gateway</html>' }, "Lumenfold: that didn't work. Try again.", 10000],
    [{ status: 200, body: { result: { text: '   ' } } }, "Lumenfold: that didn't work. Try again.", 10000],
    [{ status: 200, body: { result: { cards: [{ front: 'no back' }] } } }, "Lumenfold: that didn't work. Try again.", 10000],
    [{ apiBase: 'closed' }, "Lumenfold: can't reach the server. Check your internet connection.", 8000],
    [{ apiBase: 'api.lumenfold.example' }, 'Lumenfold: the server address is missing. Run the Lumenfold launcher again, or set it in Settings → Lumenfold.', 8000],
  ];
  for (const command of ['summarize', 'anki-export', 'synthesis']) {
    for (const [answer, message, duration] of cases) {
      Notice.shown = [];
      service.requests = [];
      const apiBase = answer.apiBase === 'closed' ? closedBase : answer.apiBase || base;
      if (!answer.apiBase) service.queue = [answer];
      const { app, run } = await start({ 'N.md': NOTE }, { active: 'N.md', data: { apiBase } });
      await run(command);
      const label = `${command}: ${message}`;
      assert.deepEqual(notices(), [[message, duration]], label);
      assert.deepEqual(app.vault.writes, [], label);
      assert.equal(app.vault.getAbstractFileByPath('Lumenfold'), null, `no results folder either: ${label}`);
      assert.ok(working().every((n) => n.hidden), label);
      if (answer.apiBase && answer.apiBase !== 'closed') assert.equal(service.requests.length, 0, 'nothing sent without an address');
    }
  }
});

test('a note that cannot be worked from is said so before anything is sent', async () => {
  const cases = [
    [null, 'Open a note first.'],
    ['pic.png', 'Open a note first.'],
    ['Blank.md', 'This note is empty, so there is nothing to work from.'],
  ];
  for (const command of ['summarize', 'flashcards', 'gap-finder']) {
    for (const [active, message] of cases) {
      Notice.shown = [];
      const { run } = await start({ 'Blank.md': ' \n\t\n', 'pic.png': 'png' }, { active });
      await run(command);
      assert.deepEqual(notices().map(([m]) => m), [message], `${command} on ${active}`);
    }
  }
  assert.equal(service.requests.length, 0);
});

test('a long note is cut to its first 44,000 characters; Sonnet answers show the day\'s count', async () => {
  const text = 'é'.repeat(43999) + '😀' + 'tail';
  service.queue = [{ status: 200, body: { result: { text: 'ok' }, model: 'sonnet', usage: { sonnetUsed: 3, sonnetLimit: 20 } } }];
  const { run } = await start({ 'Long.md': text }, { active: 'Long.md' });
  await run('summarize');
  assert.equal(service.requests[0].body.content, 'é'.repeat(43999), 'cut before a character that would be split');
  assert.deepEqual(notices(), [['Sonnet runs today: 3 of 20.', undefined]]);
});

test('a failed save is said clearly and leaves the vault as it was', async () => {
  const { app, run } = await start({ 'N.md': NOTE, Lumenfold: 'a file where the folder goes' }, { active: 'N.md' });
  await run('summarize');
  assert.deepEqual(notices(), [["Lumenfold: couldn't save in Lumenfold: Lumenfold is a file, not a folder", 10000]]);
  assert.deepEqual(app.vault.writes, []);
});

test('flashcards dialog: text stays text, the card flips, Previous and Next wrap, arrows move', async () => {
  const { app, run } = await start({ 'Cells.md': NOTE }, { active: 'Cells.md' });
  await run('flashcards');
  const [modal] = app.modals;
  assert.ok(modal.modalEl.hasClass('lf-modal'));
  assert.equal(modal.titleEl.textContent, 'Flashcards: Cells');
  const card = () => modal.contentEl.byClass('lf-card')[0];
  const face = () => [card().byClass('lf-card-side')[0].textContent, card().byClass('lf-card-text')[0].textContent];
  const count = () => modal.contentEl.byClass('lf-count')[0].textContent;
  assert.deepEqual(face(), ['Question', '<img src=x onerror=alert(1)>']);
  assert.equal(card().byClass('lf-card-text')[0].children.length, 0, 'no element was made from the text');
  assert.equal(app.document.activeElement, card(), 'the card has the focus');
  card().click();
  assert.deepEqual(face(), ['Answer', 'Answer "one"\nline two']);
  assert.ok(card().hasClass('is-back'));
  modal.contentEl.button('Show question').click();
  assert.deepEqual(face(), ['Question', '<img src=x onerror=alert(1)>']);
  modal.contentEl.button('Flip').click();
  modal.contentEl.button('Previous').click();
  assert.deepEqual([count(), face()[0]], ['Card 3 of 3', 'Question']);
  modal.contentEl.button('Next card').click();
  assert.equal(count(), 'Card 1 of 3');
  assert.ok(modal.contentEl.button('Next card').hasClass('mod-cta'));
  modal.scope.press('ArrowLeft');
  assert.equal(count(), 'Card 3 of 3');
  modal.scope.press('ArrowRight');
  assert.equal(count(), 'Card 1 of 3');
  assert.equal(app.document.activeElement, card());
  assert.deepEqual(app.vault.writes, [], 'flashcards are shown, not saved');
});

test('quiz dialog: a wrong pick locks the question, the next one starts open with the score kept', async () => {
  const { app, run } = await start({ 'Cells.md': NOTE }, { active: 'Cells.md' });
  await run('quiz');
  const [modal] = app.modals;
  const c = modal.contentEl;
  assert.equal(modal.titleEl.textContent, 'Quiz: Cells');
  assert.equal(c.byClass('lf-count')[0].textContent, 'Question 1 of 2');
  assert.ok(c.button('Next question').disabled, 'no moving on before an answer');
  c.button('y').click();
  const opts = c.byClass('lf-option');
  assert.ok(opts.every((b) => b.disabled));
  assert.deepEqual(opts.map((b) => [...b.classes].filter((k) => k.startsWith('is-'))), [['is-right'], ['is-wrong'], []]);
  assert.equal(c.byClass('lf-why')[0].textContent, 'Not quite. Because x.');
  c.button('Next question').click();
  assert.equal(c.byClass('lf-count')[0].textContent, 'Question 2 of 2');
  assert.ok(c.byClass('lf-option').every((b) => !b.disabled && !b.hasClass('is-right')));
  assert.equal(c.byClass('lf-why').length, 0);
  c.button('y').click();
  assert.equal(c.byClass('lf-why')[0].textContent, 'Correct. Because y.');
  c.button('See my score').click();
  assert.equal(c.byClass('lf-score')[0].textContent, 'Score: 1 out of 2');
  c.button('Take it again').click();
  assert.equal(c.byClass('lf-count')[0].textContent, 'Question 1 of 2');
  c.button('x').click();
  c.button('Next question').click();
  c.button('x').click();
  c.button('See my score').click();
  assert.equal(c.byClass('lf-score')[0].textContent, 'Score: 1 out of 2', 'started over at zero');
  c.button('Close').click();
  assert.equal(app.modals.length, 0);
});

test('match dialog: pick a term, then its definition; misses counted; shuffle and restart', async () => {
  const { app, run } = await start({ 'Cells.md': NOTE }, { active: 'Cells.md' });
  await run('match');
  const [modal] = app.modals;
  const c = modal.contentEl;
  const status = () => c.byClass('lf-count')[0].textContent;
  assert.equal(modal.titleEl.textContent, 'Match: Cells');
  assert.equal(c.byClass('lf-match-col').length, 2);
  assert.equal(status(), 'Pick a term, then its definition. 0 of 2 matched');
  c.button('cell').click();
  assert.ok(c.button('cell').hasClass('is-picked'));
  assert.equal(status(), 'Now pick its definition. Misses: 0');
  c.button('unit of matter').click();
  assert.equal(status(), 'Now pick its definition. Misses: 1');
  c.button('unit of life').click();
  assert.ok(c.button('cell').disabled && c.button('cell').hasClass('is-done') && c.button('unit of life').disabled);
  assert.equal(status(), 'Pick a term, then its definition. 1 of 2 matched');
  c.button('atom').click();
  c.button('unit of matter').click();
  assert.equal(status(), 'All 2 matched with 1 miss');
  c.button('Shuffle and restart').click();
  assert.equal(status(), 'Pick a term, then its definition. 0 of 2 matched');
  assert.ok(!c.button('cell').disabled);
});

test('settings tab: a blank folder becomes "Lumenfold"; a cleared address stops calls with the address notice', async () => {
  const { app, plugin, run } = await start({ 'N.md': NOTE }, { active: 'N.md', data: { apiBase: base, keep: 'me' } });
  const tab = app.settingTabs[0];
  tab.display();
  const settings = tab.containerEl.byClass('setting-item').map((el) => el.setting);
  assert.deepEqual(settings.map((s) => [s.nameEl.textContent, s.descEl.textContent]), [
    ['Folder for results', 'Summaries, syntheses and Anki files are saved here. Your own notes are never changed.'],
    ['Server address', 'Set by the Lumenfold launcher. Change it only if support asks you to.'],
  ]);
  const [folder, address] = settings.map((s) => s.components[0]);
  assert.deepEqual([folder.getValue(), address.getValue()], ['Lumenfold', base]);
  await folder.type('   ');
  assert.equal(JSON.parse(app.pluginData.lumenfold).outputFolder, 'Lumenfold');
  await folder.type('  Notes/AI  ');
  await address.type(`  ${base}  `);
  let saved = JSON.parse(app.pluginData.lumenfold);
  assert.deepEqual([saved.outputFolder, saved.apiBase, saved.keep], ['Notes/AI', base, 'me']);
  await address.type('   ');
  assert.equal(plugin.settings.apiBase, '');
  await run('summarize');
  assert.deepEqual(notices().map(([m]) => m), ['Lumenfold: the server address is missing. Run the Lumenfold launcher again, or set it in Settings → Lumenfold.']);
  assert.equal(service.requests.length, 0);
  // At the next start the empty address is the built-in one again.
  plugin.unload();
  const again = new LumenfoldPlugin(app, manifest);
  await again.load();
  assert.match(again.settings.apiBase, /^https:\/\//);
});

test('graph view: 800 notes show the 500 most linked, a click opens a note, one tab is reused', async () => {
  const files = {};
  const links = {};
  for (let i = 0; i < 800; i++) files[`n${i}.md`] = `note ${i}`;
  for (let i = 0; i < 600; i++) links[`n${i}.md`] = { [`n${(i + 1) % 600}.md`]: 1 };
  const { app } = await start(files, { active: 'n0.md', links });
  app.ribbon[0].click();
  await new Promise((r) => setImmediate(r));
  let leaves = app.workspace.getLeavesOfType('lumenfold-graph');
  assert.equal(leaves.length, 1);
  const view = leaves[0].view;
  assert.deepEqual([view.getDisplayText(), view.getIcon()], ['Lumenfold 3D graph', 'brain-circuit']);
  assert.ok(view.contentEl.hasClass('lf-graph'));
  assert.equal(view.contentEl.byClass('lf-graph-note')[0].textContent, 'Drag to turn. Scroll to zoom. Click a note to open it.');
  const canvas = view.contentEl.all((e) => e.tagName === 'CANVAS')[0];
  const win = app.document.win;

  win.runFrames(3);
  assert.equal(canvas.ctx, undefined, 'nothing is drawn while the view has no size');
  canvas.clientWidth = 600;
  canvas.clientHeight = 400;
  win.runFrames(1);
  canvas.ctx.clear();
  win.runFrames(1);
  assert.deepEqual([canvas.width, canvas.height], [1200, 800], 'sized in device pixels');
  const texts = canvas.ctx.ops.filter((o) => o.op === 'text').map((o) => o.text);
  assert.equal(texts.at(-1), '500 notes, 499 links, the 500 most linked of 800');
  assert.equal(canvas.ctx.ops[0].style, '#07070b');
  assert.equal(canvas.ctx.ops.filter((o) => o.op === 'fill').length, 500);

  // A click on the note drawn at a point opens it in a new tab; a drag turns instead.
  const nearest = view.points.reduce((k, q, i) => (q.depth < view.points[k].depth ? i : k), 0);
  const p = view.points[nearest];
  canvas.dispatch('pointermove', { clientX: p.x, clientY: p.y });
  assert.equal(canvas.style.cursor, 'pointer');
  canvas.dispatch('pointerdown', { clientX: p.x, clientY: p.y });
  canvas.dispatch('pointerup', { clientX: p.x + 2, clientY: p.y + 2 });
  assert.deepEqual(app.workspace.opened, [view.graph.nodes[nearest].path]);
  canvas.ctx.clear();
  win.runFrames(1);
  assert.ok(canvas.ctx.ops.some((o) => o.op === 'text' && o.text === view.graph.nodes[nearest].name && o.font === '13px sans-serif'), 'the hovered note is named');
  const yaw = view.view.yaw;
  canvas.dispatch('pointerdown', { clientX: 10, clientY: 10 });
  canvas.dispatch('pointermove', { clientX: 60, clientY: 10 });
  canvas.dispatch('pointerup', { clientX: 60, clientY: 10 });
  assert.ok(Math.abs(view.view.yaw - (yaw + 50 * 0.006)) < 1e-9);
  assert.equal(view.spin, false, 'a drag stops the idle spin');
  assert.equal(app.workspace.opened.length, 1);
  const wheel = canvas.dispatch('wheel', { deltaY: -3 });
  assert.ok(wheel.defaultPrevented);
  assert.ok(Math.abs(view.view.zoom - 1.1) < 1e-9);

  // A new note linked in: rebuilt on "resolved", old places kept.
  const before = view.graph.nodes.find((n) => n.path === 'n1.md');
  app.metadataCache.resolvedLinks['n700.md'] = { 'n1.md': 1, 'n2.md': 1, 'n3.md': 1 };
  app.metadataCache.trigger('resolved');
  const after = view.graph.nodes.find((n) => n.path === 'n1.md');
  assert.deepEqual([after.x, after.y, after.z], [before.x, before.y, before.z]);
  assert.ok(view.graph.nodes.some((n) => n.path === 'n700.md'));
  assert.ok(view.alpha >= 0.3);

  await app.runCommand('lumenfold:graph');
  leaves = app.workspace.getLeavesOfType('lumenfold-graph');
  assert.equal(leaves.length, 1, 'the graph tab is reused');
  assert.equal(app.workspace.revealed.at(-1), leaves[0]);

  await leaves[0].detach();
  assert.equal(win.frames.size, 0, 'closing stops the animation');
  assert.equal(win.observers.length, 0, 'and the resize observer');
  app.metadataCache.trigger('resolved'); // no longer heard
});

test('graph view: no idle spin when the system asks for reduced motion', async () => {
  const { app } = await start({ 'a.md': 'a' }, {});
  app.document.win.reducedMotion = true;
  await app.runCommand('lumenfold:graph');
  const view = app.workspace.getLeavesOfType('lumenfold-graph')[0].view;
  assert.deepEqual([view.spin, view.view.yaw, view.view.pitch, view.view.zoom], [false, 0.6, 0.25, 1]);
});
