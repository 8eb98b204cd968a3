// The real launcher under Xvfb: its window, its page, one bridge round trip and the install's
// progress events reaching the page. The launcher's bridge trace (LUMENFOLD_TRACE_BRIDGE=1)
// prints what native code sent and what the page's host script received.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { makeHome, registerVaults } from '../support/bridge/bridge_server.js';

const source = process.env.LF_SOURCE_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
const buildDir = process.env.LF_BUILD_DIR || path.join(source, 'build-window');
const launcher = path.join(buildDir, 'lumenfold');
const shots = path.join(buildDir, 'test-artifacts', 'launcher_window');

let xvfb;
let display;
const started = [];
let root;

// Starts Xvfb on a free display it picks itself.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '2000x1600x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let text = '';
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve({ child, display: `:${text.trim()}` });
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

function x(cmd, args) {
  const r = spawnSync(cmd, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 20000 });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${r.stderr}`);
  return r.stdout;
}

// A launcher with its own home; its trace lines are collected as they come.
function startLauncher(home, extraEnv = {}) {
  const child = spawn(launcher, [], {
    env: { ...home.env, DISPLAY: display, LUMENFOLD_TRACE_BRIDGE: '1', ...extraEnv },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const run = { child, lines: [], exited: null };
  let pending = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => {
    pending += d;
    let nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      run.lines.push(pending.slice(0, nl));
      pending = pending.slice(nl + 1);
    }
  });
  child.on('exit', (code) => { run.exited = code; });
  started.push(child);
  return run;
}

async function until(check, what, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const line = (run, re) => run.lines.find((l) => re.test(l));

function windowsOf(pid) {
  const r = spawnSync('xdotool', ['search', '--pid', String(pid), '--class', 'app.lumenfold.launcher'], {
    env: { ...process.env, DISPLAY: display }, encoding: 'utf8',
  });
  // Only mapped windows with the launcher's title count.
  return r.stdout.split('\n').filter(Boolean).filter((id) => {
    const info = spawnSync('xwininfo', ['-id', id], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' }).stdout;
    return /Map State: IsViewable/.test(info) && /"Lumenfold"/.test(info);
  });
}

function geometry(id) {
  const info = x('xwininfo', ['-id', id]);
  return { width: Number(/Width: (\d+)/.exec(info)[1]), height: Number(/Height: (\d+)/.exec(info)[1]) };
}

// Standard deviation of the picture's colours (0: one flat colour) and the colour at a point.
function picture(file, px, py) {
  const sd = Number(spawnSync('convert', [file, '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8' }).stdout);
  const pixel = spawnSync('convert', [file, '-format', `%[pixel:p{${px},${py}}]`, 'info:'], { encoding: 'utf8' }).stdout.trim();
  return { sd, pixel };
}

before(async () => {
  assert.ok(fs.existsSync(launcher), `${launcher} is missing; build the lumenfold target`);
  fs.mkdirSync(shots, { recursive: true });
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'lf-launcher-window-'));
  ({ child: xvfb, display } = await startXvfb());
});

after(() => {
  for (const child of started) if (child.exitCode === null) child.kill('SIGTERM');
  xvfb?.kill('SIGTERM');
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

test('the launcher opens its fixed window, runs its page and carries calls and events', async () => {
  const home = makeHome(path.join(root, 'one'));
  const vault = path.join(root, 'one', 'Biology');
  fs.mkdirSync(path.join(vault, '.obsidian'), { recursive: true });
  registerVaults(home, [{ path: vault }]);
  const run = startLauncher(home);

  // The page asked for the start-up state and the host script received the answer.
  const call = await until(() => line(run, /^bridge call \d+ get_state /), 'the get_state call');
  const id = /^bridge call (\d+)/.exec(call)[1];
  const reply = await until(() => line(run, new RegExp(`^bridge reply ${id} ok `)), 'the get_state answer');
  assert.match(reply, /"pluginVersion":"[^"]+"/);
  await until(() => line(run, new RegExp(`^page settled ${id} ok$`)), 'the page to receive the answer');
  await until(() => line(run, /^page settled \d+ ok$/) && run.lines.filter((l) => /^page settled/.test(l)).length >= 2,
    'the vault list');

  const [win] = await until(() => windowsOf(run.child.pid).length && windowsOf(run.child.pid), 'the window');
  assert.deepEqual(geometry(win), { width: 460, height: 640 });
  // A fixed window tells the window manager its only size.
  const hints = x('xprop', ['-id', win, 'WM_NORMAL_HINTS']);
  assert.match(hints, /minimum size: 460 by 640/);
  assert.match(hints, /maximum size: 460 by 640/);
  assert.match(x('xprop', ['-id', win, '_NET_WM_ICON']), /_NET_WM_ICON\(CARDINAL\) = /, 'the window has its icon');
  assert.match(x('xprop', ['-id', win, 'WM_CLASS']), /"app.lumenfold.launcher"/);

  // The page is drawn: not one flat colour, and the page background is the dark design colour.
  await new Promise((r) => setTimeout(r, 500));
  const first = path.join(shots, 'vault-chooser.png');
  x('import', ['-window', win, first]);
  const shot = picture(first, 5, 320);
  assert.ok(shot.sd > 0.02, `the window looks blank (deviation ${shot.sd})`);
  assert.match(shot.pixel, /^s?rgba?\(7,7,11/, `background ${shot.pixel}`);

  // The Install button has the focus on the vault chooser: Enter starts the install.
  x('xdotool', ['windowfocus', '--sync', win]);
  x('xdotool', ['key', '--window', win, 'Return']);
  const install = await until(() => line(run, /^bridge call \d+ install_plugin /), 'the install call');
  assert.ok(install.includes(JSON.stringify(vault)), install);
  const installId = /^bridge call (\d+)/.exec(install)[1];
  await until(() => line(run, new RegExp(`^page settled ${installId} ok$`)), 'the install answer', 60000);
  const events = run.lines.filter((l) => /^bridge event install-progress /.test(l));
  const delivered = run.lines.filter((l) => /^page delivered install-progress 1$/.test(l));
  assert.ok(events.length >= 6, `progress events: ${events.length}`);
  assert.equal(delivered.length, events.length, 'every event reached the page\'s listener');
  assert.match(events[events.length - 1], /"percent":100/);
  // Events come before the answer.
  const lastDelivered = run.lines.lastIndexOf(delivered[delivered.length - 1]);
  assert.ok(lastDelivered < run.lines.indexOf(`page settled ${installId} ok`));
  assert.ok(fs.existsSync(path.join(vault, '.obsidian', 'plugins', 'lumenfold', 'main.js')));

  await new Promise((r) => setTimeout(r, 500));
  const done = path.join(shots, 'done.png');
  x('import', ['-window', win, done]);
  assert.ok(picture(done, 5, 320).sd > 0.02);

  // A second launcher started now opens a window of its own.
  const second = startLauncher(makeHome(path.join(root, 'two')));
  await until(() => windowsOf(second.child.pid).length === 1, 'the second window');
  assert.equal(windowsOf(run.child.pid).length, 1, 'the first window is still there');
  await until(() => line(second, /^page settled \d+ ok$/), 'the second page to start');

  // Without a window manager the window can only be destroyed, not asked to close; either way
  // the launcher whose window is gone ends.
  x('xdotool', ['windowclose', win]);
  await until(() => run.exited !== null, 'the first launcher to end', 10000);
  assert.equal(second.exited, null, 'the other launcher keeps running');
});

test('the window keeps its logical size on a scaled screen', async () => {
  const run = startLauncher(makeHome(path.join(root, 'scaled')), { GDK_SCALE: '2' });
  const [win] = await until(() => windowsOf(run.child.pid).length && windowsOf(run.child.pid), 'the window');
  assert.deepEqual(geometry(win), { width: 920, height: 1280 });
  run.child.kill('SIGTERM');
});

test('without a display the launcher says it could not start and fails', () => {
  const env = { ...makeHome(path.join(root, 'nodisplay')).env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = spawnSync(launcher, [], { env, encoding: 'utf8', timeout: 20000 });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /^Lumenfold could not start: \S/);
});

test('the native folder picker gives the chosen folder, or nothing when cancelled', async () => {
  const home = makeHome(path.join(root, 'picker'));
  const chosen = path.join(root, 'picker', 'Chemistry');
  fs.mkdirSync(chosen, { recursive: true });
  const run = startLauncher(home);
  const [win] = await until(() => windowsOf(run.child.pid).length && windowsOf(run.child.pid), 'the window');
  await until(() => run.lines.filter((l) => /^page settled \d+ ok$/.test(l)).length >= 2, 'the vault chooser');

  const findDialog = () => {
    const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', 'Choose your Obsidian vault folder'],
      { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    return r.stdout.split('\n').filter(Boolean)[0];
  };

  // With no vaults the list is hidden: after a click on empty page space, Tab reaches Browse.
  const openPicker = async (nth) => {
    // On a loaded machine the page can miss keys sent while it is still busy: the click and keys
    // are sent again while neither the request nor its dialog has come.
    let ask;
    for (let attempt = 0; !ask; attempt++) {
      x('xdotool', ['windowfocus', '--sync', win]);
      x('xdotool', ['mousemove', '--window', win, '10', '620']);
      x('xdotool', ['click', '1']);
      x('xdotool', ['key', '--window', win, 'Tab']);
      x('xdotool', ['key', '--window', win, 'Return']);
      try {
        ask = await until(() => run.lines.filter((l) => /^bridge folder picker \d+$/.test(l))[nth], 'the picker request', 20000);
      } catch (e) {
        if (attempt >= 3 || findDialog()) throw e;
      }
    }
    const id = /(\d+)$/.exec(ask)[1];
    await until(findDialog, 'the picker window');
    return { id };
  };

  // Keys go to the dialog found afresh: the toolkit may replace its window while it settles, and a
  // key sent to the one it just dropped fails with BadWindow, so such a try is made again.
  const toDialog = async (steps) => {
    for (let attempt = 0; ; attempt++) {
      const dialog = await until(findDialog, 'the picker window');
      try {
        x('xdotool', ['windowfocus', '--sync', dialog]);
        for (const args of steps) x('xdotool', args(dialog));
        return;
      } catch (e) {
        if (attempt >= 4 || !/BadWindow/.test(e.message)) throw e;
        await new Promise((r) => setTimeout(r, 200));
      }
    }
  };

  const first = await openPicker(0);
  await toDialog([(w) => ['key', '--window', w, 'Escape']]);

  await until(() => line(run, new RegExp(`^bridge reply ${first.id} ok null$`)), 'the cancelled answer');
  await until(() => line(run, new RegExp(`^page settled ${first.id} ok$`)), 'the page to get it');

  const second = await openPicker(1);
  // Select-all first so a repeated try replaces the path instead of adding to it.
  await toDialog([
    (w) => ['key', '--window', w, 'ctrl+l'],
    (w) => ['key', '--window', w, 'ctrl+a'],
    (w) => ['type', '--window', w, '--delay', '5', chosen],
  ]);
  await new Promise((r) => setTimeout(r, 300));
  await toDialog([(w) => ['key', '--window', w, 'Return']]);
  await until(() => line(run, new RegExp(`^bridge reply ${second.id} ok ${JSON.stringify(chosen).replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}$`)),
    'the chosen folder');
  // The page went on to inspect the folder it was given.
  await until(() => line(run, /^bridge call \d+ inspect_folder /), 'the inspect call');
  assert.ok(line(run, /^bridge call \d+ inspect_folder /).includes(JSON.stringify(chosen)));
  run.child.kill('SIGTERM');
});
