import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Feed, FEED_MAX, linkText, clock, KINDS } from '../../engine/page/src/feed.js';
import { App } from '../../engine/page/src/app.js';
import { loadSettings } from '../../engine/page/src/settings.js';

test('events of one kind for one note within 20 s share a row', () => {
  const f = new Feed();
  const t0 = 1_000_000;
  const steps = [
    // [event, time, rows after, links on the top row, merged]
    [{ kind: 'edit', i: 3, links: 1 }, t0, 1, 1, false],
    [{ kind: 'edit', i: 3, links: 2, by: 'claude' }, t0 + 19_999, 1, 3, true],
    [{ kind: 'read', i: 3 }, t0 + 20_500, 2, 0, false],
    [{ kind: 'edit', i: 4 }, t0 + 21_000, 3, 0, false],
    // 20 s after the last update of the row for note 3, not after its first event.
    [{ kind: 'edit', i: 3 }, t0 + 39_000, 3, 3, true],
    [{ kind: 'edit', i: 3 }, t0 + 59_001, 4, 0, false],
    [{ kind: 'read', name: 'Gone Note' }, t0 + 60_000, 5, 0, false],
    [{ kind: 'read', name: 'gone note' }, t0 + 61_000, 5, 0, true],
    [{ kind: 'step', text: 'Reading' }, t0 + 62_000, 6, 0, false],
    [{ kind: 'step', text: 'Reading' }, t0 + 62_500, 7, 0, false],
  ];
  for (const [ev, time, rows, links, merged] of steps) {
    const r = f.add(ev, time);
    assert.equal(r.merged, merged, JSON.stringify(ev));
    assert.equal(f.rows.length, rows, JSON.stringify(ev));
    assert.equal(f.rows[0], r.row, 'the touched row moves to the top');
    assert.equal(r.row.links, links);
  }
  const edit3 = f.rows.find((r) => r.kind === 'edit' && r.i === 3 && r.links === 3);
  assert.equal(edit3.claude, true, 'the assistant mark stays once set');
  assert.equal(edit3.time, t0 + 39_000);
  assert.equal(f.add({ kind: 'bogus', i: 1 }, t0), null);
});

test('the feed keeps the newest 40 rows', () => {
  const f = new Feed();
  for (let i = 0; i < 45; i++) f.add({ kind: 'create', i }, i * 1000);
  assert.equal(f.rows.length, FEED_MAX);
  assert.equal(f.rows[0].i, 44);
  assert.equal(f.rows[39].i, 5);
});

test('feed texts', () => {
  assert.equal(linkText(0), '');
  assert.equal(linkText(1), '+1 new link');
  assert.equal(linkText(3), '+3 new links');
  assert.match(clock(Date.UTC(2026, 0, 1, 7, 5, 9)), /^\d\d:\d\d:\d\d$/);
  assert.deepEqual(Object.fromEntries(Object.entries(KINDS).map(([k, v]) => [k, v.label])),
    { read: 'Read', edit: 'Edited', create: 'Created', delete: 'Removed', step: 'Step' });
});

function makeApp(n = 10, links = [[0, 1], [1, 2], [2, 3]]) {
  const doc = {
    vault: 'V', nodes: Array.from({ length: n }, (_, k) => ({ n: `N${k}`, g: 0, l: 0, p: `N${k}`, m: 0, c: 0 })),
    links, groups: [{ name: 'A', color: '#5ee0ff' }], layers: [],
  };
  return new App({ doc, mode: { live: true, demo: false, static: false, phone: false }, cfg: loadSettings({ v: 9 }), canvas: null });
}

test('a live create for note 12 on a page that knows 0 to 9', () => {
  const app = makeApp();
  const changes = [];
  app.on((w) => changes.push(w));
  app.onEvent({ kind: 'create', i: 12, node: { n: 'Fresh', g: 0, l: 0, p: 'Fresh', m: 5, c: 5 }, by: 'claude', add: [[2, 12], [3, 12]] }, 1000);
  const g = app.graph;
  assert.equal(g.n, 13);
  assert.deepEqual([g.dead[10], g.dead[11], g.dead[12]], [1, 1, 0]);
  assert.ok(Number.isFinite(g.pos[36]), 'the new note was placed');
  const near = Math.hypot(g.pos[36] - g.pos[6], g.pos[37] - g.pos[7], g.pos[38] - g.pos[8]);
  assert.ok(near <= 16.01, `placed around its first neighbour (${near})`);
  // One impulse per new edge in the verb's colour, plus the burst from the note itself.
  let created = 0;
  for (let k = 0; k < app.signals.count; k++) if (app.signals.dur[k] === 1100 && app.signals.color[k] === KINDS.create.color) created++;
  assert.equal(created, 2);
  assert.equal(app.ripples.length, 1);
  assert.equal(app.ripples[0].dur, 2200);
  assert.deepEqual(app.trail.map((t) => t.i), [12]);
  assert.equal(app.followed, 12);
  assert.equal(app.feed.rows[0].links, 2);
  assert.equal(app.feed.rows[0].claude, true);
  assert.ok(changes.includes('structure'));
  assert.ok(app.sim.alpha >= 0.25);
});

test('reads only flash; deletes deselect; unknown kinds and broken events are skipped', () => {
  const app = makeApp();
  app.cfg.follow = false;
  app.onEvent({ kind: 'read', i: 1, by: null }, 0);
  assert.ok(Math.abs(app.graph.flash[1] - 0.9) < 1e-6, "a read flashes the note to 0.9");
  assert.equal(app.signals.count, 0, "a read fires nothing");
  assert.equal(app.ripples[0].dur, 1500);
  assert.equal(app.followed, -1, 'follow off');
  app.select(2, { burst: false });
  app.onEvent({ kind: 'delete', i: 2, rem: [[1, 2], [2, 3]] }, 10);
  assert.equal(app.selected, -1);
  assert.equal(app.graph.dead[2], 1);
  assert.equal(app.feed.rows[0].kind, 'delete');
  const rows = app.feed.rows.length;
  for (const bad of [null, 'x', { kind: 'explode', i: 1 }, { nokind: true }]) app.onEvent(bad, 20);
  assert.equal(app.feed.rows.length, rows);
  const hooked = [];
  app.listen('settings', (ev) => hooked.push(ev.cid));
  app.onEvent({ kind: 'settings', cid: 'w2' });
  assert.deepEqual(hooked, ['w2']);
});

test('the trail keeps the last ten notes the assistant touched', () => {
  const app = makeApp(14, []);
  for (let i = 0; i < 13; i++) app.onEvent({ kind: 'read', i, by: 'claude' }, i);
  assert.deepEqual(app.trail.map((t) => t.i), [3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
  app.onEvent({ kind: 'read', i: 13, by: null }, 20);
  assert.equal(app.trail.length, 10, 'events by the student leave the trail alone');
});
