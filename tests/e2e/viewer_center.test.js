// The Notification Center in Chromium, against a small local server that answers the engine's
// calendar, reminder, notification, capture, phone-link and timer routes with their shapes and
// sends live events on /events. Screenshots of the panel, a banner and the phone panel at a
// phone's size go to <build>/screenshots/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, template, wrapPage, makeDocument, until, buildDir } from './viewer_support.js';

const shots = join(buildDir, 'screenshots');
const isoDate = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

// The stand-in engine: records every POST, keeps reminders as lines, pushes events.
function standIn(doc) {
  const st = {
    posts: [], streams: new Set(),
    items: [], rems: [], phone: { on: true, app: 'http://192.168.1.20:8770/AbCdEfGhIjKlMnOpQrStUvWx/app', ics: 'http://192.168.1.20:8770/AbCdEfGhIjKlMnOpQrStUvWx/calendar.ics', error: '' },
    timer: {},
  };
  const today = isoDate(new Date());
  const tomorrow = isoDate(new Date(Date.now() + 86400000));
  st.calendar = [
    { d: today, tm: '23:59', k: 'due', t: 'Essay draft', i: 1 },
    { d: tomorrow, tm: '', k: 'task', t: 'Lab report', i: 2, done: false },
  ];
  st.send = (ev) => { for (const s of st.streams) s.write(`data: ${JSON.stringify(ev)}\n\n`); };
  const page = wrapPage(template(), { ...doc, live: true });
  const json = (res, v, code = 200) => { res.writeHead(code, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' }); res.end(JSON.stringify(v)); };
  st.server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (req.method === 'GET') {
      if (url.pathname === '/') { res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }); res.end(page); return; }
      if (url.pathname === '/events') {
        res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
        res.write(': connected\n\n');
        st.streams.add(res);
        req.on('close', () => st.streams.delete(res));
        return;
      }
      if (url.pathname === '/notifications') return json(res, { items: st.items, token: 4, phone: true, remFile: '00 Inbox/Reminders' });
      if (url.pathname === '/reminders') return json(res, { items: st.rems });
      if (url.pathname === '/calendar') return json(res, { items: st.calendar, today });
      if (url.pathname === '/phonelink') return json(res, st.phone);
      if (url.pathname === '/settings') return json(res, {});
      if (url.pathname === '/timerstate') return json(res, st.timer);
      res.writeHead(404); res.end(); return;
    }
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      const b = JSON.parse(body || '{}');
      st.posts.push([url.pathname, b]);
      if (url.pathname === '/settings') { res.writeHead(204); res.end(); return; }
      if (url.pathname === '/reminders') {
        if (b.op === 'add') {
          const raw = `- [ ] ${b.text}${b.date ? ` 📅 ${b.date}` : ''}${b.time ? ` ⏰ ${b.time}` : ''}`;
          st.rems.push({ raw, text: b.text, d: b.date || '', tm: b.time || '', done: false, i: null, rep: b.repeat || '' });
        } else if (b.op === 'done') {
          const r = st.rems.find((x) => x.raw === b.raw);
          if (!r) return json(res, { error: 'reminder not found' }, 400);
          r.done = true;
          r.raw = r.raw.replace('[ ]', '[x]');
        }
        setTimeout(() => st.send({ kind: 'reminders' }), 200);
        return json(res, { ok: true });
      }
      if (url.pathname === '/capture') {
        const name = b.title || 'Quick note';
        const p = `00 Inbox/${name}`;
        const i = doc.nodes.length + st.captured;
        st.captured++;
        setTimeout(() => st.send({ kind: 'create', i, node: { n: name, p, g: 0, m: Date.now() / 1000 }, add: [], rem: [] }), 300);
        return json(res, { ok: true, p });
      }
      if (url.pathname === '/timerstate') {
        st.timer = b;
        st.send({ kind: 'timer', ...b });
        return json(res, { ok: true });
      }
      if (url.pathname === '/phonelink') {
        if (b.on === false) st.phone = { on: false, app: '', ics: '', error: '' };
        return json(res, st.phone);
      }
      return json(res, { ok: true });
    });
  });
  st.captured = 0;
  return st;
}

