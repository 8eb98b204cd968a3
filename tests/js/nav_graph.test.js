// Path finder, focus set and replay order on small fixture graphs.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {findPath, noPathText, pathText, focusSet, beadAt, pathCameraDistance} from '../../engine/page/src/nav/path.js';
import {replayOrder, shownAt, advance, replayLabel} from '../../engine/page/src/nav/replay.js';
import {Graph} from '../../engine/page/src/graph.js';

// 0-1-2-3 in a line, 0-4-3 a shorter way round, 5-6 on their own, 7 alone.
function fixture() {
  const nodes = Array.from({ length: 8 }, (_, i) => ({ n: `N${i}`, p: `N${i}`, g: i === 4 ? 1 : 0 }));
  const links = [[0, 1], [1, 2], [2, 3], [0, 4], [4, 3], [5, 6]];
  return new Graph({ nodes, links, groups: [{ name: 'A' }, { name: 'B' }] });
}

test('the path finder returns a shortest chain, or null, and only enters allowed notes', () => {
  const g = fixture();
  const cases = [
    { from: 0, to: 3, enter: undefined, want: [0, 4, 3] },
    { from: 3, to: 0, enter: undefined, want: [3, 4, 0] },
    // The short way's middle note is hidden (its group switched off): the long way is taken.
    { from: 0, to: 3, enter: (i) => g.grp[i] !== 1, want: [0, 1, 2, 3] },
    // Hiding the only way between them leaves no chain.
    { from: 1, to: 3, enter: (i) => i !== 2 && i !== 0, want: null },
    { from: 0, to: 6, enter: undefined, want: null },
    { from: 7, to: 0, enter: undefined, want: null },
    { from: 5, to: 5, enter: undefined, want: [5] },
    { from: 0, to: 99, enter: undefined, want: null },
    { from: -1, to: 2, enter: undefined, want: null },
  ];
  for (const c of cases) assert.deepEqual(findPath(g.adj, c.from, c.to, c.enter), c.want, `${c.from} → ${c.to}`);
  // Scratch arrays are reused across calls: an earlier search's marks don't leak into the next.
  assert.deepEqual(findPath(g.adj, 1, 4), [1, 0, 4]);
  assert.deepEqual(findPath(g.adj, 2, 4), [2, 3, 4]);
});

test('a path between groups with one switched off is not found, and the message says why', () => {
  const g = fixture();
  const hidden = new Set([1]);
  const chain = findPath(g.adj, 0, 4, (i) => !hidden.has(g.grp[i]));
  assert.equal(chain, null);
  assert.equal(noPathText('N0', 'N4', hidden.size > 0), 'No chain of links connects “N0” and “N4” while some notes are hidden.');
  assert.equal(noPathText('N0', 'N7', false), 'No chain of links connects “N0” and “N7”.');
  assert.equal(pathText('A', 'B', 1), 'Path A → B · 1 link');
  assert.equal(pathText('A', 'B', 3), 'Path A → B · 3 links');
});

test('the path finder on a long chain reads the whole way back', () => {
  const n = 20000;
  const adj = Array.from({ length: n }, (_, i) => [i - 1, i + 1].filter((j) => j >= 0 && j < n));
  const chain = findPath(adj, 0, n - 1);
  assert.equal(chain.length, n);
  assert.ok(chain.every((v, k) => v === k));
});

