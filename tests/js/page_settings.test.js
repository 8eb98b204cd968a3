import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadSettings, defaultSettings, computePatch, applyPatch, mergeServerSettings, DEVICE_KEYS, isHexColor } from '../../engine/page/src/settings.js';
import { SettingsSync, loadPhoneSettings } from '../../engine/page/src/settings_sync.js';

test('loading lays saved values over the defaults and migrates old ones', () => {
  const cases = [
    ['empty', {}, (c) => assert.deepEqual(c, defaultSettings())],
    ['not an object', [1, 2], (c) => assert.deepEqual(c, defaultSettings())],
    ['old version resets the link style', { v: 8, linkStyle: 'straight' }, (c) => assert.equal(c.linkStyle, 'fiber')],
    ['current version keeps it', { v: 9, linkStyle: 'straight' }, (c) => assert.equal(c.linkStyle, 'straight')],
    ['no version counts as old', { linkStyle: 'axon' }, (c) => assert.equal(c.linkStyle, 'fiber')],
    ['brain shape becomes network', { v: 9, shape: 'brain' }, (c) => assert.equal(c.shape, 'network')],
    ['merged objects keep missing defaults', { v: 9, show: { feed: false }, timer: { focus: 50 } }, (c) => {
      assert.deepEqual(c.show, { legend: true, feed: false, stats: true });
      assert.deepEqual(c.timer, { focus: 50, brk: 5 });
    }],
    ['copied objects replace', { v: 9, colors: { Biology: '#ff0000' } }, (c) => assert.deepEqual(c.colors, { Biology: '#ff0000' })],
    ['lists must be lists', { v: 9, pins: 'x', localRem: { a: 1 } }, (c) => {
      assert.deepEqual(c.pins, []);
      assert.deepEqual(c.localRem, []);
    }],
    ['wrong kinds keep the default', { v: 9, nodeSize: 'big', tissue: 'yes', labels: null }, (c) => {
      assert.equal(c.nodeSize, 1);
      assert.equal(c.tissue, true);
      assert.equal(c.labels, 16);
    }],
    ['keys of later tools are kept', { v: 9, flashcards: { a: 1 } }, (c) => assert.deepEqual(c.flashcards, { a: 1 })],
    ['the version is always current', { v: 3 }, (c) => assert.equal(c.v, 9)],
  ];
  for (const [name, saved, check] of cases) {
    const c = loadSettings(saved);
    try {
      check(c);
    } catch (err) {
      err.message = `${name}: ${err.message}`;
      throw err;
    }
  }
  // A loaded object never shares state with the saved one.
  const saved = { v: 9, panels: { legend: { x: 1, y: 2 } } };
  loadSettings(saved).panels.legend.x = 99;
  assert.equal(saved.panels.legend.x, 1);
});

// Values a hand-edited or planted settings file could hold where a colour belongs.
const LONG = `#${'a'.repeat(1 << 20)}`;
const HOSTILE_COLORS = [
  ['CSS after a colour', 'red;background:url(x)'],
  ['a url', 'url(http://example.com/x.png)'],
  ['five digits', '#12345'],
  ['seven digits', '#1234567'],
  ['no hash', 'ff0000'],
  ['a colour name', 'red'],
  ['a trailing line', '#ffffff\n'],
  ['not hex', '#ggg'],
  ['an object', { toString: 'x' }],
  ['a list', ['#fff']],
  ['a number', 0xffffff],
  ['null', null],
  ['a very long string', LONG],
];
const DEFAULTS = defaultSettings();
const COLOR_KEYS = ['bg', 'bg2', 'accent', 'linkOne', 'sigOne'];