let chrome, st, base;
const doc = makeDocument(30);
// The evening recap counts as sent today, so the notification counts below hold at any hour.
doc.settings = { ...(doc.settings || {}), recapDay: isoDate(new Date()) };
before(async () => {
  mkdirSync(shots, { recursive: true });
  chrome = await launch();
  st = standIn(doc);
  await new Promise((r) => st.server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${st.server.address().port}/`;
});
after(async () => {
  await chrome.close();
  for (const s of st.streams) s.destroy();
  st.server.close();
});

const posted = (path, pred = () => true) => st.posts.filter(([p, b]) => p === path && pred(b));

test('live: banners, badge, reminders, capture, timer and the panel, all text kept as text', async () => {
  const now = Math.floor(Date.now() / 1000);
  st.items = [
    { id: 'a1', k: 'canvas', t: 'New assignment', b: 'Essay 2', i: 3, at: now - 20, read: false },
    { id: 'a0', k: 'info', t: 'Old news', b: '', i: null, at: now - 4000, read: false },
  ];
  st.rems = [{ raw: '- [ ] Water the plants 📅 2026-01-01 ⏰ 09:00', text: 'Water the plants', d: '2026-01-01', tm: '09:00', done: false, i: null, rep: '' }];
  const page = await chrome.newPage();
  await page.goto(base);
  // A notification that came while the window opened is a banner; the old one is not.
  await page.waitForSelector('.nc-banner[data-id="a1"]');
  assert.equal(await page.locator('.nc-banner').count(), 1);
  assert.equal(await page.textContent('#nc-badge'), '2');
  await until(() => st.streams.size > 0, 'the page opened its event stream');

  // A reminder arrives: a banner with Done and Snooze, text never taken as markup.
  const evil = '<img src=x onerror="window.__pwned=1">';
  const raw = '- [ ] Water the plants 📅 2026-01-01 ⏰ 09:00';
  st.send({ kind: 'notify', item: { id: 'r1', k: 'remind', t: evil, b: 'today · Reminder for 9:00 AM', i: null, at: now, read: false, key: raw } });
  await page.waitForSelector('.nc-banner[data-id="r1"] .act-done');
  assert.equal(await page.textContent('.nc-banner[data-id="r1"] .nc-banner-title'), evil);
  assert.equal(await page.locator('.nc-banner img').count(), 0);
  assert.equal(await page.textContent('#nc-badge'), '3');
  await page.screenshot({ path: join(shots, 'center_banner.png') });
  await page.click('.nc-banner[data-id="r1"] .act-snooze');
  await until(() => posted('/reminders', (b) => b.op === 'snooze' && b.raw === raw && b.minutes === 10).length === 1, 'the snooze was posted');
  await page.waitForFunction(() => document.getElementById('nc-toast')?.textContent.includes('Snoozed for 10 minutes.'));

  // The panel: banners close; after 1.5 s still open everything is read and the badge goes.
  await page.keyboard.press('n');
  await page.waitForSelector('[data-win="center"]:not([hidden])');
  assert.equal(await page.locator('.nc-banner').count(), 0);
  await until(() => posted('/notifications', (b) => b.op === 'read_all').length === 1, 'everything marked read');
  await page.waitForFunction(() => document.getElementById('nc-badge').hidden);
  assert.match(await page.textContent('.nc-due'), /Essay draft/);
  assert.match(await page.textContent('.nc-due'), /Lab report/);

  // A new reminder from the form reaches the engine and comes back in the list.
  await page.click('#nc-new');
  await page.fill('#nc-rem-text', 'Call the lab partner');
  await page.click('.nc-picks button:has-text("Tomorrow 7 AM")');
  await page.click('#nc-rem-form button[type="submit"]');
  await until(() => posted('/reminders', (b) => b.op === 'add').length === 1, 'the reminder was posted');
  const add = posted('/reminders', (b) => b.op === 'add')[0][1];
  assert.deepEqual([add.text, add.date, add.time, add.repeat], ['Call the lab partner', isoDate(new Date(Date.now() + 86400000)), '07:00', '']);
  await page.waitForFunction(() => [...document.querySelectorAll('.nc-rem-text')].some((e) => e.textContent === 'Call the lab partner'));
  await page.waitForFunction(() => document.getElementById('nc-toast').textContent === 'Reminder set for tomorrow at 7:00 AM.');
  await page.screenshot({ path: join(shots, 'center_panel.png') });

  // Done from the list, then undo with the ticked line.
  const row = page.locator('.nc-rem', { hasText: 'Call the lab partner' });
  await row.locator('.nc-check').click();
  await until(() => posted('/reminders', (b) => b.op === 'done').length === 1, 'done was posted');
  await page.click('#nc-toast .nc-toast-act');
  await until(() => posted('/reminders', (b) => b.op === 'undo' && b.raw.startsWith('- [x] Call the lab partner')).length === 1, 'undo of the ticked line');

  // The study timer: the mini window says hello, the page publishes; a toggle starts it.
  st.send({ kind: 'timercmd', cmd: 'hello' });
  await until(() => posted('/timerstate').length >= 1, 'the timer state was published');
  st.send({ kind: 'timercmd', cmd: 'toggle' });
  await until(() => posted('/timerstate', (b) => b.running === true && b.mode === 'focus').length >= 1, 'the running timer was published');
  await page.waitForSelector('#nc-pill:not([hidden])');
  st.send({ kind: 'timercmd', cmd: 'reset' });
  await until(() => st.timer.running === false && st.timer.left === 1500, 'the reset was published');

  // Quick capture: the engine writes, the watcher's create event follows, the page goes there.
  await page.keyboard.press('Escape');
  await page.click('#view', { position: { x: 5, y: 700 } });
  await page.keyboard.press('q');
  await page.fill('#cap-title', 'Idea for the essay');
  await page.fill('#cap-text', 'Compare the two sources.');
  await page.keyboard.press('Control+Enter');
  await until(() => posted('/capture').length === 1, 'the capture was posted');
  assert.deepEqual(posted('/capture')[0][1], { title: 'Idea for the essay', text: 'Compare the two sources.', note: null });
  await page.waitForFunction(() => document.getElementById('nc-toast').textContent === 'Created “Idea for the essay” in your Inbox.');
  assert.equal(await page.evaluate(() => window.MindAtlas.app.graph.nodes[window.MindAtlas.app.selected].p), '00 Inbox/Idea for the essay');

  // Do Not Disturb: a notification still arrives in the list, but no banner or badge.
  await page.evaluate(() => { window.MindAtlas.app.cfg.nc.dnd = true; window.MindAtlas.wm.close('center'); });
  st.send({ kind: 'notify', item: { id: 'q1', k: 'info', t: 'Quiet one', b: '', i: null, at: now, read: false } });
  await page.waitForFunction(() => window.MindAtlas.app && document.getElementById('nc-badge').hidden);
  await page.keyboard.press('n');
  await page.waitForSelector('.nc-item[data-id="q1"]');
  assert.equal(await page.locator('.nc-banner[data-id="q1"]').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('phone panel at a phone size: the QR code of the app address, copy and calendar address', async () => {
  const page = await chrome.newPage();
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(base);
  await page.waitForFunction(() => window.MindAtlas);
  await page.evaluate(() => window.MindAtlas.tools.open('phone'));
  await page.waitForSelector('#phone-qr svg path');
  assert.equal(await page.textContent('#phone-app'), st.phone.app);
  assert.equal(await page.textContent('#phone-ics'), st.phone.ics);
  assert.equal(await page.locator('#phone-send').count(), 1, 'with an ntfy topic the link can be sent');
  await page.screenshot({ path: join(shots, 'center_phone.png') });
  await page.click('#phone-off');
  await page.waitForSelector('#phone-on');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a saved page keeps its reminders in the settings and fires a due one itself', async () => {
  const dir = (await import('node:fs')).mkdtempSync(join((await import('node:os')).tmpdir(), 'lf-center-'));
  const file = join(dir, 'Mind Atlas.html');
  (await import('node:fs')).writeFileSync(file, wrapPage(template(), doc));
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
