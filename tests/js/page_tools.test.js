import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ToolRegistry, CORE_KEYS, checkTool, keyOf, keyName } from '../../engine/page/src/tools/registry.js';
import { TOOLS } from '../../engine/page/src/tools/index.js';
import { jsonClient, RouteError, OFFLINE } from '../../engine/page/src/tools/client.js';
import { App } from '../../engine/page/src/app.js';
import { loadSettings } from '../../engine/page/src/settings.js';

const tool = (over = {}) => ({ id: 'quiz', label: 'Quiz', open() {}, ...over });

test('a tool declaration that is not whole is refused with a sentence naming it', () => {
  const cases = [
    [null, /declared as an object/],
    [tool({ id: '' }), /A tool needs an id/],
    [tool({ id: 'Quiz Me' }), /Tool "Quiz Me" needs an id/],
    [tool({ id: 'x'.repeat(49) }), /needs an id/],
    [tool({ lable: 'typo' }), /Tool "quiz" declares "lable"/],
    [tool({ label: '  ' }), /Tool "quiz" needs a label/],
    [tool({ open: 'quiz.html' }), /Tool "quiz" needs an open function/],
    [tool({ key: 'E' }), /has the key "E"/],
    [tool({ key: 'ab' }), /has the key "ab"/],
    [tool({ key: 'ctrl+1' }), /has the key "ctrl\+1"/],
    [tool({ key: 'alt+q' }), /has the key "alt\+q"/],
    [tool({ events: 'timercmd', onEvent() {} }), /event kinds/],
    [tool({ events: ['Timer Cmd'], onEvent() {} }), /event kinds/],
    [tool({ events: ['timercmd'] }), /listens to timercmd but has no onEvent/],
    [tool({ menu: 'More' }), /true or false for its menu entry/],
  ];
  for (const [spec, want] of cases) assert.throws(() => checkTool(spec), want, JSON.stringify(spec && { ...spec, open: typeof spec.open }));
  const ok = checkTool(tool({ key: 'ctrl+w', events: ['timercmd', 'timercmd'], onEvent() {} }));
  assert.deepEqual([ok.key, ok.menu, ok.events], ['ctrl+w', true, ['timercmd']]);
  assert.ok(Object.isFrozen(ok), 'a registered tool cannot be changed afterwards');
});

test('a second tool with a taken id or key is refused naming both, and nothing of it is kept', () => {
  const cases = [
    // [first, second, message]
    [tool({ id: 'quiz', label: 'Quiz', key: 'e' }), tool({ id: 'quiz', label: 'Quiz me', key: 'k' }), 'Two tools have the id "quiz": "Quiz" and "Quiz me".'],
    [tool({ id: 'quiz', label: 'Quiz', key: 'e' }), tool({ id: 'cards', label: 'Flashcards', key: 'e' }), 'Tools "Quiz" and "Flashcards" both want the key E.'],
    [tool({ id: 'close', label: 'Close tab', key: 'ctrl+w' }), tool({ id: 'shut', label: 'Shut', key: 'ctrl+w' }), 'Tools "Close tab" and "Shut" both want the key Ctrl+W.'],
  ];
  for (const [first, second, message] of cases) {
    const r = new ToolRegistry();
    r.register(first);
    assert.throws(() => r.register({ ...second, events: ['notify'], onEvent() {} }), { message });
    assert.equal(r.get(first.id).label, first.label, 'the first tool stays as it was');
    assert.equal(r.forKey(first.key).id, first.id, 'its key still opens the first tool');
    assert.equal(r.menuTools().length, 1);
    assert.equal(r.hears('notify'), false, 'the refused tool hears nothing');
    if (second.key !== first.key) assert.equal(r.forKey(second.key), null, 'the refused tool takes no key');
  }
});

test("the core's keys are refused to tools, naming what the page uses them for", () => {
  for (const c of CORE_KEYS) {
    for (const key of c.keys.filter((k) => /^[a-z0-9]$/.test(k))) {
      const r = new ToolRegistry();
      assert.throws(() => r.register(tool({ key })), { message: `Tool "Quiz" can't have the key ${keyName(key)}: the page uses it for "${c.label}".` });
    }
  }
  // The letters the core answers to are exactly the single-letter keys listed.
  const letters = CORE_KEYS.flatMap((c) => c.keys).filter((k) => /^[a-z]$/.test(k)).sort();
  assert.deepEqual(letters, ['b', 'f']);
});