test('colours are taken only as hex colours, each bad one keeping its default', () => {
  for (const key of COLOR_KEYS) {
    for (const [what, bad] of HOSTILE_COLORS) {
      assert.equal(loadSettings({ v: 9, [key]: bad })[key], DEFAULTS[key], `${key}: ${what}`);
    }
    for (const good of ['#abc', '#A0b1C2']) assert.equal(loadSettings({ v: 9, [key]: good })[key], good, `${key}: ${good}`);
  }
  for (const [what, bad] of HOSTILE_COLORS) assert.equal(isHexColor(bad), false, what);

  // Own region colours: the bad entries go, the good ones stay.
  const colors = { Biology: '#ff0000', History: '#0f0' };
  HOSTILE_COLORS.forEach(([, bad], k) => { colors[`Bad ${k}`] = bad; });
  Object.defineProperty(colors, '__proto__', { value: '#123', enumerable: true });
  const c = loadSettings({ v: 9, colors });
  assert.deepEqual(Object.keys(c.colors), ['Biology', 'History', '__proto__']);
  assert.equal(c.colors.__proto__, '#123');
  assert.equal(Object.getPrototypeOf(c.colors), Object.prototype, 'a "__proto__" entry stays an entry');

  // Own scales: a mode's list must be all hex colours.
  const scale = loadSettings({ v: 9, scale: {
    links: ['#000', '#111', '#222', '#333', '#444', '#555'],
    recent: ['#000', 'red;background:url(x)'],
    due: '#fff',
    type: [['#fff']],
    mastery: Array(33).fill('#fff'),
    cluster: { 0: '#fff' },
  } }).scale;
  assert.deepEqual(scale, { links: ['#000', '#111', '#222', '#333', '#444', '#555'] });
  for (const bad of ['#fff', ['#fff'], 'x'.repeat(1000)]) assert.deepEqual(loadSettings({ v: 9, colors: bad, scale: bad }).colors, {});
});

test('entries of the merged objects keep their kind', () => {
  const c = loadSettings({ v: 9, note: { alpha: 'url(x)', size: 16, font: { a: 1 }, extra: 'kept' }, timer: { focus: '25; x', brk: Infinity }, show: { feed: 0 } });
  assert.equal(c.note.alpha, 0.95);
  assert.equal(c.note.size, 16);
  assert.equal(c.note.font, 'sys');
  assert.equal(c.note.extra, 'kept', 'entries later tools add are kept');
  assert.deepEqual(c.timer, { focus: 25, brk: 5 });
  assert.equal(c.show.feed, true);
});

test('phone and reduced motion defaults', () => {
  assert.equal(defaultSettings({ phone: true }).gfx, 3);
  assert.equal(defaultSettings().gfx, 4);
  const r = defaultSettings({ reducedMotion: true });
  assert.equal(r.signals, false);
  assert.equal(r.spin, false);
});

test('device keys are the look and layout, not study data', () => {
  for (const k of ['palette', 'colors', 'panels', 'sizes', 'gfx', 'views', 'petPos', 'v']) assert.ok(DEVICE_KEYS.has(k), k);
  for (const k of ['timerLog', 'localRem', 'quiz', 'pins', 'timer', 'flashcards']) assert.ok(!DEVICE_KEYS.has(k), k);
});

test('a patch holds exactly the changes', () => {
  const known = { a: 1, b: { x: 1, y: 2, z: 3 }, c: [1, 2], d: 'gone', e: { k: 1 } };
  const cfg = { a: 1, b: { x: 1, y: 5, w: 4 }, c: [1, 2, 3], e: 'now text', f: undefined, g: { n: 1 } };
  const p = computePatch(known, cfg);
  assert.deepEqual(p.set, { c: [1, 2, 3], e: 'now text', f: null, g: { n: 1 } });
  assert.deepEqual(p.obj, { b: { upd: { y: 5, w: 4 }, del: ['z'] } });
  assert.deepEqual(p.drop, ['d']);
  assert.equal(computePatch({ a: { x: [1] } }, { a: { x: [1] } }), null);
  // Keys outside the shared set are neither sent nor dropped.
  assert.equal(computePatch({ palette: 'bio' }, { palette: 'neon' }, (k) => !DEVICE_KEYS.has(k)), null);
});

test('applying a patch to what the server holds gives the page settings', () => {
  let seed = 3;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const value = (depth = 0) => {
    const r = rand();
    if (r < 0.2) return Math.floor(rand() * 5);
    if (r < 0.35) return ['a', 'b', ''][Math.floor(rand() * 3)];
    if (r < 0.45) return [1, Math.floor(rand() * 3)];
    if (r < 0.55) return null;
    if (depth > 1) return true;
    const o = {};
    for (const k of ['p', 'q', 'r', 's']) if (rand() < 0.6) o[k] = value(depth + 1);
    return o;
  };
  const obj = () => {
    const o = {};
    for (const k of ['a', 'b', 'c', 'd', 'e', 'f']) if (rand() < 0.7) o[k] = value();
    return o;
  };
  for (let t = 0; t < 300; t++) {
    const known = obj();
    const cfg = obj();
    const p = computePatch(known, cfg);
    const after = p ? applyPatch(known, p) : known;
    assert.deepEqual(after, JSON.parse(JSON.stringify(cfg)), `case ${t}`);
  }
});