test('focus takes notes up to the depth and never expands a big hub after the first step', () => {
  // 0 links to 1; 1 links to the hub 2; the hub has 200 other links (3..202); 203 hangs off 1.
  const adj = Array.from({ length: 205 }, () => []);
  const link = (a, b) => (adj[a].push(b), adj[b].push(a));
  link(0, 1);
  link(1, 2);
  for (let k = 3; k < 203; k++) link(2, k);
  link(1, 203);
  link(203, 204);
  const dead = new Uint8Array(205);
  dead[204] = 1;
  const cases = [
    { start: 0, depth: 1, want: [0, 1] },
    { start: 0, depth: 2, want: [0, 1, 2, 203] },
    // Depth 3 goes on from 203 but 204 is deleted, and the hub still isn't expanded.
    { start: 0, depth: 3, want: [0, 1, 2, 203] },
    // Starting on the hub itself: its own links are the first step.
    { start: 2, depth: 1, size: 202 },
    { start: 204, depth: 2, want: [] },
  ];
  for (const c of cases) {
    const got = focusSet(adj, dead, c.start, c.depth);
    if (c.want) assert.deepEqual([...got].sort((a, b) => a - b), c.want, `from ${c.start}, depth ${c.depth}`);
    else assert.equal(got.size, c.size);
  }
});

test('replay order: creation time, else modification time, then index; timed only past an hour', () => {
  const cases = [
    { nodes: [{ c: 300 }, { c: 100 }, { c: 0, m: 200 }, { c: 100 }], dead: [0, 0, 0, 0], order: [1, 3, 2, 0], timed: false },
    { nodes: [{ c: 1000 }, { c: 1000 + 3601 }, { c: 500 }], dead: [0, 0, 0], order: [2, 0, 1], timed: true },
    // All within the same hour: no dates.
    { nodes: [{ c: 7200 }, { c: 7200 + 3599 }, { c: 7300 }], dead: [0, 0, 0], order: [0, 2, 1], timed: false },
    { nodes: [{ c: 5 }, { c: 1 }, { c: 2 }], dead: [0, 1, 0], order: [2, 0], timed: false },
    // No times at all: by index.
    { nodes: [{}, {}, {}], dead: [0, 0, 0], order: [0, 1, 2], timed: false },
  ];
  for (const c of cases) {
    const plan = replayOrder(c.nodes, Uint8Array.from(c.dead));
    assert.deepEqual(plan.order, c.order);
    assert.equal(plan.timed, c.timed);
  }
});

test('replay progress: count shown, speed, and the bar', () => {
  assert.deepEqual([0, 0.01, 0.5, 0.999, 1, 2, -1].map((p) => shownAt(p, 10)), [0, 0, 5, 10, 10, 10, 0]);
  assert.equal(advance(0, 13000, 1), 0.5);
  assert.equal(advance(0, 13000, 2), 1);
  assert.equal(advance(0.9, 26000, 1), 1);
  const plan = replayOrder([{ c: 10 }, { c: 20000 }], new Uint8Array(2));
  const name = (i) => `N${i}`;
  const date = (t) => `t${t}`;
  assert.deepEqual(replayLabel(plan, 0, name, date), { what: 'The beginning', count: '0 / 2 notes' });
  assert.deepEqual(replayLabel(plan, 2, name, date), { what: 't20000 · N1', count: '2 / 2 notes' });
  const flat = replayOrder([{ c: 10 }, { c: 20 }], new Uint8Array(2));
  assert.equal(replayLabel(flat, 1, name, date).what, 'N0');
});

test('the bead runs 700 ms a link with easing, then pauses 900 ms', () => {
  const cases = [
    [0, 3, { link: 0, t: 0, arrived: false }],
    [350, 3, { link: 0, t: 0.5, arrived: false }],
    [700, 3, { link: 1, t: 0, arrived: false }],
    [2100, 3, { link: 2, t: 1, arrived: true }],
    [2999, 3, { link: 2, t: 1, arrived: true }],
    [3000, 3, { link: 0, t: 0, arrived: false }],
  ];
  for (const [ms, links, want] of cases) assert.deepEqual(beadAt(ms, links), want, `${ms} ms`);
  assert.ok(beadAt(175, 1).t < 0.25, 'eased in');
});

test('the camera stands back for the farthest note of the path, at most 4000', () => {
  const pos = new Float32Array([0, 0, 0, 30, 40, 0, 3000, 0, 0]);
  assert.equal(pathCameraDistance(pos, [0, 1]), 2.6 * 50 + 80);
  assert.equal(pathCameraDistance(pos, [0, 1, 2]), 4000);
});