test("the page's own tools register together without a clash", () => {
  const r = new ToolRegistry();
  r.registerAll(TOOLS);
  for (const t of TOOLS) assert.ok(r.get(t.id), `${t.id} is registered`);
  // The More menu lists every tool that doesn't ask to stay out of it, in their order.
  assert.deepEqual(r.menuTools().map((t) => t.id), TOOLS.filter((t) => t.menu !== false).map((t) => t.id));
  assert.ok(r.get('mini-timer'), 'the mini timer is a tool like any other');
});

test('the shortcuts list is the core keys and the keys of registered tools, nothing else', () => {
  const r = new ToolRegistry();
  r.registerAll([
    tool({ id: 'quiz', label: 'Quiz on the selected note', key: 'e' }),
    tool({ id: 'close-tab', label: 'Close the note tab', key: 'ctrl+w', menu: false }),
    tool({ id: 'no-key', label: 'No key' }),
  ]);
  const rows = r.shortcuts();
  assert.deepEqual(rows.slice(0, CORE_KEYS.length), CORE_KEYS.map((c) => [c.shown, c.label]));
  assert.deepEqual(rows.slice(CORE_KEYS.length), [['E', 'Quiz on the selected note'], ['Ctrl+W', 'Close the note tab']]);
  assert.ok(!rows.some(([, what]) => what === 'No key'));
  assert.deepEqual(r.menuTools().map((t) => t.id), ['quiz', 'no-key'], 'a tool may stay out of the menu');
  // Each listed tool key opens its tool.
  const opened = [];
  const r2 = new ToolRegistry(() => ({ marker: 1 }));
  r2.register(tool({ id: 'quiz', key: 'e', open: (ctx) => opened.push(ctx.marker) }));
  assert.equal(r2.open(r2.forKey('e').id), true);
  assert.equal(r2.open('nothing'), false);
  assert.deepEqual(opened, [1]);
});

test('keys are read from key events the way tools name them', () => {
  const cases = [
    [{ key: 'E' }, 'e'],
    [{ key: 'e' }, 'e'],
    [{ key: 'Escape' }, 'escape'],
    [{ key: '?' }, '?'],
    [{ key: 'w', ctrlKey: true }, 'ctrl+w'],
    [{ key: 'W', ctrlKey: true }, 'ctrl+w'],
    [{ key: '1', ctrlKey: true }, null],
    [{ key: 'e', altKey: true }, null],
    [{ key: 'e', metaKey: true }, null],
  ];
  for (const [e, want] of cases) assert.equal(keyOf(e), want, JSON.stringify(e));
});

test('a live event reaches the tools that declared its kind, and only them', () => {
  const heard = [];
  let made = 0;
  const r = new ToolRegistry(() => ({ made: ++made }));
  r.registerAll([
    tool({ id: 'timer', label: 'Timer', events: ['timercmd'], onEvent: (ev, ctx) => heard.push(['timer', ev.cmd, ctx.made]) }),
    tool({ id: 'broken', label: 'Broken', events: ['timercmd'], onEvent: () => { throw new Error('boom'); } }),
    tool({ id: 'bell', label: 'Bell', events: ['notify', 'timercmd'], onEvent: (ev) => heard.push(['bell', ev.kind]) }),
    tool({ id: 'deaf', label: 'Deaf', onEvent: () => heard.push(['deaf']) }),
  ]);
  const quiet = console.error;
  console.error = () => {};
  try {
    assert.equal(r.deliver({ kind: 'timercmd', cmd: 'hello' }), true);
  } finally {
    console.error = quiet;
  }
  assert.equal(r.deliver({ kind: 'notify' }), true);
  assert.equal(r.deliver({ kind: 'reminders' }), false);
  assert.equal(r.deliver(null), false);
  assert.deepEqual(heard, [['timer', 'hello', 1], ['bell', 'timercmd'], ['bell', 'notify']], 'a failing tool keeps the event from no other');
  assert.equal(made, 1, "the tools' arguments are made once");
});