test('a server list under an object key is replaced by an object', () => {
  assert.deepEqual(applyPatch({ k: [1, 2] }, { set: {}, obj: { k: { upd: { a: 1 }, del: [] } }, drop: [] }), { k: { a: 1 } });
});

test('merging the server settings', () => {
  const cfg = { palette: 'bio', show: { legend: true, feed: true, extra: 1 }, pins: ['a'], mine: 1 };
  const known = { palette: 'bio', show: { legend: true, feed: true, extra: 1 }, pins: ['a'], mine: 1 };
  const server = { palette: 'neon', show: { legend: false, feed: true }, pins: ['a'] };
  const changed = mergeServerSettings(cfg, known, server, () => true, { mine: 0 });
  assert.deepEqual(changed.sort(), ['mine', 'palette', 'show']);
  assert.equal(cfg.palette, 'neon');
  assert.deepEqual(cfg.show, { legend: false, feed: true });
  assert.equal(cfg.mine, 0, 'a key gone on the server falls back to its default');
  assert.deepEqual(known, { palette: 'neon', show: { legend: false, feed: true }, pins: ['a'] });
});

test('the phone keeps its own look', () => {
  const server = { palette: 'neon', panels: { feed: { x: 1 } }, quiz: { a: 1 } };
  const phone = { palette: 'paper', gfx: 2, quiz: { stale: 1 } };
  const c = loadPhoneSettings(server, phone);
  assert.equal(c.palette, 'paper');
  assert.equal(c.gfx, 2);
  assert.deepEqual(c.panels, {});
  assert.deepEqual(c.quiz, { a: 1 });
});

// A fake server: the settings file, the patch rule of the real one and a log of posts.
function fakeServer(initial = {}) {
  const srv = { saved: JSON.parse(JSON.stringify(initial)), posts: [], fail: 0, gate: null };
  srv.fetch = async (url, opts = {}) => {
    assert.equal(url, '/settings');
    if (opts.method === 'POST') {
      const body = JSON.parse(opts.body);
      srv.posts.push({ body, keepalive: opts.keepalive });
      if (srv.gate) await srv.gate;
      if (srv.fail > 0) {
        srv.fail--;
        return { ok: false, status: 400 };
      }
      srv.saved = body._patch ? applyPatch(srv.saved, body) : body;
      return { ok: true, status: 204 };
    }
    const snapshot = JSON.parse(JSON.stringify(srv.saved));
    return { ok: true, status: 200, json: async () => snapshot };
  };
  return srv;
}

function timers() {
  const t = { list: [], now: 0 };
  t.setTimeout = (fn, ms) => {
    const h = { fn, at: t.now + ms };
    t.list.push(h);
    return h;
  };
  t.clearTimeout = (h) => {
    t.list = t.list.filter((x) => x !== h);
  };
  t.advance = (ms) => {
    t.now += ms;
    const due = t.list.filter((x) => x.at <= t.now);
    t.list = t.list.filter((x) => x.at > t.now);
    for (const h of due) h.fn();
  };
  return t;
}

test('saves wait 400 ms after the last change and send only the changed keys', async () => {
  const srv = fakeServer({ palette: 'bio', show: { legend: true, feed: true, stats: true } });
  const t = timers();
  const cfg = loadSettings(srv.saved);
  const sync = new SettingsSync({ cfg, serverSaved: srv.saved, fetch: srv.fetch, setTimeout: t.setTimeout, clearTimeout: t.clearTimeout, cid: 'abc' });
  // The first save after load also writes defaults the server lacked; take them out of the way.
  await sync.save();
  srv.posts.length = 0;
  cfg.palette = 'neon';
  sync.schedule();
  t.advance(300);
  cfg.show.feed = false;
  sync.schedule();
  t.advance(300);
  assert.equal(srv.posts.length, 0, 'a new change restarts the wait');
  t.advance(100);
  await sync.chain;
  assert.equal(srv.posts.length, 1);
  const body = srv.posts[0].body;
  assert.equal(body._patch, 1);
  assert.equal(body.cid, 'abc');
  assert.deepEqual(body.set, { palette: 'neon' });
  assert.deepEqual(body.obj, { show: { upd: { feed: false }, del: [] } });
  assert.deepEqual(body.drop, []);
  assert.equal(srv.saved.palette, 'neon');
  assert.equal(srv.saved.show.feed, false);
  await sync.save();
  assert.equal(srv.posts.length, 1, 'nothing changed, nothing sent');
});

