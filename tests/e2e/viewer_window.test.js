// The viewer's own frameless window for real: the engine under Xvfb with a window manager, its
// page's title-bar buttons clicked with xdotool, the bridge's traffic read from the trace
// (LUMENFOLD_TRACE_BRIDGE=1), outside addresses caught by a stand-in opener on a private PATH,
// and the page's web process ended to see the window come back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { enginePath, buildDir, tempDir, writeVault, freePort } from './viewer_support.js';

const shots = path.join(buildDir, 'test-artifacts', 'viewer_window');
let xvfb;
let wm;
let display;
let root;
const started = [];

function startXvfb() {
  return new Promise((resolve, reject) => {
    const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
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

const xenv = () => ({ ...process.env, DISPLAY: display });

function x(cmd, args) {
  const r = spawnSync(cmd, args, { env: xenv(), encoding: 'utf8', timeout: 20000 });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${r.stderr}`);
  return r.stdout;
}

function tryX(cmd, args) {
  return spawnSync(cmd, args, { env: xenv(), encoding: 'utf8', timeout: 20000 });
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

// Mapped windows with exactly this title.
function windowsNamed(title) {
  const r = tryX('xdotool', ['search', '--onlyvisible', '--name', `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`]);
  return r.stdout.split('\n').filter(Boolean);
}

function geometry(id) {
  const info = x('xwininfo', ['-id', id]);
  const n = (re) => Number(re.exec(info)[1]);
  return { x: n(/Absolute upper-left X: +(-?\d+)/), y: n(/Absolute upper-left Y: +(-?\d+)/), width: n(/Width: (\d+)/), height: n(/Height: (\d+)/) };
}

const wmState = (id) => (/window state: (\w+)/.exec(tryX('xprop', ['-id', id, 'WM_STATE']).stdout) || [])[1];

function picture(file) {
  return Number(spawnSync('convert', [file, '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8' }).stdout);
}

function click(win, px, py, button = '1') {
  x('xdotool', ['mousemove', '--window', win, String(px), String(py)]);
  x('xdotool', ['click', button]);
}

// The engine's processes named `name` (as the kernel shortens it), found through /proc.
function descendants(pid, name) {
  const parent = new Map();
  const comm = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch { continue; }
    const close = stat.lastIndexOf(')');
    comm.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
    parent.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
  }
  const ours = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [p, pp] of parent) if (ours.has(pp) && !ours.has(p)) { ours.add(p); grew = true; }
  }
  return [...ours].filter((p) => comm.get(p) === name);
}

before(async () => {
  assert.ok(fs.existsSync(enginePath), `${enginePath} is missing; build the LumenfoldEngine target`);
  assert.ok(tryX('sh', ['-c', 'command -v openbox']).status === 0, 'openbox is missing; run scripts/setup');
  fs.mkdirSync(shots, { recursive: true });
  root = tempDir('lf-viewer-window-');
  ({ child: xvfb, display } = await startXvfb());
  // Minimize and maximize are requests to a window manager; without one nothing would happen.
  wm = spawn('openbox', ['--sm-disable'], { env: { ...xenv(), HOME: root }, stdio: 'ignore' });
  await until(() => /window id # 0x/.test(tryX('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).stdout), 'the window manager');
});

after(() => {
  for (const child of started) if (child.exitCode === null) child.kill('SIGKILL');
  wm?.kill('SIGTERM');
  xvfb?.kill('SIGTERM');
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

test('the viewer window carries its title-bar commands, the mini timer and outside links, and survives its page ending', async () => {
  const vault = writeVault({ 'Cells.md': '# Cells\n\nThe unit of life.\n' }, path.join(root, 'Biology'));
  const home = path.join(root, 'home');
  fs.mkdirSync(home);
  // The system opener, as the viewer finds it on the search path.
  const bin = path.join(root, 'bin');
  const opened = path.join(root, 'opened.txt');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const readOpened = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

  const port = await freePort();
  const child = spawn(enginePath, ['brain', vault, '--port', String(port)], {
    env: {
      ...xenv(), HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), LUMENFOLD_HOME: path.join(home, 'lumenfold'),
      PATH: `${bin}:${process.env.PATH}`, LUMENFOLD_TRACE_BRIDGE: '1',
    },
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  started.push(child);
  // Without a console the viewer writes its log and the trace to mind_atlas.log.
  const logFile = path.join(home, 'lumenfold', 'engine-data', 'mind_atlas.log');
  const run = {
    exited: null,
    // Whole lines only: the last piece is empty or still being written.
    get lines() { return fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').split('\n').slice(0, -1) : []; },
  };
  child.on('exit', (code) => { run.exited = code; });
  const has = (re, from = 0) => run.lines.slice(from).some((l) => re.test(l));
  const count = (re) => run.lines.filter((l) => re.test(l)).length;

  const pageUrl = `http://127.0.0.1:${port}/?app=webview`;
  await until(() => has(new RegExp(`^page loaded ${pageUrl.replace(/[.?]/g, '\\$&')}$`)), 'the page to load');
  const [win] = await until(() => windowsNamed('Mind Atlas - Biology').length && windowsNamed('Mind Atlas - Biology'), 'the window');
  const start = geometry(win);
  assert.deepEqual([start.width, start.height], [1280, 820]);
  assert.match(x('xprop', ['-id', win, 'WM_NORMAL_HINTS']), /minimum size: 760 by 520/);
  // Frameless: the window asks for no decorations (the page draws its own title bar).
  assert.match(x('xprop', ['-id', win, '_MOTIF_WM_HINTS']), /= 0x2, 0x0, 0x0/);

  const shot = path.join(shots, 'viewer.png');
  await until(() => { x('import', ['-window', win, shot]); return picture(shot) > 0.02; }, 'the page to draw');

  // Dragging the title bar moves the window.
  x('xdotool', ['mousemove', '--window', win, '640', '19']);
  x('xdotool', ['mousedown', '1']);
  for (let i = 1; i <= 5; i++) x('xdotool', ['mousemove_relative', '--', '-20', '-10']);
  x('xdotool', ['mouseup', '1']);
  await until(() => { const g = geometry(win); return g.x !== start.x || g.y !== start.y; }, 'the window to move');

  // Minimize (the yellow light), then bring it back.
  click(win, 39, 19);
  await until(() => has(/^bridge call \d+ minimize_window \{\}$/), 'the minimize call');
  await until(() => wmState(win) === 'Iconic', 'the window to minimize');
  x('xdotool', ['windowactivate', win]);
  await until(() => wmState(win) === 'Normal', 'the window to come back');

  // Zoom (the green light) maximizes, and again restores.
  click(win, 60, 19);
  await until(() => has(/^bridge call \d+ zoom_window \{\}$/), 'the zoom call');
  await until(() => geometry(win).width === 1600, 'the window to maximize');
  await until(() => has(/^window state maximized$/), 'the maximized state');
  const zooms = count(/^bridge call \d+ zoom_window/);
  click(win, 60, 19);
  await until(() => count(/^bridge call \d+ zoom_window/) > zooms, 'the second zoom call');
  await until(() => geometry(win).width === 1280, 'the window to restore');

  // A double click on the note opens it in Obsidian through the system's opener. The search
  // (/, the name, Enter) brings the note to the middle of the view; the clicks wait until its
  // glow is there, since a click on empty space would clear the selection (and a lone click
  // opens a note window), so each miss searches again.
  const g = geometry(win);
  const cx = Math.round(g.width / 2), cy = Math.round(g.height / 2);
  const probe = path.join(shots, 'centre.png');
  const centreLit = () => {
    x('import', ['-window', win, probe]);
    const mean = spawnSync('convert', [probe, '-crop', `7x7+${cx - 3}+${cy - 3}`, '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }).stdout;
    return Number(mean) > 0.25;
  };
  const findNote = () => {
    x('xdotool', ['windowfocus', '--sync', win]);
    x('xdotool', ['key', '--window', win, 'Escape']);
    x('xdotool', ['key', '--window', win, 'slash']);
    x('xdotool', ['type', '--window', win, '--delay', '20', 'Cells']);
    x('xdotool', ['key', '--window', win, 'Return']);
  };
  findNote();
  await until(() => {
    if (readOpened().length) return true;
    if (!centreLit()) return false;
    x('xdotool', ['mousemove', '--window', win, String(cx), String(cy)]);
    x('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
    if (readOpened().length) return true;
    findNote();
    return false;
  }, 'the note to open in Obsidian', 60000);
  assert.match(run.lines.find((l) => /^bridge call \d+ open_external /.test(l)), /"url":"obsidian:\/\/open\?vault=Biology&file=Cells"/);
  assert.deepEqual(readOpened(), ['obsidian://open?vault=Biology&file=Cells']);

  // The mini timer from the More menu: its first tool, below "Adjust the look", "Keyboard
  // shortcuts" and a separator.
  x('xdotool', ['key', '--window', win, 'Escape']);
  click(win, g.width - 44, 63);
  const menuShot = path.join(shots, 'menu.png');
  x('import', ['-window', win, menuShot]);
  click(win, g.width - 120, 187);
  await until(() => has(/^bridge call \d+ mini_timer \{\}$/), 'the mini timer call');
  const [mini] = await until(() => windowsNamed('Mind Atlas timer').length && windowsNamed('Mind Atlas timer'), 'the mini window');
  const m = geometry(mini);
  assert.deepEqual([m.width, m.height], [260, 118]);
  assert.match(x('xprop', ['-id', mini, '_NET_WM_STATE']), /_NET_WM_STATE_ABOVE/, 'the mini timer stays on top');
  await until(() => has(/^mini page loaded http:\/\/127\.0\.0\.1:\d+\/mini$/), 'the mini page');
  const miniShot = path.join(shots, 'mini.png');
  await until(() => { x('import', ['-window', mini, miniShot]); return picture(miniShot) > 0.02; }, 'the mini page to draw');
  // Its own close button (top right) calls its own bridge.
  click(mini, 246, 14);
  await until(() => has(/^mini bridge call \d+ close \{\}$/), 'the mini close call');
  await until(() => windowsNamed('Mind Atlas timer').length === 0, 'the mini window to close');
  assert.equal(run.exited, null, 'closing the mini timer leaves the viewer running');

  // The page's web process ends: a notice, then the page again.
  const before = run.lines.length;
  const webs = descendants(child.pid, 'WebKitWebProces');
  assert.ok(webs.length >= 1, 'no web process found');
  for (const pid of webs) process.kill(pid, 'SIGKILL');
  await until(() => has(/^page ended \(crashed\); reloading$/, before), 'the crash to be seen')
    .catch((e) => { throw new Error(`${e.message}; killed ${webs}; log:\n${run.lines.slice(-15).join('\n')}`); });
  await until(() => has(/^notice shown: The page stopped unexpectedly\. Reloading…$/, before), 'the notice');
  x('import', ['-window', win, path.join(shots, 'notice.png')]);
  await until(() => has(new RegExp(`^page loaded ${pageUrl.replace(/[.?]/g, '\\$&')}$`), before), 'the page to come back');
  await until(() => has(/^notice hidden$/, before), 'the notice to go');
  const back = path.join(shots, 'reloaded.png');
  await until(() => { x('import', ['-window', win, back]); return picture(back) > 0.02; }, 'the page to draw again');

  // The red light closes the window, which ends the viewer.
  click(win, 18, 19);
  await until(() => has(/^bridge call \d+ close_window \{\}$/), 'the close call');
  await until(() => run.exited !== null, 'the viewer to end', 20000);
  assert.equal(run.exited, 0);
  assert.ok(has(/^Closed\.$/), 'the viewer logged its end');
});
