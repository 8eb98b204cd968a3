// The launcher page in headless Chromium, its calls carried to the real command handler by the
// test bridge (commands that would reach Canvas, the update service, the system scheduler or
// start the viewer are answered by the bridge).
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { Bridge, servePage, attachHost, makeHome, registerVaults } from '../support/bridge/bridge_server.js';

const source = process.env.LF_SOURCE_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
const buildDir = process.env.LF_BUILD_DIR || path.join(source, 'build-window');
const require = createRequire(path.join(source, 'package.json'));
const { chromium } = require('playwright-core');
const shots = path.join(buildDir, 'test-artifacts', 'launcher_page');

let browser;
let profile;
let server;

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lf-chromium-'));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 460, height: 640 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  server = await servePage();
});

after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(profile, { recursive: true, force: true });
});

// Each test: a private home, a bridge over it, a fresh page.
let root;
let home;
let bridge;
let page;
let pageErrors;

beforeEach(() => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'lf-launcher-page-'));
  home = makeHome(root);
  bridge = new Bridge({ buildDir, home });
  pageErrors = [];
});

afterEach(async () => {
  await page?.close();
  page = undefined;
  fs.rmSync(root, { recursive: true, force: true });
  assert.deepEqual(pageErrors, [], 'the page had script errors');
});

function makeVault(name) {
  const dir = path.join(root, 'vaults', name);
  fs.mkdirSync(path.join(dir, '.obsidian'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'Welcome.md'), '# Welcome\n');
  return dir;
}

async function open() {
  page = await browser.newPage();
  page.setDefaultTimeout(90000);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await attachHost(page, bridge);
  await page.goto(server.url);
  return page;
}

const visibleScreen = () => page.evaluate(() => [...document.querySelectorAll('.screen')].filter((s) => !s.hidden).map((s) => s.id));
const text = (id) => page.evaluate((i) => document.getElementById(i).textContent, id);
const shown = (id) => page.evaluate((i) => !document.getElementById(i).hidden, id);
const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
const names = () => bridge.calls.map((c) => c.name);

