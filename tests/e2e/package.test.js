// The Debian package made from the built tree: what it holds, its checks (desktop entry,
// metadata, lintian), and the README's commands run against the unpacked package in a private
// home: the launcher's first run under Xvfb, Mind Atlas from the command line, the hourly sync
// turned off, Lumenfold's folder removed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';

const source = process.env.LF_SOURCE_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');
const buildDir = process.env.LF_BUILD_DIR || path.join(source, 'build');
const fixtures = process.env.LF_FIXTURES || path.join(source, 'tests', 'fixtures');
const appId = 'app.lumenfold.launcher';
const version = /project\(Lumenfold VERSION (\d+\.\d+\.\d+)/.exec(fs.readFileSync(path.join(source, 'CMakeLists.txt'), 'utf8'))[1];
const arch = spawnSync('dpkg', ['--print-architecture'], { encoding: 'utf8' }).stdout.trim();
const readme = fs.readFileSync(path.join(source, 'README.md'), 'utf8');

let root;
let deb;
let unpacked;
let xvfb;
let display;
const started = [];

function sh(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', timeout: 300000, maxBuffer: 64 << 20, ...opts });
  if (r.error) throw r.error;
  return r;
}
function ok(cmd, args, opts) {
  const r = sh(cmd, args, opts);
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stderr}${r.stdout}`);
  return r.stdout;
}
async function until(check, what, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The shell commands the README shows, line by line.
function readmeCommands() {
  const lines = [];
  for (const m of readme.matchAll(/```sh\n([\s\S]*?)```/g)) lines.push(...m[1].split('\n').map((l) => l.trim()).filter(Boolean));
  return lines;
}
function readmeLine(re, what) {
  const found = readmeCommands().filter((l) => re.test(l));
  assert.ok(found.length >= 1, `the README shows no command to ${what}`);
  return found;
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let text = '';
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve({ child, display: `:${text.trim()}` });
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

// A student's home: nothing of the real user's folders is used.
function makeHome(dir) {
  const home = path.join(dir, 'home');
  const config = path.join(home, '.config');
  fs.mkdirSync(path.join(home, 'Documents'), { recursive: true });
  fs.mkdirSync(config, { recursive: true });
  return {
    home,
    config,
    dataFolder: path.join(config, appId),
    env: {
      PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: config, LUMENFOLD_HOME: path.join(config, appId), LANG: 'C.UTF-8',
    },
  };
}

function copyTree(from, to) {
  fs.cpSync(from, to, { recursive: true });
}

// Stand-ins for the scheduler programs, so the real user's timers and crontab are never touched.
function schedulerShims(dir) {
  const bin = path.join(dir, 'shims');
  fs.mkdirSync(bin, { recursive: true });
  const calls = path.join(dir, 'scheduler-calls.txt');
  const crontab = path.join(dir, 'crontab.txt');
  fs.writeFileSync(path.join(bin, 'systemctl'), `#!/bin/sh\necho "systemctl $*" >> '${calls}'\nexit 0\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(bin, 'crontab'),
    `#!/bin/sh\ncase "$1" in\n  -l) [ -f '${crontab}' ] || exit 1; exec cat '${crontab}';;\n  -) cat > '${crontab}';;\nesac\n`, { mode: 0o755 });
  return { bin, calls, crontab };
}

async function viewerAnswers(port) {
  try {
    const r = await fetch(`http://127.0.0.1:${port}/version`, { signal: AbortSignal.timeout(2000) });
    return r.ok;
  } catch {
    return false;
  }
}
async function quitViewer(port) {
  try {
    await fetch(`http://127.0.0.1:${port}/quit`, { headers: { 'X-Mind-Atlas': 'quit' }, signal: AbortSignal.timeout(2000) });
  } catch {
    // already gone
  }
}

