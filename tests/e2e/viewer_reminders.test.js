// A student's reminder from start to end in Chromium against the live engine: added in the
// Notification Center, written to Reminders.md (its CR LF line ends kept), fired by the
// engine's tick as a banner and a desktop notification (a stand-in notify-send on a private
// search path records its arguments), snoozed from the banner and finished from the list; a
// quick note captured into the inbox; the study timer started and the mini window following it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { launch, until, startEngine, engineBuilt, enginePath, tempDir, writeVault, buildDir } from './viewer_support.js';

// A screenshot of what stands, not of a banner still sliding in.
const settled = (page) => page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished)));
const skip = engineBuilt() ? false : `the engine is not built (${enginePath})`;
const pad = (n) => String(n).padStart(2, '0');
const isoDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const clock12 = (hhmm) => {
  const [h, m] = hhmm.split(':').map(Number);
  return `${h % 12 || 12}:${pad(m)} ${h < 12 ? 'AM' : 'PM'}`;
};

let chrome, engine, vault, record;
before(async () => {
  chrome = await launch();
  if (skip) return;
  vault = writeVault({
    'Biology/Cells.md': '# Cells\n',
    '00 Inbox/Reminders.md': '# Reminders\r\n\r\n- [ ] Water the plants\r\n',
  });
  // The desktop's notification tool, as the engine finds it on its search path.
  const bin = tempDir('lf-bin-');
  record = join(bin, 'notify-send.txt');
  writeFileSync(join(bin, 'notify-send'), `#!/bin/sh\nprintf '%s\\n' "$@" > "${record}.tmp"\nmv "${record}.tmp" "${record}"\n`);
  chmodSync(join(bin, 'notify-send'), 0o755);
  engine = await startEngine(vault, [], { env: { PATH: `${bin}:${process.env.PATH}` } });
});
after(async () => {
  await chrome.close();
  if (engine) await engine.stop();
  if (vault) rmSync(vault, { recursive: true, force: true });
  if (record) rmSync(dirname(record), { recursive: true, force: true });
});

const remindersFile = () => readFileSync(join(vault, '00 Inbox', 'Reminders.md'), 'utf8');
const lineOf = (text, what) => text.split('\r\n').find((l) => l.includes(what));
const crlfOnly = (text) => !/[^\r]\n/.test(text);