test('a refused save is sent again with the next one', async () => {
  const srv = fakeServer({});
  const cfg = loadSettings({});
  const sync = new SettingsSync({ cfg, serverSaved: {}, fetch: srv.fetch, cid: 'x' });
  await sync.save();
  const before = srv.posts.length;
  srv.fail = 1;
  cfg.palette = 'ocean';
  await sync.save();
  assert.equal(srv.saved.palette, 'bio', 'the refused change did not land');
  cfg.nodeSize = 2;
  await sync.save();
  const last = srv.posts[srv.posts.length - 1].body;
  assert.equal(srv.posts.length, before + 2);
  assert.deepEqual(last.set, { palette: 'ocean', nodeSize: 2 });
  assert.equal(srv.saved.palette, 'ocean');
});

test('saves are chained: the second waits for the first', async () => {
  const srv = fakeServer({});
  const cfg = loadSettings({});
  const sync = new SettingsSync({ cfg, serverSaved: loadSettings({}), fetch: srv.fetch, cid: 'x' });
  let open;
  srv.gate = new Promise((r) => { open = r; });
  cfg.palette = 'neon';
  const first = sync.save();
  await new Promise((r) => setImmediate(r));
  cfg.palette = 'mono';
  sync.save();
  await new Promise((r) => setImmediate(r));
  assert.equal(srv.posts.length, 1, 'the second post waits');
  srv.gate = null;
  open();
  await first;
  await sync.chain;
  assert.deepEqual(srv.posts.map((p) => p.body.set.palette), ['neon', 'mono']);
  assert.equal(srv.saved.palette, 'mono');
});

test('hiding the page sends a pending save at once as keep-alive', async () => {
  const srv = fakeServer({});
  const t = timers();
  const cfg = loadSettings({});
  const sync = new SettingsSync({ cfg, serverSaved: loadSettings({}), fetch: srv.fetch, setTimeout: t.setTimeout, clearTimeout: t.clearTimeout });
  cfg.labels = 30;
  sync.schedule();
  await sync.flush();
  assert.equal(srv.posts.length, 1);
  assert.equal(srv.posts[0].keepalive, true);
  cfg.colors = { big: 'x'.repeat(70000) };
  sync.schedule();
  await sync.flush();
  assert.equal(srv.posts[1].keepalive, false, 'bodies of 60,000 characters or more are sent normally');
});

test('a settings event from another window pulls; one from this window does not', async () => {
  const srv = fakeServer(loadSettings({}));
  const changedKeys = [];
  const cfg = loadSettings(srv.saved);
  const sync = new SettingsSync({ cfg, serverSaved: srv.saved, fetch: srv.fetch, cid: 'me', onChanged: (k) => changedKeys.push(...k) });
  srv.saved = { ...srv.saved, palette: 'ember', show: { legend: false, feed: true, stats: true } };
  assert.equal(sync.onEvent({ kind: 'settings', cid: 'me' }), null);
  assert.equal(cfg.palette, 'bio');
  await sync.onEvent({ kind: 'settings', cid: 'other' });
  assert.equal(cfg.palette, 'ember');
  assert.equal(cfg.show.legend, false);
  assert.deepEqual(changedKeys.sort(), ['palette', 'show']);
  // Taking the server's values doesn't send them back.
  await sync.save();
  assert.equal(srv.posts.length, 0);
});

