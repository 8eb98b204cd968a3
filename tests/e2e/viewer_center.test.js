// The Notification Center in Chromium against the live engine on a small vault written here:
// notifications the engine kept from before (its state file, written before it starts) and a
// new Canvas announcement the watcher sees, banners and the badge, what is due from the
// vault's own dates, Do Not Disturb, and the phone panel with the engine's real phone link and
// a stand-in push service. A saved page fires its own reminders. Screenshots of the panel, a
// banner, the phone panel and the phone's page at a phone's size go to <build>/screens/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, template, wrapPage, makeDocument, until, buildDir, startEngine, engineBuilt, enginePath, tempDir, writeVault, writeNote, frames } from './viewer_support.js';

// A screenshot of what stands, not of a banner still sliding in.
const settled = (page) => page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished)));
const skip = engineBuilt() ? false : `the engine is not built (${enginePath})`;
const shots = join(buildDir, 'screens');
const isoDate = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
const today = isoDate(new Date());
const tomorrow = isoDate(new Date(Date.now() + 86400000));
const EVIL = '<img src=x onerror=window.__pwned=1>';

// The stand-in push service (ntfy's JSON publishing): records what it is sent.
function pushService() {
  const got = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      got.push(JSON.parse(body));
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{}');
    });
  });
  return { got, server };
}

let chrome, engine, vault, push, stateFile;
before(async () => {
  mkdirSync(shots, { recursive: true });
  chrome = await launch();
  if (skip) return;
  push = pushService();
  await new Promise((r) => push.server.listen(0, '127.0.0.1', r));
  vault = writeVault({
    'Biology/Essay draft.md': `---\ndue: ${today} 23:59\n---\n# Essay draft\n`,
    'Biology/Cells.md': '# Cells\n\n[[Essay draft]]\n',
    'Chemistry/Lab.md': `# Lab\n\n- [ ] Lab report 📅 ${tomorrow}\n`,
    '00 Inbox/Reminders.md': '# Reminders\n\n- [ ] Water the plants 📅 2026-01-01 ⏰ 09:00\n',
  });
  // What the engine kept from an earlier run: one notification that came while the window
  // opened and an old one; today's morning summary already given.
  const home = tempDir('lf-home-');
  const data = join(home, 'lumenfold', 'engine-data');
  mkdirSync(data, { recursive: true });
  const now = Math.floor(Date.now() / 1000);
  stateFile = join(data, 'mind_atlas_notifications.json');
  writeFileSync(stateFile, JSON.stringify({
    items: [
      { id: 'a0', k: 'info', t: 'Old news', b: '', i: null, at: now - 4000, read: false },
      { id: 'a1', k: 'canvas', t: 'New assignment', b: 'Essay 2', i: null, at: now - 20, read: false },
    ],
    fired: {}, digest: today, token: '',
  }));
  // The evening recap counts as given today, so the notification counts below hold at any hour.
  writeFileSync(join(data, 'mind_atlas_settings.json'), JSON.stringify({ recapDay: today }));
  writeFileSync(join(data, 'canvas_config.json'), JSON.stringify({ ntfy_topic: 'lf-test-topic', ntfy_url: `http://127.0.0.1:${push.server.address().port}/` }));
  engine = await startEngine(vault, [], { home });
});
after(async () => {
  await chrome.close();
  if (engine) await engine.stop();
  if (push) push.server.close();
  if (vault) rmSync(vault, { recursive: true, force: true });
});

const stored = () => JSON.parse(readFileSync(stateFile, 'utf8'));

async function openLive(viewport) {
  const page = await chrome.newPage();
  if (viewport) await page.setViewportSize(viewport);
  await page.goto(engine.url);
  await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');
  return page;
}

