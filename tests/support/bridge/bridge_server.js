// Test bridge for the launcher page in a plain browser. It serves the page files over HTTP on
// 127.0.0.1 with the launcher's content security policy and carries the page's calls to the
// real command handler through `lumenfold-call`, streaming its progress events to the page.
// Only commands that would reach an outside service or program are answered here.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';

const SOURCE_DIR = process.env.LF_SOURCE_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..', '..');
const UI_DIR = path.join(SOURCE_DIR, 'ui');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

// The policy the launcher sends with its page files, read from its source so both agree.
function contentPolicy() {
  const text = fs.readFileSync(path.join(SOURCE_DIR, 'src', 'main', 'identity.hpp'), 'utf8');
  const start = text.indexOf('kContentPolicy =');
  if (start < 0) throw new Error('content policy not found in identity.hpp');
  const end = text.indexOf(';\n', start);
  const literals = text.slice(start, end).match(/"((?:[^"\\]|\\.)*)"/g) || [];
  return literals.map((l) => JSON.parse(l)).join('');
}

// The installed test environment for lumenfold-call: private home and settings folders.
function makeHome(root) {
  const home = path.join(root, 'home');
  const config = path.join(home, '.config');
  fs.mkdirSync(config, { recursive: true });
  fs.mkdirSync(path.join(home, 'Documents'), { recursive: true });
  return {
    home,
    config,
    dataFolder: path.join(config, 'app.lumenfold.launcher'),
    registry: path.join(config, 'obsidian', 'obsidian.json'),
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_CONFIG_HOME: config,
      APPDATA: config,
      LUMENFOLD_HOME: path.join(config, 'app.lumenfold.launcher'),
      LANG: 'C.UTF-8',
    },
  };
}

// Registers vaults in Obsidian's registry of the test home; the list shows them in this order
// (later entries get older use times).
function registerVaults(home, vaults) {
  const registry = { vaults: {} };
  vaults.forEach((v, i) => {
    registry.vaults[`v${i}`] = { path: v.path, ts: 1700000000000 - i, ...(v.open ? { open: true } : {}) };
  });
  fs.mkdirSync(path.dirname(home.registry), { recursive: true });
  fs.writeFileSync(home.registry, JSON.stringify(registry));
}

class Bridge {
  constructor({ buildDir, home }) {
    this.tool = path.join(buildDir, 'lumenfold-call');
    if (!fs.existsSync(this.tool)) throw new Error(`${this.tool} is missing; build the lumenfold-call target`);
    this.home = home;
    this.calls = [];           // every call the page made: { name, args }
    this.overrides = new Map(); // name -> async (args, emit) => value; throw a string to fail
    this.rejections = new Map(); // name -> any JSON value the call is rejected with, as is
    this.folderAnswers = [];   // answers of the folder picker, in order (null: cancelled)
    this.dialogs = [];         // every dialog the page asked for
    this.syncAnswer = '';      // what the stood-in sync logs and answers
    this.real_ = new Set();    // stood-in commands a test wants run for real
  }

  // Runs one command. Resolves { ok, value } like the native side answers.
  async call(name, args, emit) {
    this.calls.push({ name, args });
    if (this.rejections.has(name)) return { ok: false, value: this.rejections.get(name) };
    try {
      if (this.overrides.has(name)) return { ok: true, value: await this.overrides.get(name)(args, emit) };
      const standIn = STAND_INS[name];
      if (standIn && !this.real_.has(name)) return { ok: true, value: await standIn.call(this, args) };
      return await this.real(name, args, emit);
    } catch (e) {
      return { ok: false, value: typeof e === 'string' ? e : String((e && e.message) || e) };
    }
  }

  useReal(name) {
    this.real_.add(name);
  }