test('pulled settings get the checks saved ones get', async () => {
  const start = loadSettings({ v: 9, bg: '#101010', accent: '#202020', colors: { Biology: '#ff0000' } });
  const srv = fakeServer(start);
  const cfg = loadSettings(srv.saved);
  const changedKeys = [];
  const sync = new SettingsSync({ cfg, serverSaved: srv.saved, fetch: srv.fetch, cid: 'me', onChanged: (k) => changedKeys.push(...k) });
  const cases = [
    // key, what the server holds, what the page takes
    ['bg', 'red;background:url(x)', DEFAULTS.bg],
    ['bg2', '#12345', DEFAULTS.bg2],
    ['accent', { r: 1 }, DEFAULTS.accent],
    ['linkOne', LONG, DEFAULTS.linkOne],
    ['sigOne', '#abcdef', '#abcdef'],
    ['colors', { Biology: 'url(x)', History: '#00ff00' }, { History: '#00ff00' }],
    ['scale', { links: ['#000', 'expression(x)'] }, {}],
    ['nodeSize', 'huge', DEFAULTS.nodeSize],
    ['labels', 40, 40],
    ['pins', 'not a list', []],
    ['note', { ...DEFAULTS.note, alpha: 'x' }, DEFAULTS.note],
    ['flashcards', { deck: [1] }, { deck: [1] }],
  ];
  srv.saved = { ...srv.saved };
  for (const [k, held] of cases) srv.saved[k] = held;
  await sync.onEvent({ kind: 'settings', cid: 'other' });
  for (const [k, , want] of cases) assert.deepEqual(cfg[k], want, k);
  assert.deepEqual(changedKeys.sort(), cases.map(([k]) => k).sort());
  // The checked values are what the page saves next: the server's file is mended.
  await sync.save();
  for (const [k, , want] of cases) assert.deepEqual(srv.saved[k], want, `saved ${k}`);
});

test('the phone never sends or takes device keys', async () => {
  const server = loadSettings({});
  const srv = fakeServer(server);
  const cfg = loadPhoneSettings(server, { palette: 'paper' });
  const sync = new SettingsSync({ cfg, serverSaved: server, phone: true, fetch: srv.fetch, cid: 'ph' });
  cfg.palette = 'neon';
  cfg.panels = { feed: { x: 3, y: 4 } };
  cfg.quiz = { n1: 0.8 };
  await sync.save();
  assert.equal(srv.posts.length, 1);
  assert.deepEqual(Object.keys(srv.posts[0].body.set).concat(Object.keys(srv.posts[0].body.obj)), ['quiz']);
  srv.saved = { ...srv.saved, palette: 'ocean', panels: { legend: { x: 0, y: 0 } }, quiz: { n1: 0.9 } };
  await sync.pull();
  assert.equal(cfg.palette, 'neon');
  assert.deepEqual(cfg.panels, { feed: { x: 3, y: 4 } });
  assert.deepEqual(cfg.quiz, { n1: 0.9 });
});

test('pulls never overlap; one asked for meanwhile runs afterwards', async () => {
  const srv = fakeServer({ palette: 'bio' });
  let gets = 0;
  let release;
  const gate = new Promise((r) => { release = r; });
  const fetch = async (url, opts = {}) => {
    if (opts.method !== 'POST') {
      gets++;
      if (gets === 1) await gate;
    }
    return srv.fetch(url, opts);
  };
  const cfg = loadSettings({ palette: 'bio' });
  const sync = new SettingsSync({ cfg, serverSaved: { ...cfg }, fetch, cid: 'me' });
  const p1 = sync.pull();
  const p2 = sync.pull();
  const p3 = sync.pull();
  srv.saved = { ...srv.saved, palette: 'neon' };
  await new Promise((r) => setImmediate(r));
  assert.equal(gets, 1);
  release();
  await Promise.all([p1, p2, p3]);
  assert.equal(gets, 2, 'the requests made meanwhile fold into one more pull');
  assert.equal(cfg.palette, 'neon');
});

test('a failed pull changes nothing', async () => {
  const cfg = loadSettings({});
  const sync = new SettingsSync({ cfg, serverSaved: {}, fetch: async () => { throw new Error('offline'); } });
  await sync.pull();
  assert.deepEqual(cfg, loadSettings({}));
});

