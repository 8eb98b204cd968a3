import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Graph, noteRadius, EXTRA_CAPACITY } from '../../engine/page/src/graph.js';
import { applyGraphEvent } from '../../engine/page/src/live_events.js';
import { hash1, hash2, seededRandom, clientId } from '../../engine/page/src/hash.js';

const groups = [{ name: 'Biology', color: '#5ee0ff' }, { name: 'Ideas', color: '#ffd166' }];
const node = (k, g = 0) => ({ n: `N${k}`, g, l: 0, p: `x/N${k}`, m: 100 + k, c: 100 });
const doc = (n, links = []) => ({ nodes: Array.from({ length: n }, (_, k) => node(k)), links, groups });

test('the hash functions are fixed, fractional and spread out', () => {
  const seen = new Set();
  for (let i = 0; i < 2000; i++) {
    const a = hash1(i);
    const b = hash2(i, i * 7 + 1);
    assert.ok(a >= 0 && a < 1 && b >= 0 && b < 1);
    seen.add(Math.floor(a * 10));
  }
  assert.equal(seen.size, 10, 'hash1 reaches every tenth of the range');
  // Negative sines still give a fraction in [0, 1).
  const negative = [...Array(50).keys()].filter((i) => Math.sin(127.1 * i + 311.7) < 0);
  assert.ok(negative.length > 0);
  for (const i of negative) assert.ok(hash1(i) >= 0 && hash1(i) < 1);
});

test('the sprite generator is the 32-bit LCG of its seed', () => {
  const M = 2n ** 32n;
  for (const seed of [0, 1, 12345, 4294967295]) {
    let s = (BigInt(seed) * 2654435761n) % M;
    const r = seededRandom(seed);
    for (let k = 0; k < 50; k++) {
      s = (s * 1664525n + 1013904223n) % M;
      assert.equal(r(), Number(s) / 2 ** 32, `seed ${seed}, step ${k}`);
    }
  }
});

test('client ids are ten base-36 characters', () => {
  for (let k = 0; k < 50; k++) assert.match(clientId(), /^[0-9a-z]{10}$/);
});

test('the graph arrays hold the document with room for live notes', () => {
  const g = new Graph(doc(4, [[0, 1], [1, 2], [1, 2], [2, 2], [0, 9]]));
  assert.equal(g.cap, 4 + EXTRA_CAPACITY);
  assert.equal(g.pos.length, g.cap * 3);
  assert.equal(g.ecount, 2, 'duplicates, self links and unknown indexes are ignored');
  assert.deepEqual([...g.deg.subarray(0, 4)], [1, 2, 1, 0]);
  assert.equal(g.rad[1], Math.fround(noteRadius(2)));
  assert.deepEqual(g.hubs, [1, 0, 2, 3]);
  assert.equal(noteRadius(0), 2.6);
  assert.equal(noteRadius(1000), 15);
});

test('removing an edge keeps the edge index consistent', () => {
  const g = new Graph(doc(5, [[0, 1], [1, 2], [2, 3], [3, 4], [0, 4]]));
  assert.ok(g.removeEdge(2, 1));
  assert.ok(!g.removeEdge(1, 2));
  for (let e = 0; e < g.ecount; e++) assert.equal(g.ekey.get(g.key(g.ea[e], g.eb[e])), e);
  assert.ok(g.hasEdge(4, 0));
  assert.deepEqual(g.adj[1], [0]);
  assert.equal(g.deg[2], 1);
});