test('the app hands live events to the tools and still draws graph events', () => {
  const heard = [];
  const tools = new ToolRegistry();
  tools.register(tool({ id: 'watch', label: 'Watch', events: ['timercmd', 'edit'], onEvent: (ev) => heard.push(ev.kind) }));
  const doc = {
    vault: 'V', nodes: Array.from({ length: 4 }, (_, k) => ({ n: `N${k}`, g: 0, l: 0, p: `N${k}`, m: 0, c: 0 })),
    links: [[0, 1]], groups: [{ name: 'A', color: '#5ee0ff' }], layers: [],
  };
  const app = new App({ doc, mode: { live: true }, cfg: loadSettings({ v: 9 }), canvas: null, tools });
  const core = [];
  app.listen('settings', (ev) => core.push(ev.cid));
  app.onEvent({ kind: 'timercmd', cmd: 'toggle' });
  app.onEvent({ kind: 'settings', cid: 'w2' });
  app.onEvent({ kind: 'edit', i: 1 }, 10);
  assert.deepEqual(heard, ['timercmd', 'edit']);
  assert.deepEqual(core, ['w2']);
  assert.equal(app.feed.rows.length, 1, 'only the edit is a feed row');
  assert.equal(app.feed.rows[0].kind, 'edit');
});

// A stand-in for the page's fetch: answers from a table, records what was asked.
function fakeFetch(answer) {
  const asked = [];
  const fetch = async (path, init = {}) => {
    asked.push({ path, init });
    const a = typeof answer === 'function' ? answer(path, init) : answer;
    if (a instanceof Error) throw a;
    return { ok: a.status >= 200 && a.status < 300, status: a.status, text: async () => a.body };
  };
  return { fetch, asked };
}

test('the route client speaks JSON and turns refusals into the engine’s own sentence', async () => {
  const cases = [
    // [answer, result or error message, status]
    [{ status: 200, body: '{"notes":[1,2]}' }, { notes: [1, 2] }],
    [{ status: 200, body: '' }, null],
    [{ status: 404, body: '{"error":"No note named x."}' }, 'No note named x.', 404],
    [{ status: 400, body: '{"error":"   "}' }, 'The viewer refused the request (400).', 400],
    [{ status: 500, body: '<html>oops</html>' }, 'The viewer refused the request (500).', 500],
    [{ status: 200, body: '{"cut' }, 'The viewer sent an answer that could not be read.', 200],
    [new TypeError('Failed to fetch'), OFFLINE, 0],
  ];
  for (const [answer, want, status] of cases) {
    const { fetch } = fakeFetch(answer);
    const c = jsonClient({ fetch });
    if (typeof want === 'string') {
      await assert.rejects(c.get('/x'), (err) => err instanceof RouteError && err.message === want && err.status === status, want);
    } else {
      assert.deepEqual(await c.get('/x'), want);
    }
  }
});

test('the route client sends JSON bodies, encodes queries and asks nothing without a server', async () => {
  const { fetch, asked } = fakeFetch({ status: 200, body: '{"ok":true}' });
  const c = jsonClient({ fetch });
  await c.post('/capture', { text: 'a "quoted" & <b>bold</b> note' });
  await c.get('/search', { q: 'cell & membrane/ä', limit: 5, skip: null });
  assert.equal(asked[0].init.method, 'POST');
  assert.equal(asked[0].init.headers['Content-Type'], 'application/json');
  assert.deepEqual(JSON.parse(asked[0].init.body), { text: 'a "quoted" & <b>bold</b> note' });
  assert.equal(asked[1].path, '/search?q=cell+%26+membrane%2F%C3%A4&limit=5');
  const off = fakeFetch({ status: 200, body: '{}' });
  await assert.rejects(jsonClient({ fetch: off.fetch, live: false }).get('/notifications'), /needs the live viewer/);
  assert.equal(off.asked.length, 0);
});