test('a pull whose answer is older than a save made meanwhile does not undo the change', async () => {
  // The answer to the pull is taken before the save lands, and arrives after it was sent.
  const srv = fakeServer(loadSettings({ cloze: [] }));
  let answered;
  const answer = new Promise((r) => { answered = r; });
  let gets = 0;
  const fetch = async (url, opts = {}) => {
    if (opts.method === 'POST') return srv.fetch(url, opts);
    gets++;
    const stale = await srv.fetch(url, opts);
    if (gets === 1) await answer;
    return stale;
  };
  const cfg = loadSettings(srv.saved);
  const sync = new SettingsSync({ cfg, serverSaved: srv.saved, fetch, cid: 'me' });
  const pulled = sync.onEvent({ kind: 'settings', cid: 'other' });
  await new Promise((r) => setImmediate(r));
  cfg.cloze = [{ k: 'a1', f: 'The _____ controls it.', b: 'membrane', p: 'Bio' }];
  await sync.save();
  answered();
  await pulled;
  assert.equal(gets, 2, 'the older answer is set aside and the server asked again');
  assert.equal(cfg.cloze.length, 1, 'the page keeps its change');
  // The next change to the same list keeps the first entry on the server.
  cfg.cloze = [...cfg.cloze, { k: 'b2', f: 'A _____ makes proteins.', b: 'ribosome', p: 'Bio' }];
  await sync.save();
  assert.deepEqual(srv.saved.cloze.map((c) => c.k), ['a1', 'b2']);
});

test('a change made while a pull is on its way is saved, not overwritten by the answer', async () => {
  const srv = fakeServer(loadSettings({}));
  let answered;
  const answer = new Promise((r) => { answered = r; });
  let gets = 0;
  const fetch = async (url, opts = {}) => {
    if (opts.method !== 'POST' && ++gets === 1) {
      const r = await srv.fetch(url, opts);
      await answer;
      return r;
    }
    return srv.fetch(url, opts);
  };
  const t = timers();
  const cfg = loadSettings(srv.saved);
  const sync = new SettingsSync({ cfg, serverSaved: srv.saved, fetch, cid: 'me', setTimeout: t.setTimeout, clearTimeout: t.clearTimeout });
  const pulled = sync.pull();
  await new Promise((r) => setImmediate(r));
  // Another window changed the palette; this one changes it too before the answer comes.
  srv.saved = { ...srv.saved, palette: 'ember' };
  cfg.palette = 'neon';
  sync.schedule();
  answered();
  await pulled;
  assert.equal(cfg.palette, 'neon', 'the later local change wins');
  assert.equal(srv.saved.palette, 'neon');
});

test('leaving the page sends the last change at once even while an earlier save is on its way', async () => {
  const srv = fakeServer(loadSettings({}));
  const t = timers();
  const cfg = loadSettings(srv.saved);
  const sync = new SettingsSync({ cfg, serverSaved: srv.saved, fetch: srv.fetch, setTimeout: t.setTimeout, clearTimeout: t.clearTimeout });
  srv.gate = new Promise(() => {}); // the first post never finishes: the page unloads first
  cfg.palette = 'neon';
  sync.save();
  cfg.xp = 40;
  sync.schedule();
  sync.flush();
  await new Promise((r) => setImmediate(r));
  assert.equal(srv.posts.length, 2, 'the keep-alive post left without waiting');
  const last = srv.posts.find((p) => p.keepalive);
  assert.deepEqual(last && last.body.set, { xp: 40 });
});

test('once its event stream is open the page takes what was saved after its document was built', async () => {
  // The page before a reload sent its last card as it went; the new page's document lacks it.
  const doc = loadSettings({ cloze: [{ k: 'a1', f: 'One _____.', b: 'x', p: 'Bio' }] });
  const srv = fakeServer({ ...doc, cloze: [...doc.cloze, { k: 'b2', f: 'Two _____.', b: 'y', p: 'Bio' }] });
  const changed = [];
  const cfg = loadSettings(doc);
  const sync = new SettingsSync({ cfg, serverSaved: doc, fetch: srv.fetch, cid: 'new', onChanged: (k) => changed.push(...k) });
  await sync.connected();
  assert.deepEqual(cfg.cloze.map((c) => c.k), ['a1', 'b2']);
  assert.deepEqual(changed, ['cloze']);
  cfg.cloze.push({ k: 'c3', f: 'Three _____.', b: 'z', p: 'Bio' });
  await sync.save();
  assert.deepEqual(srv.saved.cloze.map((c) => c.k), ['a1', 'b2', 'c3'], 'no card is lost by the next save');
});