async function until(check, ms = 60000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out waiting');
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function waitForScreen(id) {
  await page.waitForFunction((i) => !document.getElementById(i).hidden, id);
}

async function vaultItems() {
  return page.evaluate(() => [...document.querySelectorAll('#vault-list [role=radio]')].map((b) => ({
    name: b.querySelector('.vault-name').textContent,
    path: b.querySelector('.vault-path').textContent,
    checked: b.getAttribute('aria-checked'),
  })));
}

// Installs into the one registered vault through the page and waits for the done screen.
async function installIntoOnlyVault() {
  await open();
  await waitForScreen('screen-vault');
  await page.click('#install');
  await waitForScreen('screen-done');
}

test('first start with no vaults shows the empty text and a disabled Install button', async () => {
  await open();
  await waitForScreen('screen-vault');
  assert.deepEqual(await visibleScreen(), ['screen-vault']);
  assert.equal(await text('vault-empty'), 'No Obsidian vaults were found on this computer. Browse for your vault folder, or make a sample vault to try things out.');
  assert.equal(await shown('vault-list'), false);
  assert.equal(await shown('vault-error'), false);
  assert.equal(await text('install'), 'Install');
  assert.equal(await page.isDisabled('#install'), true);
  assert.notEqual((await text('step')).trim(), '', 'the step caption shows the set-up step');
  assert.deepEqual(names(), ['get_state', 'list_vaults']);
  await page.screenshot({ path: path.join(shots, 'first-start.png') });
});

test('a single vault is preselected and named on the Install button', async () => {
  const dir = makeVault('Biology');
  registerVaults(home, [{ path: dir }]);
  await open();
  await waitForScreen('screen-vault');
  assert.deepEqual(await vaultItems(), [{ name: 'Biology', path: dir, checked: 'true' }]);
  assert.equal(await text('install'), 'Install into Biology');
  assert.equal(await page.isDisabled('#install'), false);
  assert.equal(await focused(), 'install');
  assert.equal(await shown('vault-empty'), false);
});

test('the open vault is chosen; names are shown as text, never as markup', async () => {
  const first = makeVault('<img src=x onerror=window.hacked=1>History');
  const second = makeVault('Chem & Physics');
  registerVaults(home, [{ path: first }, { path: second, open: true }]);
  await open();
  await waitForScreen('screen-vault');
  const items = await vaultItems();
  assert.deepEqual(items.map((i) => [i.name, i.checked]), [['Chem & Physics', 'true'], ['<img src=x onerror=window.hacked=1>History', 'false']]);
  assert.equal(await page.locator('#vault-list img').count(), 0, 'a vault name became markup');
  // Clicking another vault moves the choice.
  await page.click('#vault-list [role=radio] >> nth=1');
  assert.equal(await text('install'), 'Install into <img src=x onerror=window.hacked=1>History');
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.deepEqual((await vaultItems()).map((i) => i.checked), ['false', 'true']);
  await page.screenshot({ path: path.join(shots, 'two-vaults.png') });
  // Arrow keys move the choice inside the group, wrapping round.
  await page.keyboard.press('ArrowDown');
  assert.deepEqual((await vaultItems()).map((i) => i.checked), ['true', 'false']);
  assert.equal(await text('install'), 'Install into Chem & Physics');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-checked')), 'true', 'focus follows the choice');
});

test('browsing: a listed folder selects its entry, a new one goes on top, cancelling changes nothing', async () => {
  const a = makeVault('Alpha');
  const b = makeVault('Beta');
  const c = makeVault('Gamma');
  registerVaults(home, [{ path: a }, { path: b }]);
  await open();
  await waitForScreen('screen-vault');
  assert.equal(await page.isDisabled('#install'), true, 'two closed vaults: nothing preselected');

  // Cancel: no text from the picker, no call, no error.
  bridge.folderAnswers.push(null);
  await page.click('#browse');
  await until(() => bridge.dialogs.length === 1);
  // The picker's answer reaches the page ahead of this evaluation (one channel, in order); a
  // turn of its event loop lets the page finish with it.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.deepEqual(bridge.dialogs[0], { type: 'open', directory: true, multiple: false, title: 'Choose your Obsidian vault folder' });
  assert.equal(names().includes('inspect_folder'), false);
  assert.equal(await shown('vault-error'), false);
  assert.equal(await page.isDisabled('#install'), true);

  // A folder already listed selects that entry, without a second copy.
  bridge.folderAnswers.push(b);
  await page.click('#browse');
  await page.waitForFunction(() => document.getElementById('install').textContent === 'Install into Beta');
  assert.deepEqual((await vaultItems()).map((i) => [i.name, i.checked]), [['Alpha', 'false'], ['Beta', 'true']]);
  assert.equal(names().filter((n) => n === 'inspect_folder').length, 1, 'the cancelled pick inspected nothing');

  // A new folder is inserted at the top and selected.
  bridge.folderAnswers.push(c);
  await page.click('#browse');
  await page.waitForFunction(() => document.getElementById('install').textContent === 'Install into Gamma');
  assert.deepEqual((await vaultItems()).map((i) => [i.name, i.checked]), [['Gamma', 'true'], ['Alpha', 'false'], ['Beta', 'false']]);

  // A folder that cannot be inspected shows the handler's message in the vault error line.
  const gone = path.join(root, 'nowhere');
  bridge.folderAnswers.push(gone);
  await page.click('#browse');
  await page.waitForFunction(() => !document.getElementById('vault-error').hidden);
  const error = await text('vault-error');
  assert.ok(error.includes(gone), `error names the folder: ${error}`);
  assert.equal(await page.getAttribute('#vault-error', 'role'), 'alert');
});

test('install moves the bar to 100 and shows the done screen; the next start goes straight there', async () => {
  const dir = makeVault('Biology');
  registerVaults(home, [{ path: dir }]);
  await open();
  await waitForScreen('screen-vault');
  // Record every value the bar takes.
  await page.evaluate(() => {
    window.barValues = [];
    new MutationObserver(() => window.barValues.push(document.getElementById('bar').getAttribute('aria-valuenow')))
      .observe(document.getElementById('bar'), { attributes: true, attributeFilter: ['aria-valuenow'] });
  });
  await page.click('#install');
  await waitForScreen('screen-done');
  const values = (await page.evaluate(() => window.barValues)).map(Number);
  assert.equal(values[values.length - 1], 100);
  assert.ok(values.length >= 6, `every step moved the bar: ${values}`);
  for (let i = 1; i < values.length; i++) assert.ok(values[i] >= values[i - 1], `the bar never moves back: ${values}`);
  assert.equal(await page.evaluate(() => document.getElementById('bar-fill').style.width), '100%');
  assert.equal(await text('install-label'), 'Done');

  const version = JSON.parse(fs.readFileSync(path.join(dir, '.obsidian', 'plugins', 'lumenfold', 'manifest.json'), 'utf8')).version;
  assert.equal(await text('done-title'), 'Installed in Biology');
  assert.equal(await text('done-detail'), `Lumenfold ${version}`);
  assert.equal(await text('done-note'), 'Open Mind Atlas to see your notes as a 3D brain. For the study tools inside Obsidian, turn on community plugins in Obsidian\'s settings once.');
  assert.equal(await shown('done-status'), false);
  assert.equal(await focused(), 'brain');
  assert.equal(await text('step'), '');
  assert.deepEqual(bridge.calls.find((c) => c.name === 'install_plugin').args, { vaultPath: dir });
  await page.screenshot({ path: path.join(shots, 'done.png') });

  // Start again: the remembered vault holds the plugin, so the done screen comes first.
  await page.close();
  bridge.calls.length = 0;
  await open();
  await waitForScreen('screen-done');
  assert.deepEqual(names(), ['get_state', 'inspect_folder']);
  assert.equal(await text('done-title'), 'Installed in Biology');
});

test('a vault Obsidian does not know gets the open-folder advice', async () => {
  const dir = makeVault('Loose');
  await open();
  await waitForScreen('screen-vault');
  bridge.folderAnswers.push(dir);
  await page.click('#browse');
  await page.waitForFunction(() => document.getElementById('install').textContent === 'Install into Loose');
  await page.click('#install');
  await waitForScreen('screen-done');
  assert.equal(await text('done-note'), 'Obsidian hasn\'t opened this folder yet. Launch Obsidian, choose Open folder as vault and pick this folder, then turn on community plugins.');
});

test('a sample vault is made, put on top and chosen', async () => {
  const other = makeVault('Existing');
  registerVaults(home, [{ path: other }]);
  await open();
  await waitForScreen('screen-vault');
  await page.click('#sample');
  await page.waitForFunction(() => (document.querySelectorAll('#vault-list [role=radio]').length === 2));
  const items = await vaultItems();
  assert.deepEqual(items.map((i) => i.checked), ['true', 'false']);
  assert.equal(items[1].path, other);
  assert.ok(fs.statSync(items[0].path).isDirectory(), 'the sample vault exists');
  assert.equal(await text('install'), `Install into ${items[0].name}`);
});

test('an odd community-plugins.json gives the install\'s warning on the done screen', async () => {
  const dir = makeVault('Odd');
  fs.writeFileSync(path.join(dir, '.obsidian', 'community-plugins.json'), '{"not": "a list"}');
  registerVaults(home, [{ path: dir }]);
  await installIntoOnlyVault();
  assert.match(await text('done-note'), /^community-plugins\.json in this vault looks unusual/);
  assert.equal(fs.readFileSync(path.join(dir, '.obsidian', 'community-plugins.json'), 'utf8'), '{"not": "a list"}');
});

test('an install that fails at the first step keeps the bar and offers the way back', async () => {
  const dir = makeVault('Vanishing');
  registerVaults(home, [{ path: dir }]);
  await open();
  await waitForScreen('screen-vault');
  fs.rmSync(dir, { recursive: true, force: true });
  await page.click('#install');
  await page.waitForFunction(() => !document.getElementById('install-back').hidden);
  assert.deepEqual(await visibleScreen(), ['screen-install']);
  assert.equal(await text('install-error'), `${dir} isn't a folder that exists on this computer.`);
  assert.equal(await text('install-label'), 'The install stopped. Nothing in your notes was changed.');
  assert.equal(await page.getAttribute('#bar', 'aria-valuenow'), '5');
  assert.equal(await page.evaluate(() => document.getElementById('bar-fill').style.width), '5%');
  await page.screenshot({ path: path.join(shots, 'install-failed.png') });

  await page.click('#install-back');
  await waitForScreen('screen-vault');
  assert.equal(names().filter((n) => n === 'list_vaults').length, 2, 'the vault list is loaded again');
});

test('a failing start-up call stays on the loading screen with its message', async () => {
  bridge.rejections.set('get_state', 'Couldn\'t create /nowhere/app.lumenfold.launcher: Permission denied');
  await open();
  await page.waitForFunction(() => document.getElementById('loading-text').textContent !== 'Starting…');
  assert.equal(await text('loading-text'), 'Couldn\'t create /nowhere/app.lumenfold.launcher: Permission denied');
  assert.deepEqual(await visibleScreen(), ['screen-loading']);
  assert.deepEqual(names(), ['get_state']);
});

test('failures show the message as sent, or a fallback when there is none', async () => {
  registerVaults(home, [{ path: makeVault('Biology') }]);
  await installIntoOnlyVault();
  const cases = [
    { rejectWith: 'Couldn\'t open Obsidian: no program handles obsidian links.', shows: 'Couldn\'t open Obsidian: no program handles obsidian links.' },
    { rejectWith: { code: 7 }, shows: 'Something went wrong. Try again.' },
    { rejectWith: null, shows: 'Something went wrong. Try again.' },
    { rejectWith: 42, shows: 'Something went wrong. Try again.' },
    { rejectWith: { message: 'Disk is full.' }, shows: 'Disk is full.' },
  ];
  for (const c of cases) {
    bridge.rejections.set('launch_obsidian', c.rejectWith);
    await page.evaluate(() => { document.getElementById('done-status').textContent = ''; });
    await page.click('#launch');
    await page.waitForFunction(() => document.getElementById('done-status').textContent !== '');
    assert.equal(await text('done-status'), c.shows, JSON.stringify(c.rejectWith));
  }
});

test('done-screen actions write their outcome and re-enable their buttons', async () => {
  registerVaults(home, [{ path: makeVault('Biology') }]);
  await installIntoOnlyVault();
  const detail = await text('done-detail');

  bridge.overrides.set('launch_obsidian', async () => ({ registered: true }));
  await page.click('#launch');
  await page.waitForFunction(() => document.getElementById('done-status').textContent === 'Opening Obsidian.');
  bridge.overrides.set('launch_obsidian', async () => ({ registered: false }));
  await page.click('#launch');
  await page.waitForFunction(() => document.getElementById('done-status').textContent === 'Opening Obsidian\'s vault list. Choose Open folder as vault.');

  // Mind Atlas: the button is disabled while the call is out and the opening text stays.
  let release;
  bridge.overrides.set('open_brain', () => new Promise((r) => { release = () => r(null); }));
  await page.click('#brain');
  await page.waitForFunction(() => document.getElementById('brain').disabled);
  assert.equal(await text('done-status'), 'Opening Mind Atlas. The first time takes a few seconds.');
  release();
  await page.waitForFunction(() => !document.getElementById('brain').disabled);
  assert.equal(await text('done-status'), 'Opening Mind Atlas. The first time takes a few seconds.');

  // Updates, each answer in turn.
  const updates = [
    { answer: { currentVersion: '1.0.0', latestVersion: '1.0.0', updated: false, appliedToVault: false }, status: 'You\'re up to date (1.0.0).', detail },
    { answer: { currentVersion: '1.0.0', latestVersion: '1.2.0', updated: true, appliedToVault: false }, status: 'Downloaded 1.2.0. Install into a vault to use it.', detail: 'Lumenfold 1.2.0' },
    { answer: { currentVersion: '1.2.0', latestVersion: '1.3.0', updated: true, appliedToVault: true }, status: 'Updated to 1.3.0. Restart Obsidian to load it.', detail: 'Lumenfold 1.3.0' },
  ];
  for (const u of updates) {
    bridge.overrides.set('check_updates', async () => u.answer);
    await page.click('#update');
    await page.waitForFunction((s) => document.getElementById('done-status').textContent === s, u.status);
    assert.equal(await text('done-detail'), u.detail);
    assert.equal(await page.isDisabled('#update'), false);
  }
  bridge.overrides.delete('check_updates');
  bridge.rejections.set('check_updates', 'Can\'t reach the Lumenfold server. Check your internet connection and try again.');
  await page.click('#update');
  await page.waitForFunction(() => document.getElementById('done-status').textContent.startsWith('Can\'t reach'));
  assert.equal(await page.isDisabled('#update'), false);

  await page.click('#another');
  await waitForScreen('screen-vault');
  assert.deepEqual((await vaultItems()).map((i) => i.checked), ['true'], 'the installed vault is chosen again');
});

test('Canvas: a non-web address is refused by the form without any call', async () => {
  registerVaults(home, [{ path: makeVault('Biology') }]);
  await installIntoOnlyVault();
  await page.click('#canvas-open');
  await waitForScreen('screen-canvas');
  assert.equal(await focused(), 'canvas-url');
  assert.equal(await page.inputValue('#canvas-folder'), 'School');
  assert.equal(await page.isChecked('#canvas-hourly'), false);
  const before = bridge.calls.length;
  await page.fill('#canvas-url', 'school canvas');
  await page.fill('#canvas-token', 'secret-token');
  await page.click('#canvas-submit');
  assert.equal(await page.evaluate(() => document.getElementById('canvas-url').validity.typeMismatch), true);
  assert.deepEqual(bridge.calls.slice(before), [], 'nothing was called');
  await page.fill('#canvas-url', '');
  await page.click('#canvas-submit');
  assert.deepEqual(bridge.calls.slice(before), [], 'an empty required address is refused too');
  await page.screenshot({ path: path.join(shots, 'canvas.png') });
});

test('Canvas: the save, sync and schedule chain and its status texts', async () => {
  registerVaults(home, [{ path: makeVault('Biology') }]);
  await installIntoOnlyVault();
  const cases = [
    { hourly: false, syncAnswer: '', status: 'Synced.', scheduled: false },
    { hourly: true, syncAnswer: '', status: 'Synced. Hourly sync is on.', scheduled: true },
    { hourly: true, syncAnswer: 'Synced 3 classes, 12 notes changed.', status: 'Synced 3 classes, 12 notes changed. Hourly sync is on.', scheduled: true },
  ];
  for (const c of cases) {
    await page.click('#canvas-open');
    await waitForScreen('screen-canvas');
    bridge.syncAnswer = c.syncAnswer;
    const before = bridge.calls.length;
    await page.fill('#canvas-url', ' https://school.instructure.com/ ');
    await page.fill('#canvas-token', 'tok-123');
    await page.fill('#canvas-folder', 'School/Fall');
    await page.setChecked('#canvas-hourly', c.hourly);
    await page.click('#canvas-submit');
    await page.waitForFunction((s) => document.getElementById('canvas-status').textContent === s, c.status);
    const made = bridge.calls.slice(before);
    assert.deepEqual(made[0], { name: 'save_canvas', args: { canvasUrl: ' https://school.instructure.com/ ', token: 'tok-123', termFolder: 'School/Fall' } }, 'fields are sent untrimmed');
    assert.deepEqual(made.slice(1).map((m) => m.name), c.scheduled ? ['sync_canvas', 'schedule_canvas'] : ['sync_canvas']);
    if (c.scheduled) assert.deepEqual(made[2].args, { on: true });
    assert.equal(await page.isDisabled('#canvas-submit'), false);
    await page.click('#canvas-back');
    await waitForScreen('screen-done');
  }
  // Opening again reads the saved settings back; the token stays on this computer.
  await page.click('#canvas-open');
  await waitForScreen('screen-canvas');
  assert.equal(await page.inputValue('#canvas-url'), 'https://school.instructure.com');
  assert.equal(await page.inputValue('#canvas-folder'), 'School/Fall');
  assert.equal(await page.inputValue('#canvas-token'), '');
  assert.equal(await page.getAttribute('#canvas-token', 'placeholder'), 'Saved. Leave empty to keep it.');
  assert.equal(await text('canvas-status'), 'Last sync: Synced 3 classes, 12 notes changed.');
});

test('Canvas: a refused save stops the chain and shows the message; done texts survive Back', async () => {
  registerVaults(home, [{ path: makeVault('Biology') }]);
  await installIntoOnlyVault();
  const title = await text('done-title');
  await page.click('#canvas-open');
  await waitForScreen('screen-canvas');
  const before = bridge.calls.length;
  await page.fill('#canvas-url', 'http://school.instructure.com');
  await page.fill('#canvas-token', 'tok');
  await page.check('#canvas-hourly');
  await page.click('#canvas-submit');
  await page.waitForFunction(() => !document.getElementById('canvas-error').hidden);
  assert.ok((await text('canvas-error')).startsWith('The Canvas address should look like '));
  assert.equal(await shown('canvas-status'), false);
  assert.deepEqual(bridge.calls.slice(before).map((c) => c.name), ['save_canvas']);
  assert.equal(await page.isDisabled('#canvas-submit'), false);

  // A failing sync also empties the status line.
  bridge.rejections.set('sync_canvas', 'Canvas didn\'t accept the access token. Make a new one in Canvas and paste it here.');
  await page.fill('#canvas-url', 'https://school.instructure.com');
  await page.click('#canvas-submit');
  await page.waitForFunction(() => document.getElementById('canvas-error').textContent.startsWith('Canvas didn'));
  assert.equal(await shown('canvas-status'), false);
  assert.equal(bridge.calls.some((c) => c.name === 'schedule_canvas'), false);

  await page.click('#canvas-back');
  await waitForScreen('screen-done');
  assert.equal(await text('done-title'), title);
});

test('the page can open no connection of its own and load no outside script', async () => {
  await open();
  await waitForScreen('screen-vault');
  const port = new URL(server.url).port;
  const fetched = await page.evaluate(async (p) => {
    try {
      await fetch(`http://127.0.0.1:${p}/index.html`);
      return 'fetched';
    } catch (e) {
      return 'blocked';
    }
  }, port);
  assert.equal(fetched, 'blocked');
  const scripted = await page.evaluate((p) => new Promise((resolve) => {
    const s = document.createElement('script');
    s.src = `http://localhost:${p}/app.js`;
    s.onload = () => resolve('loaded');
    s.onerror = () => resolve('blocked');
    document.head.append(s);
  }), port);
  assert.equal(scripted, 'blocked');
  const inline = await page.evaluate(() => {
    const s = document.createElement('script');
    s.textContent = 'window.inlineRan = true;';
    document.head.append(s);
    return window.inlineRan === true;
  });
  assert.equal(inline, false, 'inline script ran');
});

test('reduced motion turns the bar\'s easing off', async () => {
  for (const [motion, expected] of [['no-preference', '0.2s'], ['reduce', '0s']]) {
    page = await browser.newPage();
    await page.emulateMedia({ reducedMotion: motion });
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    await attachHost(page, bridge);
    await page.goto(server.url);
    await waitForScreen('screen-vault');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('bar-fill')).transitionDuration), expected, motion);
    await page.close();
  }
  page = undefined;
});

test('screen readers hear errors as alerts and progress and status politely', async () => {
  await open();
  await waitForScreen('screen-vault');
  const roles = await page.evaluate(() => Object.fromEntries(
    ['vault-error', 'install-error', 'canvas-error', 'install-label', 'done-status', 'canvas-status', 'bar', 'vault-list']
      .map((id) => {
        const el = document.getElementById(id);
        return [id, [el.getAttribute('role'), el.getAttribute('aria-live') || '']];
      })));
  assert.deepEqual(roles, {
    'vault-error': ['alert', ''],
    'install-error': ['alert', ''],
    'canvas-error': ['alert', ''],
    'install-label': ['status', 'polite'],
    'done-status': ['status', 'polite'],
    'canvas-status': ['status', 'polite'],
    bar: ['progressbar', ''],
    'vault-list': ['radiogroup', ''],
  });
  assert.equal(await page.getAttribute('#vault-list', 'aria-label'), 'Obsidian vaults on this computer');
  // The product mark reads as one word; its brackets are decoration.
  const snapshot = await page.locator('header').ariaSnapshot();
  assert.ok(snapshot.includes('Lumenfold') && !snapshot.includes('[['), snapshot);
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await page.title(), 'Lumenfold');
});
