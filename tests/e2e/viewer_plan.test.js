// Planning against the live engine on a small class vault with Canvas-style due items: the
// search box's filter words and pins light the right notes, the study planner writes its
// sessions into Reminders.md (the student's line endings kept), and a due assignment's study
// kit shows its notes. Screenshot of the kit in build/screens/.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, readFileSync} from 'node:fs';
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

// A local calendar date `days` from today, as the page counts days.
function dayKey(days) {
  const d = new Date();
  const at = new Date(d.getFullYear(), d.getMonth(), d.getDate() + days);
  const p = (n) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${p(at.getMonth() + 1)}-${p(at.getDate())}`;
}

const DUE_IN = 2;
const vaultNotes = () => ({
  'Biology/Biology Hub.md': '# Biology Hub\n[[Biology U3 Cells]] [[Biology U4 Genetics]] [[Osmosis]]\n',
  'Biology/Units/Biology U3 Cells.md':
      '---\ntype: unit-note\n---\n# Cells\n[[Osmosis]] [[Membranes]] [[Cells quiz]]\n- **Osmosis**: water across a membrane\n',
  'Biology/Units/Biology U4 Genetics.md': '---\ntype: unit-note\n---\n# Genetics\n[[Alleles]]\n',
  'Biology/Osmosis.md': '---\ntype: idea\n---\nWater moves toward more solute across a cell membrane.\n',
  'Biology/Membranes.md': '---\ntype: idea\n---\nThe cell membrane is a lipid bilayer. [[Osmosis]]\n',
  'Biology/Alleles.md': '---\ntype: idea\n---\nVersions of a gene.\n',
  'Biology/Units/Cells quiz.md': '## Multiple choice\n1. What moves in osmosis?\n- [x] Water\n- [ ] Salt\n',
  'Biology/Assignments/Cell lab report.md': `---\ndue: ${dayKey(DUE_IN)}\n---\n# Cell lab report\n` +
      '[Open in Canvas](https://school.example.edu/courses/7/assignments/31)\n\n**Due:** soon\n**Points:** 20\n\n' +
      'Write up the osmosis lab with your cell observations. See [[Biology U3 Cells]] and [[Membranes]].\n',
  'History/Units/History U2 Empires.md': '---\ntype: unit-note\n---\n# Empires\n[[Rome]] [[Persia]]\n',
  'History/Rome.md': 'Rome and its cells of legionaries. [[Persia]]\n',
  'History/Persia.md': 'Persia.\n',
  'Canvas Tasks.md': `# Canvas Tasks\n- [ ] Bio unit 3 test 📅 ${dayKey(5)} [[Biology U3 Cells]]\n`,
  // The student's own reminder, with Windows line endings that must stay.
  'Inbox/Reminders.md': '# Reminders\r\n\r\n- [ ] Call grandma 📅 2030-01-02\r\n',
});

const live = (page) =>
    page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
const idOf = (page, path) => page.evaluate((p) => window.MindAtlas.app.graph.nodes.findIndex((r) => r.p === p), path);
const names = (page, set) => page.evaluate(
    (s) => [...window.MindAtlas.app.search.hits]
               .filter(() => s)
               .map((i) => window.MindAtlas.app.graph.nodes[i].n)
               .sort(),
    set);

async function search(page, q) {
  await page.fill('#search', q);
  await page.waitForSelector('#suggest:not([hidden])');
  return names(page, true);
}

