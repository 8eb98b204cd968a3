// The month calendar, the week planner and the test countdowns against the live engine on a
// vault with Canvas-style due dates and a CR LF reminders note: reminders dragged onto other
// days change Reminders.md on disk (its line ends kept), a drop on a past day sends nothing,
// and the next test counts down in the Notification Center. Screenshots go to build/screens/.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {existsSync, mkdirSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import {launch, startEngine, engineBuilt, enginePath, writeVault, writeNote, until, buildDir, staticPage, makeDocument} from './viewer_support.js';
import {todayKey, addDays, weekStartOf, monthGrid, parts, shiftMonth, monthTitle} from '../../engine/page/src/month/dates.js';

const pageBuilt = existsSync(join(buildDir, 'engine', 'page', 'pages', 'viewer.html'));
const skip = engineBuilt() ? false : `the engine is not built (${enginePath})`;
const shots = join(buildDir, 'screens');
let chrome;

before(async () => {
  mkdirSync(shots, { recursive: true });
  if (pageBuilt) chrome = await launch();
});
after(async () => {
  if (chrome) await chrome.close();
});

const TODAY = todayKey();
const day = (n) => addDays(TODAY, n);

function vault() {
  const rem = [
    '# Reminders', '', `- [ ] Flashcards for cells 📅 ${day(2)} ⏰ 16:00`, '- [ ] Read chapter 5',
    `- [ ] Pack gym bag 📅 ${day(1)}`, ''
  ].join('\r\n');
  return writeVault({
    'Inbox/Reminders.md': rem,
    // As the Canvas sync writes a course calendar and an assignment.
    'AP Bio/AP Bio Calendar.md': [
      '# AP Bio Calendar', '', `- **${day(3)}** 11:59 PM · due · Lab report: osmosis`,
      `- **${day(1)}** · event · Bio unit test`, `- **${day(6)}** · due · Cell worksheet`, ''
    ].join('\n'),
    'AP Bio/Assignments/Lab report osmosis.md': `---\ndue: ${day(3)}\n---\n# Lab report osmosis\n\nSee [[Cells]].\n`,
    'AP Bio/Units/Cells.md': '---\nunit: 3\n---\n# Cells\n\n- **Osmosis**: water across a membrane\n',
  });
}

const REM_FILE = (dir) => join(dir, 'Inbox', 'Reminders.md');
const lineOf = (text, words) => text.split('\r\n').find((l) => l.includes(words));
const bareLf = (text) => /(^|[^\r])\n/.test(text);

