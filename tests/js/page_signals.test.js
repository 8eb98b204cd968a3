import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Signals, MAX_SIGNALS, Ambient, pickHub, randomLook, smoothstep } from '../../engine/page/src/signals.js';

test('the 421st signal is not started', () => {
  const s = new Signals();
  for (let k = 0; k < MAX_SIGNALS; k++) assert.ok(s.launch(0, 1, 0, 500, 2, 1, 1));
  assert.equal(s.count, 420);
  assert.equal(s.launch(0, 1, 0, 500, 2, 1, 1), false);
  assert.equal(s.count, 420);
});

test('finished signals arrive once and free their slot', () => {
  const s = new Signals(8);
  s.launch(1, 2, 0, 500, 3, 1, 1, 0, '#fff');
  s.launch(3, 4, 0, 1000, 2, 1, 1);
  s.launch(5, 6, 100, 500, 1, 1, 1);
  const arrived = [];
  s.advance(550, 1, (f, t, e, c) => arrived.push([f, t, e, c]));
  assert.deepEqual(arrived, [[1, 2, 3, '#fff']]);
  assert.equal(s.count, 2);
  s.advance(600, 1, (f, t) => arrived.push([f, t]));
  assert.deepEqual(arrived.slice(1), [[5, 6]]);
  // Speed scales the travel time.
  s.advance(700, 2, (f, t) => arrived.push([f, t]));
  assert.deepEqual(arrived.slice(2), [[3, 4]]);
  assert.equal(s.count, 0);
});

test('ambient firing: one every 520 ms of activity, 260 on a static page, six per frame at most', () => {
  const a = new Ambient();
  assert.equal(a.tick(519, 1, 1, false), 0);
  assert.equal(a.tick(1, 1, 1, false), 1);
  assert.equal(new Ambient().tick(520, 1, 1, true), 2);
  assert.equal(new Ambient().tick(1040, 0.5, 1, false), 1, 'sigAmount scales');
  assert.equal(new Ambient().tick(1040, 1, 0.5, false), 1, 'the level factor scales');
  assert.equal(new Ambient().tick(60_000, 1, 1, false), 6);
  assert.equal(new Ambient().tick(10_000, 0, 1, false), 0);
});

test('hubs are picked with a bias to the most linked and only when visible', () => {
  const hubs = Array.from({ length: 100 }, (_, k) => k);
  let seed = 1;
  const rand = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const counts = new Array(100).fill(0);
  for (let k = 0; k < 20000; k++) counts[pickHub(hubs, () => true, rand)]++;
  const top = counts.slice(0, 10).reduce((a, b) => a + b, 0);
  const bottom = counts.slice(90).reduce((a, b) => a + b, 0);
  assert.ok(top > 5 * bottom, `${top} vs ${bottom}`);
  assert.equal(pickHub(hubs, () => false, rand), -1, 'gives up after 20 tries');
  assert.equal(pickHub([], () => true), -1);
  assert.ok(pickHub(hubs, (i) => i % 2 === 1, rand) % 2 === 1);
});

test('impulse looks stay in their ranges', () => {
  for (let k = 0; k < 500; k++) {
    const l = randomLook();
    assert.ok(l.size >= 0.55 && l.size <= 2.65);
    assert.ok(l.glow >= 0 && l.glow <= 2.6);
    assert.ok(l.dur >= 520 && l.dur <= 1040);
  }
  assert.deepEqual([smoothstep(-1), smoothstep(0.5), smoothstep(2)], [0, 0.5, 1]);
});