test('events of every kind change the graph as the server did', () => {
  const cases = [
    {
      name: 'create past a gap adds tombstones first',
      start: doc(10, [[0, 1]]),
      ev: { kind: 'create', i: 12, node: node(12), by: null, add: [[3, 12]] },
      check: (g, r) => {
        assert.equal(g.n, 13);
        assert.equal(g.dead[10], 1);
        assert.equal(g.dead[11], 1);
        assert.equal(g.dead[12], 0);
        assert.equal(g.nodes[12].n, 'N12');
        assert.ok(r.created && r.structural && r.live);
        assert.deepEqual(r.added, [[3, 12]]);
        assert.equal(g.liveCount, 11);
      },
    },
    {
      name: 'create with the next index adds no tombstone',
      start: doc(3),
      ev: { kind: 'create', i: 3, node: node(3), add: [] },
      check: (g, r) => {
        assert.equal(g.n, 4);
        assert.equal(g.liveCount, 4);
        assert.ok(r.created);
      },
    },
    {
      name: 'edit moves links and sets the time',
      start: doc(4, [[0, 1], [1, 2]]),
      ev: { kind: 'edit', i: 1, by: 'claude', add: [[1, 3]], rem: [[1, 2]], m: 999 },
      check: (g, r) => {
        assert.ok(g.hasEdge(1, 3) && !g.hasEdge(1, 2) && g.hasEdge(0, 1));
        assert.equal(g.nodes[1].m, 999);
        assert.deepEqual(r.added, [[1, 3]]);
        assert.deepEqual(r.removed, [[1, 2]]);
        assert.ok(r.structural);
      },
    },
    {
      name: 'delete drops every link and marks the note dead',
      start: doc(4, [[0, 1], [1, 2], [1, 3]]),
      ev: { kind: 'delete', i: 1, rem: [[0, 1], [1, 2], [1, 3]] },
      check: (g, r) => {
        assert.equal(g.dead[1], 1);
        assert.equal(g.ecount, 0);
        assert.equal(r.live, false);
        assert.ok(!g.hubs.includes(1), 'a dead note is no hub');
        assert.equal(g.n, 4, 'the index stays');
      },
    },
    {
      name: 'a new group arrives with its note',
      start: doc(2),
      ev: { kind: 'create', i: 2, node: { ...node(2), g: 2 }, group: { name: 'Chemistry', color: '#b388ff' }, gi: 2, add: [] },
      check: (g, r) => {
        assert.equal(g.groups[2].name, 'Chemistry');
        assert.equal(g.grp[2], 2);
        assert.ok(r.newGroup);
      },
    },
    {
      name: 'a read changes nothing structural',
      start: doc(2, [[0, 1]]),
      ev: { kind: 'read', i: 0, by: 'claude' },
      check: (g, r) => {
        assert.equal(r.structural, false);
        assert.equal(r.live, true);
        assert.equal(g.ecount, 1);
      },
    },
    {
      name: 'malformed parts are ignored',
      start: doc(3, [[0, 1]]),
      ev: { kind: 'edit', i: 1, add: [[1], 'x', [1, -2], [1, 99], [1.5, 2]], rem: null, m: 'soon' },
      check: (g, r) => {
        assert.equal(g.ecount, 1);
        assert.deepEqual(r.added, []);
        assert.equal(g.nodes[1].m, 101);
      },
    },
    {
      name: 'an event for an index the page never saw does nothing',
      start: doc(3),
      ev: { kind: 'edit', i: 50, add: [[0, 50]] },
      check: (g, r) => {
        assert.equal(g.n, 3);
        assert.equal(r.i, -1);
      },
    },
  ];
  for (const c of cases) {
    const g = new Graph(c.start);
    const r = applyGraphEvent(g, c.ev);
    g.rebuildHubs();
    try {
      c.check(g, r);
    } catch (err) {
      err.message = `${c.name}: ${err.message}`;
      throw err;
    }
    for (let e = 0; e < g.ecount; e++) assert.ok(!g.dead[g.ea[e]] && !g.dead[g.eb[e]], `${c.name}: no edge touches a tombstone`);
  }
});

test('live notes fill the spare room without reallocating', () => {
  const g = new Graph(doc(2));
  const pos = g.pos;
  for (let k = 2; k < 2 + EXTRA_CAPACITY; k++) applyGraphEvent(g, { kind: 'create', i: k, node: node(k), add: [[k - 1, k]] });
  assert.equal(g.n, 2 + EXTRA_CAPACITY);
  assert.equal(g.pos, pos);
  const r = applyGraphEvent(g, { kind: 'create', i: g.n, node: node(g.n) });
  assert.equal(r.created, false, 'a note past the capacity is refused, not written out of bounds');
  assert.equal(g.n, 2 + EXTRA_CAPACITY);
});