test('live: the engine\'s notifications as banners and a badge, read in the panel, due items from the vault', { skip }, async () => {
  const page = await openLive();
  // A notification that came while the window opened is a banner; the old one is not.
  await page.waitForSelector('.nc-banner[data-id="a1"]');
  assert.equal(await page.locator('.nc-banner').count(), 1);
  // Without a note it has no buttons, and nothing in their place.
  assert.equal(await page.textContent('.nc-banner[data-id="a1"]'), 'Canvasnow×New assignmentEssay 2');
  assert.equal(await page.textContent('#nc-badge'), '2');

  // The sync adds an announcement (its name is markup): the watcher sees it, the notifier
  // waits for the sync to settle and raises it; the page shows the name as text.
  mkdirSync(join(vault, 'Biology', 'Announcements'), { recursive: true });
  writeNote(join(vault, 'Biology', 'Announcements', `${EVIL}.md`), '# Quiz moved\n');
  const news = page.locator('.nc-banner', { hasText: 'New announcement' });
  await news.waitFor();
  assert.equal(await news.locator('.nc-banner-body').textContent(), EVIL);
  assert.equal(await page.locator('.nc-banner img').count(), 0);
  assert.equal(await page.textContent('#nc-badge'), '3');
  await settled(page);
  await page.screenshot({ path: join(shots, 'center_banner.png') });
  // The same went to the phone through the push service.
  const pushed = await until(() => push.got.find((g) => g.title === 'New announcement'), 'the announcement pushed to the phone');
  assert.equal(pushed.message, EVIL);

  // The panel: banners close; after 1.5 s still open everything is read, in the engine too.
  await page.click('#view', { position: { x: 5, y: 700 } });
  await page.keyboard.press('n');
  await page.waitForSelector('[data-win="center"]:not([hidden])');
  assert.equal(await page.textContent('#nc-clock'), '25:00', 'the study timer is drawn with the panel');
  assert.equal(await page.locator('.nc-banner').count(), 0);
  await page.waitForFunction(() => document.getElementById('nc-badge').hidden);
  await until(() => stored().items.length === 3 && stored().items.every((i) => i.read === true), 'the engine kept everything as read');
  assert.match(await page.textContent('.nc-due'), /Essay draft/);
  assert.match(await page.textContent('.nc-due'), /Lab report/);
  assert.match(await page.textContent('#nc-rem-list'), /Water the plants/);
  assert.equal(await page.locator('.nc-item', { hasText: 'New announcement' }).count(), 1);
  await settled(page);
  await page.screenshot({ path: join(shots, 'center_panel.png') });

  // The cross on one entry dismisses it in the engine.
  await page.locator('.nc-item[data-id="a0"] .nc-x').click();
  await until(() => !stored().items.some((i) => i.id === 'a0'), 'the old notification dismissed');

  // Do Not Disturb: a new notification still arrives in the list, but no banner or badge.
  await page.evaluate(() => { window.MindAtlas.app.cfg.nc.dnd = true; window.MindAtlas.wm.close('center'); });
  mkdirSync(join(vault, 'Chemistry', 'Assignments'), { recursive: true });
  writeNote(join(vault, 'Chemistry', 'Assignments', 'Titration.md'), '# Titration\n');
  await until(() => stored().items.some((i) => i.t === 'New assignment' && i.b === 'Titration'), 'the engine raised the new assignment');
  await page.keyboard.press('n');
  await page.waitForSelector('.nc-item .nc-item-body:text-is("Titration")');
  assert.equal(await page.locator('.nc-banner').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // A window opened with Do Not Disturb on shows no banner for what came just before.
  await page.keyboard.press('Escape');
  writeNote(join(vault, 'Chemistry', 'Assignments', 'Lab safety.md'), '# Lab safety\n');
  await until(() => stored().items.some((i) => i.b === 'Lab safety' && !i.read), 'the engine raised another assignment');
  await page.evaluate(() => fetch('/settings', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ _patch: true, obj: { nc: { upd: { dnd: true } } } }) }));
  const quiet = await chrome.newPage();
  const loaded = Promise.all(['/notifications', '/calendar'].map((p) => quiet.waitForResponse((r) => new URL(r.url()).pathname === p)));
  await quiet.goto(engine.url);
  await loaded;
  await frames(quiet, 3);
  assert.equal(await quiet.evaluate(() => window.MindAtlas.app.cfg.nc.dnd), true);
  assert.equal(await quiet.locator('.nc-banner').count(), 0);
  assert.equal(await quiet.evaluate(() => document.getElementById('nc-badge').hidden), true);
  assert.deepEqual(quiet.errors, []);
  await quiet.close();
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('phone panel at a phone size: the engine\'s link as a QR code; the link sent is a one-time pairing address', { skip }, async () => {
  const page = await openLive({ width: 390, height: 844 });
  await page.evaluate(() => window.MindAtlas.tools.open('phone'));
  await page.click('#phone-on');
  await page.waitForSelector('#phone-qr svg path');
  const app = await page.textContent('#phone-app');
  const m = /^http:\/\/([^/]+)\/([A-Za-z0-9_-]{24})\/app$/.exec(app);
  assert.ok(m, app);
  const secret = m[2];
  assert.equal(await page.textContent('#phone-ics'), `http://${m[1]}/${secret}/calendar.ics`);
  await settled(page);
  await page.screenshot({ path: join(shots, 'center_phone.png') });

  await page.click('#phone-send');
  await page.waitForFunction(() => document.getElementById('nc-toast')?.textContent.includes('Sent. Tap the notification on your phone.'));
  const sent = await until(() => push.got.find((g) => g.click), 'the push service got the link');
  assert.equal(sent.topic, 'lf-test-topic');
  assert.match(sent.click, new RegExp(`^http://${m[1].replace(/\./g, '\\.')}/pair/[A-Za-z0-9_-]+$`));
  assert.ok(!JSON.stringify(push.got).includes(secret), 'the lasting secret never goes through the push service');

  // The phone's own page, as the phone opens the link.
  const phone = await chrome.newPage();
  await phone.setViewportSize({ width: 390, height: 844 });
  await phone.goto(app);
  await phone.waitForFunction(() => window.MindAtlas?.app);
  assert.equal(await phone.evaluate(() => window.MindAtlas.app.mode.phone), true);
  await phone.waitForFunction(() => document.body.classList.contains('mode-live'));
  await settled(phone);
  await phone.screenshot({ path: join(shots, 'phone_page.png') });
  assert.deepEqual(phone.errors, []);
  await phone.close();

  await page.click('#phone-off');
  await page.waitForSelector('#phone-on');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a saved page keeps its reminders in the settings and fires a due one itself', async () => {
  const doc = makeDocument(30);
  doc.settings = { ...(doc.settings || {}), recapDay: today };
  const dir = tempDir('lf-center-');
  const file = join(dir, 'Mind Atlas.html');
  writeFileSync(file, wrapPage(template(), doc));
  const page = await chrome.newPage();
  await page.goto(`file://${file}`);
  await page.waitForFunction(() => window.MindAtlas);
  const d = new Date(Date.now() - 60000);
  const due = { raw: 'r1', text: 'Stretch', d: isoDate(d), tm: `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`, done: false, p: doc.nodes[4].p, rep: '' };
  const late = { ...due, raw: 'r2', text: 'Too late', d: isoDate(new Date(Date.now() - 13 * 3600000)), tm: '00:00' };
  await page.evaluate(([a, b]) => { window.MindAtlas.app.cfg.localRem = [a, b]; }, [due, late]);
  await page.waitForSelector('.nc-banner.kind-remind');
  assert.equal(await page.textContent('.nc-banner.kind-remind .nc-banner-title'), 'Stretch');
  assert.equal(await page.textContent('.nc-banner.kind-remind .nc-banner-body'), `Linked to ${doc.nodes[4].n}`);
  await page.click('.nc-banner.kind-remind .act-done');
  await page.waitForFunction(() => window.MindAtlas.app.cfg.localRem.find((r) => r.raw === 'r1').done === true);
  assert.equal(await page.locator('.nc-banner', { hasText: 'Too late' }).count(), 0, 'more than 12 hours late never fires');
  assert.deepEqual(page.errors, []);
  await page.close();
});
