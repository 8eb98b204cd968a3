import { test } from 'node:test';
import assert from 'node:assert/strict';
import { App } from '../../engine/page/src/app.js';
import { loadSettings } from '../../engine/page/src/settings.js';

function makeDoc(n = 30) {
  const nodes = Array.from({ length: n }, (_, k) => ({ n: `N${k}`, g: k % 3, l: 0, p: `G${k % 3}/N${k}`, m: 0, c: 0 }));
  const links = [];
  for (let k = 1; k < n; k++) links.push([Math.floor(k / 2), k]);
  return { vault: 'V', nodes, links, groups: [{ name: 'A', color: '#5ee0ff' }, { name: 'B', color: '#ffd166' }, { name: 'Ideas', color: '#b388ff' }], layers: [] };
}

// Everything random the view does in a short session: placing, firing, arrivals, ambient
// firing, a note added live. Returns what it left behind.
function session(seed) {
  const app = new App({ doc: makeDoc(), mode: { live: true }, cfg: loadSettings({ v: 9 }), canvas: null, seed });
  app.w = 800;
  app.h = 600;
  const placed = Array.from(app.graph.pos.subarray(0, app.graph.n * 3));
  app.fire(0, 5, null, false, 0);
  app.onEvent({ kind: 'create', i: 30, node: { n: 'Fresh', g: 1, l: 0, p: 'G1/Fresh', m: 1, c: 1 }, add: [[3, 30]] }, 5);
  for (let t = 16; t < 3000; t += 16) app.step(t);
  const sig = [];
  for (let k = 0; k < app.signals.count; k++) sig.push([app.signals.from[k], app.signals.to[k], app.signals.dur[k]]);
  return { placed, fresh: Array.from(app.graph.pos.subarray(90, 93)), sig };
}

test("the view's random choices come from its seeded source: one seed, one session", () => {
  const real = Math.random;
  Math.random = () => {
    throw new Error('Math.random used');
  };
  let a, b, c;
  try {
    a = session(42);
    b = session(42);
    c = session(43);
  } finally {
    Math.random = real;
  }
  assert.deepEqual(a, b, 'the same seed gives the same placing, firing and live placing');
  assert.ok(a.sig.length > 0, 'signals were fired');
  assert.notDeepEqual(a.placed, c.placed, 'another seed places notes elsewhere');
});