test(
    'month calendar and week planner move reminders in Reminders.md; countdowns show the next test', { skip },
    async () => {
      const dir = vault();
      const engine = await startEngine(dir);
      try {
        const page = await chrome.newPage({ viewport: { width: 1360, height: 860 } });
        const posts = [];
        page.on('request', (r) => {
          if (r.method() === 'POST' && new URL(r.url()).pathname === '/reminders') posts.push(r.postDataJSON());
        });
        await page.goto(engine.url);
        await page.waitForFunction(
            () => document.getElementById('status-state')?.textContent === 'Live, watching vault');

        // The calendar command opens the month: Canvas items, the test marked, reminders as pills.
        await page.keyboard.press('c');
        await page.waitForSelector(`#mc-grid [data-day="${TODAY}"].today`);
        const cell = (key) => `#mc-grid .mc-day[data-day="${key}"]`;
        await page.waitForSelector(`${cell(day(1))} .mc-pill[data-kind="test"] >> text="TEST Bio unit test"`);
        await page.waitForSelector(`${cell(day(2))} .mc-pill[data-kind="rem"] >> text="Flashcards for cells"`);
        await page.waitForSelector(`${cell(day(3))} .mc-pill[data-kind="due"] >> text=/Lab report/`);
        // Day 1 holds the test (load 1), day 3 the due date (its task and calendar line merged by the engine or not).
        assert.ok(Number(await page.getAttribute(cell(day(1)), 'data-load')) >= 1);
        await page.screenshot({ path: join(shots, 'month-calendar.png') });

        // A drop on yesterday sends nothing (yesterday is in the grid unless today starts it).
        const grid = monthGrid(parts(TODAY).y, parts(TODAY).m).days.map((d) => d.key);
        const pill = `${cell(day(2))} .mc-pill[data-raw*="Flashcards for cells"]`;
        if (grid.includes(day(-1))) await page.dragAndDrop(pill, cell(day(-1)));
        // A drop on a later day moves it: only the date marker changes, CR LF line ends stay.
        await page.dragAndDrop(pill, cell(day(5)));
        await page.waitForSelector(`#nc-toast >> text="Moved to ${await page.evaluate((k) => {
          const [y, m, d] = k.split('-').map(Number);
          const t = new Date(y, m - 1, d, 12);
          return `${['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'][t.getDay()]}, ${
              t.toLocaleString('en-US', { month: 'short' })} ${d}`;
        }, day(5))}."`);
        await until(
            () => lineOf(readFileSync(REM_FILE(dir), 'utf8'), 'Flashcards for cells')?.includes(`📅 ${day(5)} ⏰ 16:00`),
            'the reminder moved on disk');
        let text = readFileSync(REM_FILE(dir), 'utf8');
        assert.equal(bareLf(text), false, 'every line still ends in CR LF');
        assert.ok(text.startsWith('# Reminders\r\n\r\n'));
        assert.deepEqual(posts, [{ op: 'move', raw: `- [ ] Flashcards for cells 📅 ${day(2)} ⏰ 16:00`, date: day(5) }]);
        await page.waitForSelector(`${cell(day(5))} .mc-pill >> text="Flashcards for cells"`);

        // The side panel of a day: its entries, and a reminder added there lands in the file.
        await page.click(`${cell(day(4))} .mc-num`);
        await page.waitForSelector('#mc-side >> text="Nothing due. A free day."');
        await page.fill('#mc-rem-text', 'Review osmosis for the unit');
        await page.keyboard.type(' test');
        // The reminders note changes while the student types: the view is drawn again and keeps
        // the text, the focus and the caret.
        writeNote(REM_FILE(dir), readFileSync(REM_FILE(dir), 'utf8') + `- [ ] Return library book 📅 ${day(4)}\r\n`);
        await page.waitForSelector('#mc-day-list >> text="Return library book"');
        assert.equal(await page.inputValue('#mc-rem-text'), 'Review osmosis for the unit test');
        assert.equal(await page.evaluate(() => document.activeElement?.id), 'mc-rem-text');
        await page.keyboard.press('Enter');
        await page.waitForSelector(`#nc-toast >> text=/^Added for /`);
        await until(
            () => lineOf(readFileSync(REM_FILE(dir), 'utf8'), 'Review osmosis'), 'the new reminder in the file');
        text = readFileSync(REM_FILE(dir), 'utf8');
        assert.match(
            lineOf(text, 'Review osmosis'),
            new RegExp(`^- \\[ \\] Review osmosis for the unit test 📅 ${day(4)} ⏰ 16:00`));
        assert.equal(bareLf(text), false);

        // Clicking an item opens its study kit.
        await page.click(`${cell(day(1))} .mc-pill[data-kind="test"]`);
        await page.waitForSelector('.win[data-win="study-kit"] >> text="Bio unit test"');
        await page.screenshot({ path: join(shots, 'month-study-kit.png') });
        await page.click('.win[data-win="study-kit"] .win-close');

        // An open test from today on can get a study plan: the planner opens on its note and date.
        await page.click(`${cell(day(1))} .mc-num`);
        await page.click('#mc-side >> text="Plan study sessions"');
        await page.waitForSelector('.win[data-win="planner"] #plan-date');
        assert.equal(await page.inputValue('#plan-date'), day(1));
        assert.equal(await page.inputValue('#plan-subject'), 'Bio unit test');
        await page.keyboard.press('Escape');

        // The week planner: the undated reminder dragged from the tray onto a day to come gets that
        // day at 16:00 (the last day of this week when one is still to come, else next Monday).
        await page.keyboard.press('Escape');
        await page.keyboard.press('w');
        await page.waitForSelector('#wk-days');
        const monday = weekStartOf(TODAY);
        let target = addDays(monday, 6);
        if (target === TODAY) {
          await page.click('#wk-next');
          target = addDays(monday, 7);
        }
        await page.waitForSelector(`#wk-days [data-day="${target}"]`);
        await page.waitForSelector('#wk-tray .wk-rem >> text="Read chapter 5"');
        await page.screenshot({ path: join(shots, 'week-planner.png') });
        await page.dragAndDrop('#wk-tray .wk-rem[data-raw="- [ ] Read chapter 5"]', `#wk-days [data-day="${target}"]`);
        await until(
            () => lineOf(readFileSync(REM_FILE(dir), 'utf8'), 'Read chapter 5')?.includes(`📅 ${target} ⏰ 16:00`),
            'the undated reminder got a day');
        assert.equal(bareLf(readFileSync(REM_FILE(dir), 'utf8')), false);
        await page.waitForSelector(`#wk-days [data-day="${target}"] .wk-rem >> text="Read chapter 5"`);
        await page.screenshot({ path: join(shots, 'week-planner-moved.png') });

        // Countdowns in the Notification Center: the unit test tomorrow, soon; the reminder about
        // the unit test on day 4 too.
        await page.keyboard.press('Escape');
        await page.keyboard.press('n');
        await page.waitForSelector('#cd-list .cd-row');
        const rows =
            await page.$$eval('#cd-list .cd-row', (l) => l.map((r) => ({
                                                                 t: r.querySelector('.cd-title').textContent,
                                                                 days: r.querySelector('.cd-days b').textContent,
                                                                 soon: r.classList.contains('soon'),
                                                               })));
        assert.deepEqual(rows[0], { t: 'Bio unit test', days: '1', soon: true });
        assert.ok(
            rows.some((r) => r.t === 'Review osmosis for the unit test' && r.days === '4' && !r.soon),
            JSON.stringify(rows));
        assert.ok(rows.length <= 3);
        await page.screenshot({ path: join(shots, 'countdowns.png') });
      } finally {
        await engine.stop();
      }
    });