  real(name, args, emit) {
    return new Promise((resolve, reject) => {
      const child = spawn(this.tool, [name, JSON.stringify(args)], { env: this.home.env });
      let out = '';
      let pending = '';
      let chain = Promise.resolve();
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (chunk) => {
        pending += chunk;
        let nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
          const line = pending.slice(0, nl);
          pending = pending.slice(nl + 1);
          const m = /^event (\S+) (.*)$/.exec(line);
          if (m) {
            const event = m[1];
            const payload = JSON.parse(m[2]);
            // Events reach the page in order and before the answer.
            chain = chain.then(() => emit(event, payload));
          } else {
            out += `${line}\n`;
          }
        }
      });
      let err = '';
      child.stderr.on('data', (d) => { err += d; });
      child.on('error', reject);
      child.on('close', async (code) => {
        out += pending;
        await chain;
        const text = out.trim();
        if (code === 0) resolve({ ok: true, value: JSON.parse(text) });
        else if (code === 1) resolve({ ok: false, value: text });
        else reject(new Error(`lumenfold-call ${name} ended with ${code}: ${err}`));
      });
    });
  }

  async state() {
    const r = await this.real('get_state', {}, async () => {});
    if (!r.ok) throw r.value;
    return r.value;
  }
}

// Commands whose real run reaches past this machine's files: the viewer process, the school's
// Canvas site, the system scheduler, the update service. The bridge answers them itself, the way
// the launcher describes them, unless a test asks for the real one with bridge.useReal(name).
const STAND_INS = {
  async open_brain() {
    const s = await this.state();
    if (!s.vaultPath) throw 'Choose your vault first.';
    if (!fs.existsSync(s.vaultPath) || !fs.statSync(s.vaultPath).isDirectory()) {
      throw 'The vault folder isn\'t there any more. Choose your vault again.';
    }
    return null;
  },
  async sync_canvas() {
    // The engine ends its run by logging one line; the real canvas_status reads it back.
    const log = path.join(this.home.dataFolder, 'engine-data', 'canvas_sync.log');
    fs.mkdirSync(path.dirname(log), { recursive: true });
    fs.appendFileSync(log, `${this.syncAnswer}\n`);
    return this.syncAnswer;
  },
  async schedule_canvas(args) {
    if (typeof args.on !== 'boolean') {
      throw 'invalid args `on` for command `schedule_canvas`: expected a boolean';
    }
    return this.syncAnswer;
  },
  async check_updates() {
    // The update service has nothing newer.
    const s = await this.state();
    return { currentVersion: s.pluginVersion, latestVersion: s.pluginVersion, updated: false, appliedToVault: false };
  },
};

// Serves the page files with the launcher's policy.
function servePage() {
  const policy = contentPolicy();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
    if (!/^[A-Za-z0-9_.-]+$/.test(file) || !fs.existsSync(path.join(UI_DIR, file))) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('Not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Content-Security-Policy': policy,
      'Cache-Control': 'no-store',
    });
    res.end(fs.readFileSync(path.join(UI_DIR, file)));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/index.html`,
      policy,
      close: () => new Promise((r) => server.close(r)),
    }));
  });
}

// The page-side host object for a Playwright page, carried to `bridge`.
async function attachHost(page, bridge) {
  await page.exposeBinding('__lfTestCall', async (_source, name, args) => bridge.call(name, args, (event, payload) => (
    page.evaluate(([e, p]) => window.__lfTestEmit(e, p), [event, payload]))));
  await page.exposeBinding('__lfTestDialog', async (_source, options) => {
    bridge.dialogs.push(options);
    const granted = options && options.type === 'open' && options.directory === true && options.multiple !== true;
    if (!granted) return { ok: false, value: 'This window may only open the folder picker.' };
    return { ok: true, value: bridge.folderAnswers.length ? bridge.folderAnswers.shift() : null };
  });
  await page.addInitScript(() => {
    const listeners = new Map();
    const settle = (p) => p.then((r) => (r.ok ? r.value : Promise.reject(r.value)));
    window.__lfTestEmit = (event, payload) => {
      for (const handler of Array.from(listeners.get(event) || [])) handler(payload);
    };
    Object.defineProperty(window, '__lumenfoldHost', {
      value: Object.freeze({
        invoke: (command, args) => settle(window.__lfTestCall(String(command), args === undefined ? {} : args)),
        dialog: (options) => settle(window.__lfTestDialog(options)),
        listen(event, handler) {
          const set = listeners.get(event) || new Set();
          listeners.set(event, set);
          const entry = (p) => handler(p);
          set.add(entry);
          return () => set.delete(entry);
        },
      }),
    });
  });
}

export { Bridge, servePage, attachHost, makeHome, registerVaults, contentPolicy };