test('filters, pins, a planned test and a due assignment\'s kit on the live engine', { skip }, async () => {
  const vault = writeVault(vaultNotes());
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage();
    await page.goto(engine.url);
    await live(page);
    // The calendar reached the page: the assignment due in two days is marked due.
    const assign = await idOf(page, 'Biology/Assignments/Cell lab report');
    await page.waitForFunction((i) => window.MindAtlas.app.study.due?.get?.(i)?.mark === 2, assign);

    // Filter words: which notes are lit.
    const table = [
      ['class:bio type:unit', ['Biology U3 Cells', 'Biology U4 Genetics', 'Cells quiz']],
      ['type:quizzes', ['Cells quiz']],
      ['class:bio type:concept', ['Alleles', 'Membranes', 'Osmosis']],
      ['type:assign', ['Cell lab report']],
      ['is:due', ['Biology U3 Cells', 'Cell lab report']],
      ['class:history links:>=2', ['History U2 Empires', 'Persia', 'Rome']],
      ['links:>=5', ['Biology U3 Cells']],
      ['in:biology/units cell', ['Biology U3 Cells', 'Cells quiz']],
      ['is:orphan', ['Reminders']],
    ];
    for (const [q, want] of table) assert.deepEqual(await search(page, q), want, q);
    assert.equal(await page.textContent('#suggest .s-head'), 'Matching notes');

    // A malformed filter: a hint, and the box still works.
    await page.fill('#search', 'links: u4');
    await page.waitForSelector('#suggest .hint-row');
    assert.match(await page.textContent('#suggest .hint-row'), /^links: needs a value/);
    assert.deepEqual(await names(page, true), ['Biology U4 Genetics']);

    // Full text: "cells" inside notes lights notes that only mention it.
    await page.fill('#search', 'class:history cells');
    await page.waitForSelector('#suggest >> text=/^Inside notes · 1$/');
    assert.deepEqual(await names(page, true), ['Rome']);

    // Pins: two notes pinned, is:pinned lights them, the empty box lists them first.
    const rome = await idOf(page, 'History/Rome');
    const alleles = await idOf(page, 'Biology/Alleles');
    for (const i of [rome, alleles]) {
      await page.evaluate((k) => window.MindAtlas.app.select(k), i);
      await page.click('button:text-is("Pin")');
      await page.waitForSelector(
          `#toast.show:text-is("Pinned “${i === rome ? 'Rome' : 'Alleles'}”. Find it in the search box.")`);
    }
    // Focus leaving the box and coming back at once (a click elsewhere, then typing): the list of
    // the new query stays once the blur's delayed hide has run (a longer timer set after it
    // runs after it).
    await page.evaluate(() => {
      const box = document.getElementById('search');
      box.focus();
      box.blur();
      box.focus();
      box.value = 'is:pinned';
      box.dispatchEvent(new Event('input'));
    });
    await page.evaluate(() => new Promise((done) => setTimeout(done, 400)));
    assert.equal(await page.isHidden('#suggest'), false, 'the list stays after a quick refocus');
    assert.deepEqual(await search(page, 'is:pinned'), ['Alleles', 'Rome']);
    assert.deepEqual(await search(page, 'is:pinned class:bio'), ['Alleles']);
    await page.fill('#search', '');
    await page.focus('#search');
    await page.waitForSelector('#suggest >> text=Pinned');
    const pinnedRows =
        await page.$$eval('#suggest li[data-i] .s-name', (rows) => rows.slice(0, 2).map((r) => r.textContent));
    assert.deepEqual(pinnedRows.sort(), ['★ Alleles', '★ Rome']);
    await until(
        async () => (await fetch(`${engine.url}settings`).then((r) => r.json())).pins?.length === 2,
        'the pins to reach the server');
    await page.keyboard.press('Escape');

    // The planner: a test 8 days ahead gives four sessions, written into Reminders.md.
    const cells = await idOf(page, 'Biology/Units/Biology U3 Cells');
    await page.evaluate((i) => window.MindAtlas.app.select(i), cells);
    await page.evaluate(() => window.MindAtlas.tools.open('planner'));
    const win = '.win[data-win="planner"]';
    await page.fill(`${win} #plan-date`, dayKey(8));
    await page.fill(`${win} #plan-time`, '17:15');
    await page.waitForFunction((w) => document.querySelectorAll(`${w} .plan-sessions input`).length === 4, win);
    await page.click(`${win} >> text=Add study reminders`);
    await page.waitForSelector('#toast.show >> text=Added 4 study reminders. They\'re in your Notification Center.');
    const remFile = join(vault, 'Inbox', 'Reminders.md');
    const rem = await until(() => {
      const t = readFileSync(remFile, 'utf8');
      return t.split('\r\n').filter((l) => l.includes('Study session')).length === 4 && t;
    }, 'four sessions in Reminders.md');
    assert.ok(rem.startsWith('# Reminders\r\n\r\n- [ ] Call grandma 📅 2030-01-02\r\n'), 'the student\'s line stays');
    assert.ok(!/[^\r]\n/.test(rem), 'every line keeps its CRLF ending');
    const sessions = rem.split('\r\n').filter((l) => l.includes('Study session'));
    assert.deepEqual(sessions, [
      `- [ ] Study session 1/4 for Biology U3 Cells: read through your notes and make a cheat sheet 📅 ${
          dayKey(1)} ⏰ 17:15 [[Biology U3 Cells]]`,
      `- [ ] Study session 2/4 for Biology U3 Cells: flashcards on the key terms 📅 ${
          dayKey(4)} ⏰ 17:15 [[Biology U3 Cells]]`,
      `- [ ] Study session 3/4 for Biology U3 Cells: practice with Test me on the whole unit 📅 ${
          dayKey(6)} ⏰ 17:15 [[Biology U3 Cells]]`,
      `- [ ] Study session 4/4 for Biology U3 Cells: final review with flashcards and Test me 📅 ${
          dayKey(7)} ⏰ 17:15 [[Biology U3 Cells]]`,
    ]);
    assert.equal(await page.evaluate(() => window.MindAtlas.app.cfg.planTime), '17:15');
    // A past date is refused and adds nothing.
    await page.evaluate(() => window.MindAtlas.tools.open('planner'));
    await page.fill(`${win} #plan-date`, dayKey(-1));
    await page.waitForSelector(`${win} >> text=That date has passed.`);
    assert.equal(await page.$$eval(`${win} .plan-sessions input`, (b) => b.length), 0);
    await page.keyboard.press('Escape');

    // The due assignment's kit: the assignment with its points and Canvas link, the unit note
    // to start from, the concept notes beside it, never the assignment among the notes.
    await page.evaluate((i) => window.MindAtlas.app.select(i), assign);
    await page.evaluate(() => window.MindAtlas.tools.open('study-kit'));
    const kit = '.win[data-win="study-kit"]';
    await page.waitForSelector(`${kit} .kit-kicker`);
    assert.equal(await page.textContent(`${kit} .kit-kicker`), 'Due · get it done');
    assert.equal(await page.textContent(`${kit} .kit-title`), 'Cell lab report');
    assert.match(await page.textContent(`${kit} .kit-when`), /^\w+, \w+ \d+ at 11:59 PM · in \d+ (days|hours)$/);
    const secs = await page.$$eval(
        `${kit} .kit-sec`,
        (ss) => ss.map((s) => ({
                         head: s.querySelector('h3').textContent,
                         names: [...s.querySelectorAll('.kit-name, .kit-note')].map((b) => b.textContent),
                         text: s.textContent,
                       })));
    const byHead = Object.fromEntries(secs.map((s) => [s.head, s]));
    // The assignment-steps tool adds its own section to an assignment's kit.
    assert.deepEqual(Object.keys(byHead), ['The assignment', 'Notes you\'ll need', 'Practice', 'Related notes', 'Steps']);
    assert.equal(byHead['The assignment'].names[0], 'Cell lab report');
    assert.match(byHead['The assignment'].text, /20 points/);
    assert.match(byHead['The assignment'].text, /Write up the osmosis lab/);
    assert.ok(await page.$(`${kit} button >> text=Open in Canvas`));
    assert.equal(byHead['Notes you\'ll need'].names[0], 'Biology U3 Cells');
    assert.match(byHead['Practice'].text, /Cells quiz/);
    const related = byHead['Related notes'].names;
    assert.ok(related.includes('Membranes') && related.includes('Osmosis'), related.join(', '));
    assert.ok(
        !related.includes('Cell lab report') && !related.some((n) => /History|Rome|Persia/.test(n)),
        related.join(', '));
    await page.screenshot({ path: join(shots, 'study-kit.png') });

    // Its "Remind me the day before" reminder lands in Reminders.md too.
    await page.click(`${kit} >> text=Remind me the day before`);
    await until(
        () => readFileSync(remFile, 'utf8').includes(`Finish: Cell lab report 📅 ${dayKey(DUE_IN - 1)} ⏰ 19:00`),
        'the day-before reminder');
    await page.keyboard.press('Escape');

    // Topics: the legend names them after their best notes.
    await page.evaluate(() => window.MindAtlas.tools.open('topics'));
    await page.waitForSelector('.win[data-win="topics"] >> text=Colour by region again');
    const legend = await page.$$eval('#legend .legend-name', (rows) => rows.map((r) => r.textContent));
    const topicNames = await page.evaluate(() => window.MindAtlas.app.study.topicNames);
    assert.ok(topicNames.length >= 1, 'the class notes make a topic');
    assert.deepEqual(legend, [...topicNames, 'Everything else']);
    await page.keyboard.press('Escape');

    // Study order of the class hub: its units by number; ticked steps are kept in settings.
    await page.evaluate((i) => window.MindAtlas.app.select(i), await idOf(page, 'Biology/Biology Hub'));
    await page.evaluate(() => window.MindAtlas.tools.open('order'));
    const order = '.win[data-win="order"]';
    await page.waitForSelector(`${order} li`);
    assert.deepEqual(
        await page.$$eval(`${order} li`, (li) => li.map((x) => x.textContent)),
        ['Unit 3 · Biology U3 Cells', 'Unit 4 · Biology U4 Genetics']);
    await page.check(`${order} li:first-child input`);
    await until(
        async () => (await fetch(`${engine.url}settings`).then((r) => r.json())).order?.['Biology/Biology Hub']?.[0] ===
            'Biology/Units/Biology U3 Cells',
        'the ticked step to reach the server');
    await page.keyboard.press('Escape');

    // Reread: the selected note added, due tomorrow at the first step.
    await page.evaluate((i) => window.MindAtlas.app.select(i), cells);
    await page.evaluate(() => window.MindAtlas.tools.open('reread'));
    await page.click('.win[data-win="reread"] >> text=Reread “Biology U3 Cells” later');
    await page.waitForSelector('#toast.show >> text=It comes back tomorrow, then 3, 7, 14 and 30 days later.');
    const rr = await page.evaluate(() => window.MindAtlas.app.cfg.reread);
    assert.equal(rr['Biology/Units/Biology U3 Cells'][1], 0);
    await page.keyboard.press('Escape');

    // Question of the day: a card from a study note; the answer is kept.
    await page.evaluate(() => window.MindAtlas.tools.open('qotd'));
    const qotd = '.win[data-win="qotd"]';
    await page.click(`${qotd} >> text=Show answer`);
    await page.click(`${qotd} >> text=I knew it`);
    await page.waitForSelector(`${qotd} >> text=You knew it. See you tomorrow.`);
    const kept = await page.evaluate(() => window.MindAtlas.app.cfg.qotd);
    assert.equal(kept.ans, 1);
    assert.ok(['Osmosis', 'What moves in osmosis?'].includes(kept.front), kept.front);
    assert.ok(
        await page.evaluate((k) => Array.isArray(window.MindAtlas.app.cfg.srs[k]), kept.key), 'the card is scheduled');
    assert.deepEqual(page.errors, []);
  } finally {
    await engine.stop();
  }
});