test(
    'a saved page keeps its own reminders: added, dragged to a later day, never to a past one',
    { skip: pageBuilt ? false : 'the page is not built' }, async () => {
      const doc = makeDocument(40);
      doc.calendar = [
        { d: day(2), k: 'event', t: 'Chem midterm', i: 0 },
        { d: day(1), k: 'due', t: 'Essay draft', i: 1 },
      ];
      const page = await chrome.newPage({ viewport: { width: 1280, height: 800 } });
      await page.goto(`file://${staticPage(doc)}`);
      await page.evaluate(() => localStorage.clear());
      await page.reload();
      await page.waitForSelector('#status-counts');
      await page.keyboard.press('c');
      const cell = (key) => `#mc-grid .mc-day[data-day="${key}"]`;
      await page.waitForSelector(`${cell(day(2))} .mc-pill[data-kind="test"] >> text="TEST Chem midterm"`);
      await page.click(`${cell(day(1))} .mc-num`);
      await page.fill('#mc-rem-text', 'Pack lab goggles');
      await page.click('#mc-rem-add');
      const pill = `${cell(day(1))} .mc-pill[data-kind="rem"]`;
      await page.waitForSelector(`${pill} >> text="Pack lab goggles"`);
      const grid = monthGrid(parts(TODAY).y, parts(TODAY).m).days.map((d) => d.key);
      if (grid.includes(day(-1))) await page.dragAndDrop(pill, cell(day(-1)));
      assert.equal(
          await page.evaluate(() => window.MindAtlas.app.cfg.localRem[0].d), day(1), 'a past day takes nothing');
      await page.dragAndDrop(pill, cell(day(3)));
      await page.waitForFunction((k) => window.MindAtlas.app.cfg.localRem[0]?.d === k, day(3));
      assert.equal(await page.evaluate(() => window.MindAtlas.app.cfg.localRem[0].tm), '16:00');
      // Arrow keys change the month, T comes back to today.
      await page.keyboard.press('ArrowRight');
      const next = shiftMonth(parts(TODAY).y, parts(TODAY).m, 1);
      await page.waitForSelector(`#mc-title >> text="${monthTitle(next.y, next.m)}"`);
      await page.keyboard.press('t');
      await page.waitForSelector(`#mc-title >> text="${monthTitle(parts(TODAY).y, parts(TODAY).m)}"`);
      await page.waitForSelector(`${cell(TODAY)}.today`);
      // The countdown of the midterm in the Notification Center.
      await page.keyboard.press('Escape');
      await page.keyboard.press('n');
      await page.waitForSelector('#cd-list .cd-row >> text="Chem midterm"');
      assert.equal(await page.textContent('#cd-list .cd-row .cd-days b'), '2');
      await page.close();
    });