before(async () => {
  assert.ok(fs.existsSync(path.join(buildDir, 'lumenfold')), 'build the lumenfold target first');
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'lf-package-'));
  // The package from the tree already built: cpack installs into its own staging folder.
  const out = path.join(root, 'out');
  ok('cpack', ['-G', 'DEB', '--config', path.join(buildDir, 'CPackConfig.cmake'), '-B', out], { cwd: buildDir });
  deb = path.join(out, `lumenfold_${version}_${arch}.deb`);
  assert.ok(fs.existsSync(deb), `no ${path.basename(deb)} in ${fs.readdirSync(out).join(', ')}`);
  unpacked = path.join(root, 'unpacked');
  ok('dpkg-deb', ['-x', deb, unpacked]);
  ({ child: xvfb, display } = await startXvfb());
});

after(async () => {
  for (const port of [8765, 8766, 8767]) if (await viewerAnswers(port)) await quitViewer(port);
  for (const child of started) if (child.exitCode === null) child.kill('SIGTERM');
  xvfb?.kill('SIGTERM');
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

test('the package holds the launcher, its menu entry, icons, metadata and documents, each once', () => {
  const listing = ok('dpkg-deb', ['-c', deb]).split('\n').filter(Boolean);
  const files = listing.filter((l) => !l.startsWith('d')).map((l) => l.replace(/^.*? \.\//, '/')).sort();
  const icons = [16, 22, 24, 32, 48, 64, 128, 256].map((s) => `/usr/share/icons/hicolor/${s}x${s}/apps/${appId}.png`);
  assert.deepEqual(files, [
    '/usr/bin/lumenfold',
    `/usr/share/applications/${appId}.desktop`,
    '/usr/share/doc/lumenfold/changelog.gz',
    '/usr/share/doc/lumenfold/copyright',
    ...icons,
    `/usr/share/icons/hicolor/scalable/apps/${appId}.svg`,
    '/usr/share/man/man1/lumenfold.1.gz',
    `/usr/share/metainfo/${appId}.metainfo.xml`,
  ].sort());
  // The launcher runs from where the package put it.
  assert.equal(ok(path.join(unpacked, 'usr/bin/lumenfold'), ['--version']).trim(), `Lumenfold ${version}`);

  // Every icon has the size its folder says.
  for (const icon of icons) {
    const size = /(\d+)x\d+\/apps/.exec(icon)[1];
    assert.equal(ok('identify', ['-format', '%wx%h', path.join(unpacked, icon)]), `${size}x${size}`, icon);
  }

  // No maintainer scripts: nothing needs one.
  const control = path.join(root, 'control');
  ok('dpkg-deb', ['-e', deb, control]);
  assert.deepEqual(fs.readdirSync(control).sort(), ['control', 'md5sums']);
  const field = (name) => ok('dpkg-deb', ['-f', deb, name]).trim();
  assert.equal(field('Package'), 'lumenfold');
  assert.equal(field('Version'), version);
  assert.equal(field('Architecture'), arch);
  assert.equal(field('Section'), 'education');
  assert.match(field('Maintainer'), /^[^<>]+ <[^@\s]+@[^>\s]+>$/);
});

test('the dependencies cover every library the launcher and the engine inside it load', () => {
  const depends = ok('dpkg-deb', ['-f', deb, 'Depends']).trim();
  const named = new Set(depends.split(',').map((d) => d.trim().split(/[\s(|]/)[0]));
  // The engine the launcher carries is the stripped copy of the built engine.
  for (const program of [path.join(unpacked, 'usr/bin/lumenfold'), path.join(buildDir, 'src', 'LumenfoldEngine.payload')]) {
    // The libraries it names itself, found where the loader finds them.
    const where = Object.fromEntries(ok('ldd', [program]).split('\n').map((l) => /^\s*(\S+) => (\/\S+)/.exec(l)).filter(Boolean).map((m) => [m[1], m[2]]));
    const needed = [...ok('readelf', ['-d', program]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
    assert.ok(needed.length > 5, `too few libraries for ${program}: ${needed}`);
    for (const name of needed) {
      const lib = where[name];
      assert.ok(lib, `${name} is not found by the loader`);
      const owner = sh('dpkg', ['-S', fs.realpathSync(lib)]);
      const owners = owner.status === 0 ? owner.stdout : sh('dpkg', ['-S', lib]).stdout;
      const pkgs = owners.split('\n').filter(Boolean).map((l) => l.split(':')[0]);
      assert.ok(pkgs.length, `no package owns ${lib}`);
      // A library is covered by its own package or by one that depends on it (libc6 brings libm).
      const direct = pkgs.some((p) => named.has(p));
      const through = direct || pkgs.some((p) => [...named].some((n) => {
        const d = sh('dpkg-query', ['-W', '-f=${Depends}', n]).stdout;
        return d.split(',').some((x) => x.trim().split(/[\s(]/)[0] === p);
      }));
      assert.ok(through, `${path.basename(program)} loads ${lib} (${pkgs.join(', ')}), which Depends doesn't cover: ${depends}`);
    }
  }
  // Every named package is installed here, so the package installs where it was made.
  for (const name of named) assert.equal(sh('dpkg-query', ['-W', name]).status, 0, `${name} is not a known package`);
});

test('the desktop entry and the metadata validate and match the launcher, its icon and the screenshots', () => {
  const entry = path.join(unpacked, `usr/share/applications/${appId}.desktop`);
  const validated = sh('desktop-file-validate', [entry]);
  assert.equal(validated.status, 0, validated.stdout + validated.stderr);
  assert.equal(validated.stdout.trim(), '', 'no warnings or hints');
  const keys = Object.fromEntries(fs.readFileSync(entry, 'utf8').split('\n').filter((l) => l.includes('=')).map((l) => l.split(/=(.*)/s).slice(0, 2)));
  assert.ok(fs.existsSync(path.join(unpacked, 'usr/bin', keys.Exec.split(' ')[0])), `Exec=${keys.Exec}`);
  assert.equal(keys.Icon, appId);
  assert.equal(keys.StartupWMClass, appId);
  assert.match(keys.Categories, /(^|;)Education;/);

  const metainfo = path.join(unpacked, `usr/share/metainfo/${appId}.metainfo.xml`);
  const check = sh('appstreamcli', ['validate', '--no-net', '--pedantic', metainfo]);
  assert.equal(check.status, 0, check.stdout + check.stderr);
  const xml = fs.readFileSync(metainfo, 'utf8');
  assert.match(xml, new RegExp(`<launchable type="desktop-id">${appId}.desktop</launchable>`));
  assert.match(xml, new RegExp(`<release version="${version.replace(/\./g, '\\.')}" date="\\d{4}-\\d{2}-\\d{2}"`));
  // Each screenshot is a picture in docs/images with the size the metadata announces.
  const shots = [...xml.matchAll(/<image type="source" width="(\d+)" height="(\d+)">[^<]*\/([^/<]+\.png)<\/image>/g)];
  assert.equal(shots.length, 3);
  for (const [, w, h, name] of shots) {
    const file = path.join(source, 'docs', 'images', name);
    assert.equal(ok('identify', ['-format', '%wx%h', file]), `${w}x${h}`, name);
    assert.ok(fs.statSync(file).size < 400 * 1024, `${name} is not small`);
    assert.ok(readme.includes(`(docs/images/${name})`), `the README doesn't show ${name}`);
  }
});

test('lintian finds no errors in the package', (t) => {
  const r = sh('lintian', ['--tag-display-limit', '0', '--display-info', deb], { timeout: 600000 });
  const lines = (r.stdout + r.stderr).split('\n').filter(Boolean);
  for (const l of lines) t.diagnostic(l);
  assert.deepEqual(lines.filter((l) => /^E: /.test(l)), []);
  assert.ok(r.status === 0 || lines.length > 0, `lintian failed without a report: ${r.stderr}`);
});

test('the README\'s commands install, start, run Mind Atlas, turn the hourly sync off and remove Lumenfold', async () => {
  // Installing: the README names the file scripts/package makes.
  const [install] = readmeLine(/^sudo apt install \.\/\S+\.deb$/, 'install the package');
  assert.equal(install, `sudo apt install ./${path.basename(deb)}`);
  const [removal] = readmeLine(/^sudo apt remove \S+$/, 'remove the package');
  assert.equal(removal, `sudo apt remove ${ok('dpkg-deb', ['-f', deb, 'Package']).trim()}`);

  const home = makeHome(path.join(root, 'student'));
  const vault = path.join(home.home, 'Documents', 'Biology');
  copyTree(path.join(fixtures, 'vaults', 'school'), vault);
  fs.mkdirSync(path.join(vault, '.obsidian'), { recursive: true });
  fs.mkdirSync(path.join(home.config, 'obsidian'), { recursive: true });
  fs.writeFileSync(path.join(home.config, 'obsidian', 'obsidian.json'),
    JSON.stringify({ vaults: { b1: { path: vault, ts: 1700000000000, open: true } } }));
  const env = { ...home.env, DISPLAY: display };

  // First run, as the README walks through it: the packaged launcher, Enter on "Install into
  // Biology", then Enter on "Open Mind Atlas" (each screen puts the focus on that button).
  const launcher = spawn(path.join(unpacked, 'usr/bin/lumenfold'), [], { env: { ...env, LUMENFOLD_TRACE_BRIDGE: '1' }, stdio: ['ignore', 'ignore', 'pipe'] });
  started.push(launcher);
  const trace = [];
  let pending = '';
  launcher.stderr.setEncoding('utf8');
  launcher.stderr.on('data', (d) => {
    pending += d;
    for (let nl; (nl = pending.indexOf('\n')) >= 0; pending = pending.slice(nl + 1)) trace.push(pending.slice(0, nl));
  });
  const traced = (re) => trace.find((l) => re.test(l));
  const settled = async (name) => {
    const call = await until(() => traced(new RegExp(`^bridge call \\d+ ${name} `)), `the ${name} call`);
    const id = /^bridge call (\d+)/.exec(call)[1];
    await until(() => traced(new RegExp(`^page settled ${id} `)), `the ${name} answer`, 120000);
    assert.ok(traced(new RegExp(`^page settled ${id} ok$`)), `${name} failed: ${trace.filter((l) => l.includes(` ${id} `)).join('\n')}`);
  };
  await settled('list_vaults');
  // The window is the one the menu entry names.
  const win = await until(() => sh('xdotool', ['search', '--onlyvisible', '--classname', appId], { env }).stdout.split('\n').filter(Boolean)[0],
    'the launcher window');
  assert.match(ok('xprop', ['-id', win, 'WM_CLASS'], { env }), new RegExp(`= "${appId.replace(/\./g, '\\.')}", `));
  const press = () => {
    ok('xdotool', ['windowfocus', '--sync', win], { env });
    ok('xdotool', ['key', '--window', win, 'Return'], { env });
  };
  press();
  await settled('install_plugin');
  assert.ok(fs.existsSync(path.join(vault, '.obsidian', 'plugins', 'lumenfold', 'main.js')));
  // The answer reached the page; its finished screen is drawn right after.
  await new Promise((r) => setTimeout(r, 300));
  press();
  await settled('open_brain');
  const engine = path.join(home.dataFolder, 'engine', 'LumenfoldEngine');
  assert.ok(fs.existsSync(engine), 'opening Mind Atlas put the engine in place');
  await until(() => viewerAnswers(8765), 'Mind Atlas started by the launcher', 90000);

  // Mind Atlas from the command line, exactly as the README shows it; it takes over from the
  // copy the launcher started.
  const [brain] = readmeLine(/^\S*LumenfoldEngine brain \S+$/, 'start Mind Atlas');
  assert.equal(brain.split(' ')[0].replace(/^~/, home.home), engine);
  const log = path.join(home.dataFolder, 'engine-data', 'mind_atlas.log');
  // The launcher's copy wrote the same lines; only the new copy's log counts.
  fs.rmSync(log);
  const viewer = spawn('bash', ['-c', brain], { env, stdio: ['ignore', 'ignore', 'ignore'] });
  started.push(viewer);
  const live = await until(() => {
    const text = fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '';
    return text.includes(`Vault: ${vault}`) && /Live brain: http:\/\/127\.0\.0\.1:(\d+)\//.exec(text);
  }, 'the README\'s Mind Atlas to serve', 90000);
  const port = Number(live[1]);
  assert.ok(await viewerAnswers(port));
  assert.match(fs.readFileSync(log, 'utf8'), /Closing an older Mind Atlas .* on port 8765/);
  const page = await (await fetch(`http://127.0.0.1:${port}/`)).text();
  assert.ok(page.includes('Photosynthesis'), 'the page carries the vault\'s notes');
  await quitViewer(port);
  await until(() => viewer.exitCode !== null, 'Mind Atlas to end after /quit', 30000);
  launcher.kill('SIGTERM');

  // The hourly sync, on and then off with the README's command, against stand-in schedulers.
  const shims = schedulerShims(path.join(root, 'student'));
  const schedEnv = { ...env, PATH: `${shims.bin}:${process.env.PATH}` };
  ok(engine, ['canvas', '--install-task'], { env: schedEnv });
  const units = path.join(home.config, 'systemd', 'user');
  assert.ok(fs.existsSync(path.join(units, 'lumenfold-canvas-sync.timer')));
  const [off] = readmeLine(/^\S*LumenfoldEngine canvas --uninstall-task$/, 'turn the hourly sync off');
  const turnedOff = ok('bash', ['-c', off], { env: schedEnv });
  assert.match(turnedOff, /^Removed the hourly sync\.$/m);
  assert.ok(readme.includes('"Removed the hourly sync."'), 'the README quotes what it answers');
  assert.deepEqual(fs.readdirSync(units), []);
  assert.match(fs.readFileSync(shims.calls, 'utf8'), /systemctl --user disable --now lumenfold-canvas-sync\.timer/);

  // One sync by hand before Canvas is set up: the message the README's troubleshooting explains.
  const [syncNow] = readmeLine(/^\S*LumenfoldEngine canvas$/, 'run one sync');
  const first = sh('bash', ['-c', syncNow], { env: schedEnv });
  assert.equal(first.status, 1);
  const problem = /^PROBLEM: (.*)$/m.exec(first.stdout + first.stderr);
  assert.ok(problem, first.stdout + first.stderr);
  assert.ok(readme.includes(`"${problem[1]}"`), `the README doesn't explain: ${problem[1]}`);

  // The files the README's table names are where it says.
  for (const rel of ['config.json', 'engine/LumenfoldEngine', 'engine-data/canvas_config.json', 'engine-data/mind_atlas.log']) {
    assert.ok(readme.includes(`\`~/.config/${appId}/${rel}\``), `the README doesn't name ${rel}`);
    assert.ok(fs.existsSync(path.join(home.dataFolder, rel)), `${rel} is not where the README says`);
  }

  // Removing: every line but the package removal, which needs the real system.
  const removal2 = readme.slice(readme.indexOf('## Removing Lumenfold'));
  const block = /```sh\n([\s\S]*?)```/.exec(removal2)[1].split('\n').filter(Boolean);
  for (const line of block.filter((l) => !l.startsWith('sudo '))) ok('bash', ['-c', line], { env: schedEnv });
  assert.ok(!fs.existsSync(home.dataFolder), 'Lumenfold\'s folder is gone');
  assert.ok(fs.existsSync(path.join(vault, '02 School')), 'the vault stays');
});

test('every message the README explains is one the program says', () => {
  const section = readme.slice(readme.indexOf('## Troubleshooting'), readme.indexOf('## Removing Lumenfold'));
  const quoted = [...section.matchAll(/^- "([^"]+)"/gm)].map((m) => m[1]);
  assert.ok(quoted.length >= 5);
  const texts = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.(cpp|hpp)$/.test(e.name)) texts.push(fs.readFileSync(p, 'utf8').replace(/"\s*\n\s*"/g, ''));
    }
  };
  for (const dir of ['src', 'engine']) walk(path.join(source, dir));
  const all = texts.join('\n');
  for (const message of quoted) {
    // Messages end where the program adds its own detail.
    const fixed = message.replace(/\.$/, '');
    assert.ok(all.includes(fixed), `the program never says: ${message}`);
  }
});