// The Notification Center's study aids and the info panel's unlinked mentions, on the same
// class vault with one more reminder, a note that only holds "osmosis" inside a longer word,
// and a diary note that names it.
test('kit chips, a suggested reminder link, the reread list and unlinked mentions', { skip }, async () => {
  const vault = writeVault({
    ...vaultNotes(),
    'Inbox/Reminders.md': `# Reminders\r\n\r\n- [ ] Bio unit 3 test 📅 ${dayKey(3)} ⏰ 16:00\r\n`,
    'Biology/Salt.md': 'Hyperosmosis shrinks cells in salt water.\n',
    'Diary/2026-01-05.md': 'Did osmosis today.\n',
  });
  const engine = await startEngine(vault);
  try {
    await chrome.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: engine.url.replace(/\/$/, '') });
    const page = await chrome.newPage();
    await page.goto(engine.url);
    await live(page);

    // Unlinked mentions of Osmosis: the assignment and the quiz name it without a link; the
    // notes that link it, the part-word hit and the diary are left out.
    await page.evaluate(async (i) => window.MindAtlas.app.select(i), await idOf(page, 'Biology/Osmosis'));
    await page.waitForSelector('#info-mentions li');
    const mentions = await page.$$eval('#info-mentions li .note-link', (b) => b.map((x) => x.textContent).sort());
    assert.deepEqual(mentions, ['Cell lab report', 'Cells quiz']);
    assert.equal(await page.textContent('#info-mentions .mentions-head'), 'Unlinked mentions · 2Copy');
    const marks = await page.$$eval('#info-mentions mark', (m) => m.map((x) => x.textContent.toLowerCase()));
    assert.ok(marks.length >= 2 && marks.every((m) => m === 'osmosis'), marks.join(', '));
    await page.click('#info-mentions-copy');
    await page.waitForSelector('#toast.show >> text=Copied. Paste it to Claude to add the links.');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /^In my vault, add \[\[Osmosis\]\] links in these notes where they mention it, following CLAUDE\.md \(plan first\): /);
    assert.ok(copied.includes('Cell lab report') && copied.includes('Cells quiz'), copied);
    // Alleles is only named where it is linked: once looked up, nothing is listed.
    const alleles = await idOf(page, 'Biology/Alleles');
    await page.evaluate(async (i) => window.MindAtlas.app.select(i), alleles);
    await page.waitForSelector(`#info-mentions[data-for="${alleles}"]`, { state: 'attached' });
    assert.equal(await page.$$eval('#info-mentions li', (l) => l.length), 0);
    assert.equal(await page.$eval('#info-mentions', (b) => b.hidden), true);

    // Osmosis is due for a reread today.
    await page.evaluate(() => {
      const d = new Date();
      const today = Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86400000);
      window.MindAtlas.app.cfg.reread = { 'Biology/Osmosis': [today, 1], 'Biology/Alleles': [today + 3, 1] };
      window.MindAtlas.app.select(-1);
    });

    await page.evaluate(() => window.MindAtlas.tools.open('center'));
    const nc = '.win[data-win="center"]';
    // Chips under the reminder: its unit note, Test me and the kit.
    const remRow = `${nc} #nc-rem-list li:has(.nc-rem-text:text-is("Bio unit 3 test"))`;
    await page.waitForSelector(`${remRow} .nc-kit-chip.chip-kit`);
    const remChips = await page.$$eval(`${remRow} .nc-kit-chip`, (b) => b.map((x) => x.textContent));
    assert.equal(remChips[0], 'U3 Cells');
    assert.ok(remChips.includes('Test me'), remChips.join(', '));
    assert.match(remChips[remChips.length - 1], /^Study kit/);
    // Chips under the due assignment: its main note and the kit.
    const dueRow = `${nc} .nc-due-row:has(.nc-due-title:text-is("Cell lab report"))`;
    await page.waitForSelector(`${dueRow} .nc-kit-chip.chip-kit`);
    assert.deepEqual(await page.$$eval(`${dueRow} .nc-kit-chip`, (b) => b.map((x) => x.dataset.what)), ['note', 'kit']);
    // The reread list holds the note due today, not the one due later.
    assert.deepEqual(await page.$$eval(`${nc} #nc-reread li .note-link`, (b) => b.map((x) => x.textContent)), ['Osmosis']);
    await page.screenshot({ path: join(shots, 'notification-center-chips.png') });

    // The reminder's kit chip opens its kit sheet.
    await page.click(`${remRow} .nc-kit-chip.chip-kit`);
    const kit = '.win[data-win="study-kit"]';
    await page.waitForSelector(`${kit} .kit-title:text-is("Bio unit 3 test")`);
    assert.equal(await page.textContent(`${kit} .kit-kicker`), 'Reminder · study kit');
    await page.click(`${kit} .win-close`);
    // The due row's kit chip opens the assignment's kit.
    await page.click(`${dueRow} .nc-kit-chip.chip-kit`);
    await page.waitForSelector(`${kit} .kit-title:text-is("Cell lab report")`);
    assert.equal(await page.textContent(`${kit} .kit-kicker`), 'Due · get it done');
    await page.click(`${kit} .win-close`);
    // Test me opens on the kit's notes.
    await page.click(`${remRow} .nc-kit-chip.chip-testme`);
    await page.waitForSelector('.win[data-win="testme"]');
    await page.click('.win[data-win="testme"] .win-close');

    // Marking the reread moves it on and off today's list.
    await page.click(`${nc} #nc-reread li button:text-is("Reread")`);
    await page.waitForSelector('#nc-toast.show >> text=Next reread in 7 days.');
    await page.waitForSelector(`${nc} #nc-reread`, { state: 'detached' });

    // Typing a reminder with no note selected suggests the unit note, ticked, and links it.
    // (Test me selected the kit's main note; a selected note is linked instead of a suggestion.)
    await page.evaluate(() => window.MindAtlas.app.select(-1));
    await page.click(`${nc} #nc-new`);
    await page.fill(`${nc} #nc-rem-text`, 'Review bio unit 3 cells');
    await page.waitForSelector(`${nc} #nc-rem-suggest >> text=Biology U3 Cells (suggested)`);
    assert.equal(await page.isChecked(`${nc} #nc-rem-link`), true);
    await page.fill(`${nc} #nc-rem-date`, dayKey(2));
    await page.fill(`${nc} #nc-rem-time`, '18:30');
    await page.click(`${nc} button:text-is("Set reminder")`);
    const remFile = join(vault, 'Inbox', 'Reminders.md');
    const rem = await until(() => {
      const t = readFileSync(remFile, 'utf8');
      return t.includes('Review bio unit 3 cells') && t;
    }, 'the new reminder in Reminders.md');
    assert.ok(rem.includes(`- [ ] Review bio unit 3 cells 📅 ${dayKey(2)} ⏰ 18:30 [[Biology U3 Cells]]\r\n`), rem);

    // Unticked, the suggestion is not linked.
    await page.click(`${nc} #nc-new`);
    await page.fill(`${nc} #nc-rem-text`, 'Bio unit 3 flashcards');
    await page.waitForSelector(`${nc} #nc-rem-suggest >> text=(suggested)`);
    await page.uncheck(`${nc} #nc-rem-link`);
    await page.fill(`${nc} #nc-rem-date`, dayKey(2));
    await page.click(`${nc} button:text-is("Set reminder")`);
    const rem2 = await until(() => {
      const t = readFileSync(remFile, 'utf8');
      return t.includes('Bio unit 3 flashcards') && t;
    }, 'the unlinked reminder');
    const line = rem2.split('\r\n').find((l) => l.includes('Bio unit 3 flashcards'));
    assert.ok(!line.includes('[['), line);
    assert.deepEqual(page.errors, []);
  } finally {
    await engine.stop();
  }
});