test('a reminder from the page: on disk, fired as a banner and on the desktop, snoozed, done; a quick note; the timer and its mini window', { skip }, async () => {
  const page = await chrome.newPage();
  await page.goto(engine.url);
  await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
  await page.click('#view', { position: { x: 5, y: 700 } });
  await page.keyboard.press('n');
  await page.waitForSelector('[data-win="center"]:not([hidden])');

  // Due this very minute, so the engine's next tick (every 15 s) fires it.
  const now = new Date();
  const date = isoDate(now);
  const time = `${pad(now.getHours())}:${pad(now.getMinutes())}`;
  await page.click('#nc-new');
  await page.fill('#nc-rem-text', 'Hand in the lab');
  await page.fill('#nc-rem-date', date);
  await page.fill('#nc-rem-time', time);
  await page.click('#nc-rem-form button[type="submit"]');
  await page.waitForFunction(() => document.getElementById('nc-toast')?.textContent.startsWith('Reminder set for today at '));
  const added = `- [ ] Hand in the lab 📅 ${date} ⏰ ${time}`;
  await until(() => remindersFile() === `# Reminders\r\n\r\n- [ ] Water the plants\r\n${added}\r\n`, 'the reminder in Reminders.md');
  await page.waitForFunction(() => [...document.querySelectorAll('.nc-rem-text')].some((e) => e.textContent === 'Hand in the lab'));

  // Banners don't show over the open panel: close it and let the reminder fire.
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-win="center"]', { state: 'hidden' });
  const banner = page.locator('.nc-banner.kind-remind', { hasText: 'Hand in the lab' });
  await banner.waitFor({ timeout: 120000 });
  assert.equal(await banner.locator('.nc-banner-body').textContent(), `Reminder for ${clock12(time)}`);
  mkdirSync(join(buildDir, 'screens'), { recursive: true });
  await settled(page);
  await page.screenshot({ path: join(buildDir, 'screens', 'reminder_banner.png') });
  await until(() => existsSync(record), 'the desktop notification', 60000);
  assert.equal(readFileSync(record, 'utf8'), `--app-name=Mind Atlas\n--\nHand in the lab\nReminder for ${clock12(time)}\n`);

  // Snoozed from the banner: ten minutes on, in the note, line ends kept.
  await banner.locator('.act-snooze').click();
  await page.waitForFunction(() => document.getElementById('nc-toast')?.textContent.includes('Snoozed for 10 minutes.'));
  await until(() => {
    const line = lineOf(remindersFile(), 'Hand in the lab');
    return line && line !== added && /^- \[ \] Hand in the lab 📅 \d{4}-\d{2}-\d{2} ⏰ \d{2}:\d{2}$/.test(line);
  }, 'the snoozed reminder in Reminders.md');
  const snoozed = lineOf(remindersFile(), 'Hand in the lab');
  const [, sd, st] = /📅 (\S+) ⏰ (\S+)/.exec(snoozed);
  const moved = (new Date(`${sd}T${st}:00`) - new Date(`${date}T${time}:00`)) / 60000;
  assert.ok(moved >= 10 && moved <= 12, `snoozed by ${moved} minutes`);
  assert.ok(crlfOnly(remindersFile()));

  // Finished from the list.
  await page.keyboard.press('n');
  const row = page.locator('.nc-rem', { hasText: 'Hand in the lab' });
  await row.locator('.nc-check').click();
  await page.waitForFunction(() => document.getElementById('nc-toast')?.textContent.includes('Marked done.'));
  await until(() => lineOf(remindersFile(), 'Hand in the lab') === snoozed.replace('- [ ]', '- [x]'), 'the reminder ticked off in Reminders.md');
  assert.ok(crlfOnly(remindersFile()));
  assert.equal(lineOf(remindersFile(), 'Water the plants'), '- [ ] Water the plants');

  // A quick note into the inbox, then the page goes to it.
  await page.keyboard.press('Escape');
  await page.click('#view', { position: { x: 5, y: 700 } });
  await page.keyboard.press('q');
  await page.fill('#cap-title', 'Idea for the essay');
  await page.fill('#cap-text', 'Compare the two sources.');
  await page.keyboard.press('Control+Enter');
  const note = join(vault, '00 Inbox', 'Idea for the essay.md');
  await until(() => existsSync(note), 'the captured note on disk');
  assert.equal(readFileSync(note, 'utf8'), `---\ncreated: ${isoDate(new Date())}\n---\n# Idea for the essay\n\nCompare the two sources.\n`);
  await page.waitForFunction(() => document.getElementById('nc-toast').textContent === 'Created “Idea for the essay” in your Inbox.');
  assert.equal(await page.evaluate(() => window.MindAtlas.app.graph.nodes[window.MindAtlas.app.selected].p), '00 Inbox/Idea for the essay');

  // The mini window follows the timer started in the page, and its buttons drive it.
  const mini = await chrome.newPage();
  await mini.setViewportSize({ width: 260, height: 118 });
  await mini.goto(`${engine.url}mini`);
  await mini.waitForFunction(() => document.getElementById('time').textContent === '25:00');
  await page.evaluate(() => window.MindAtlas.tools.open('study-timer'));
  await page.click('#nc-timer-go');
  await mini.waitForFunction(() => document.getElementById('toggle').textContent === 'Pause');
  await mini.waitForFunction(() => /^24:[0-5]\d$/.test(document.getElementById('time').textContent));
  // Paused within its first second the session is still whole ("Start"): wait for a second used.
  await page.waitForFunction(() => /^24:[0-5]\d$/.test(document.getElementById('nc-clock').textContent));
  await mini.click('#toggle');
  await page.waitForFunction(() => document.getElementById('nc-timer-go').textContent === 'Resume');
  await mini.waitForFunction(() => document.getElementById('toggle').textContent === 'Resume');
  await mini.click('#reset');
  await page.waitForFunction(() => document.getElementById('nc-clock').textContent === '25:00');
  await mini.waitForFunction(() => document.getElementById('toggle').textContent === 'Start' && document.getElementById('time').textContent === '25:00');
  assert.deepEqual(mini.errors, []);
  assert.deepEqual(page.errors, []);
  await mini.close();
  await page.close();
});
