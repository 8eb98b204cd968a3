import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readStudy, StudyStore, DEFAULT_GOALS, STUDY_KEYS} from '../../engine/page/src/study/state.js';
import {loadSettings, computePatch, applyPatch, mergeServerSettings, snapshot} from '../../engine/page/src/settings.js';
import {SettingsSync} from '../../engine/page/src/settings_sync.js';
import {gradeCard, GOOD} from '../../engine/page/src/study/srs.js';
import {logAct, ACTS} from '../../engine/page/src/study/log.js';

test('missing or hostile stored values read as empty defaults', () => {
  const hostile = [undefined, null, 5, 'text', [], [1, 2], { length: 3 }, true];
  for (const v of hostile) {
    const st = readStudy(Object.fromEntries(STUDY_KEYS.map((k) => [k, v])));
    assert.deepEqual(
        st,
        { srs: {}, miss: [], quiz: {}, log: {}, goals: {...DEFAULT_GOALS }, ach: {}, xp: v === 5 ? 5 : 0, cloze: [] },
        String(v));
  }
  assert.deepEqual(readStudy(null).goals, DEFAULT_GOALS);
});

test('entries of the wrong shape are dropped one by one', () => {
  const saved = JSON.parse(`{
    "srs": {"abc": [20000, 3, 250, 2, 0], "UPPER": [1,1,250,1,0], "short": [1,2], "nan": [1, "x", 250, 1, 0],
            "big": [20000, 900, 250, 1, 0], "z9": [20000.4, 1, 250, 1, 0], "__proto__": [1, 1, 250, 1, 0]},
    "miss": [{"k": "a1", "f": "Front", "b": "Back", "p": "Bio/x", "t": 5}, {"k": "a2"}, "junk", {"k": "BAD", "f": "x"}, {"k": "a3", "f": "F", "b": 7}],
    "quiz": {"Bio/Cells": {"r": 8, "t": 10, "at": 100, "n": 2}, "zero": {"r": 1, "t": 0}, "neg": {"r": -1, "t": 3},
             "over": {"r": 30, "t": 10}, "__proto__": {"r": 1, "t": 2}},
    "log": {"2025-05-01": {"c": 3, "x": "9", "fc": {"Bio": 25, "__proto__": 5, "bad": -1}, "weird key": 1},
            "yesterday": {"c": 1}, "2025-02-30": {"c": 1}, "2025-05-02": [1]},
    "goals": {"focus": -1, "cards": 30, "newCards": 1e9, "extra": 4},
    "ach": {"quiz1": 100, "nope": "x", "__proto__": 5},
    "xp": -20,
    "cloze": [{"k": "c1", "f": "The ___ makes ATP", "b": "mitochondrion", "p": "Bio/Cells"}, {"k": "c2", "f": "", "b": "x"}]
  }`);
  const st = readStudy(saved);
  assert.deepEqual(Object.keys(st.srs).sort(), ['abc', 'z9'], 'card keys are base 36');
  assert.deepEqual(st.srs.z9, [20000, 1, 250, 1, 0]);
  assert.equal(Object.getPrototypeOf(st.srs), Object.prototype);
  assert.deepEqual(st.miss.map((m) => m.k), ['a1', 'a3']);
  assert.equal(st.miss[1].b, '');
  assert.deepEqual(Object.keys(st.quiz).sort(), ['Bio/Cells', '__proto__', 'over']);
  assert.deepEqual(st.quiz.over, { r: 10, t: 10, at: 0, n: 1 });
  assert.equal(Object.getPrototypeOf(st.quiz), Object.prototype);
  assert.deepEqual(Object.keys(st.log), ['2025-05-01']);
  assert.deepEqual(JSON.stringify(st.log['2025-05-01']), '{"c":3,"fc":{"Bio":25,"__proto__":5}}');
  assert.equal(Object.getPrototypeOf(st.log['2025-05-01'].fc), Object.prototype);
  assert.deepEqual(st.goals, { focus: 2, cards: 30, newCards: 15 });
  assert.deepEqual(st.ach, { quiz1: 100 });
  assert.equal(st.xp, 0);
  assert.deepEqual(st.cloze.map((c) => c.k), ['c1']);
});

test('the Mistakes deck keeps only its last 150 when loaded', () => {
  const miss = Array.from({ length: 200 }, (_, k) => ({ k: `m${k}`, f: 'F', b: 'B', p: '', t: k }));
  const st = readStudy({ miss });
  assert.equal(st.miss.length, 150);
  assert.equal(st.miss[0].k, 'm50');
});

test('study progress survives the page settings load, a save and a second window', async () => {
  // Window A: loads the server's settings, grades a card and logs it; its patch goes to the
  // "server" (applyPatch); window B pulls and sees the same progress.
  let server = { shape: 'network', srs: { old1: [19990, 5, 250, 3, 0] }, xp: 40 };
  const posts = [];
  const fetch = async (path, init) => {
    if (init?.method === 'POST') {
      const body = JSON.parse(init.body);
      posts.push(body);
      server = applyPatch(server, body);
      return { ok: true, json: async () => ({ ok: true }) };
    }
    return { ok: true, json: async () => JSON.parse(JSON.stringify(server)) };
  };
  const timers = [];
  const mk = () => {
    const cfg = loadSettings(JSON.parse(JSON.stringify(server)));
    const sync = new SettingsSync({
      cfg,
      serverSaved: JSON.parse(JSON.stringify(server)),
      fetch,
      setTimeout: (fn) => (timers.push(fn), timers.length),
      clearTimeout: () => {}
    });
    const store = new StudyStore(cfg, () => sync.schedule());
    return { cfg, sync, store };
  };
  const a = mk();
  const b = mk();
  const r = gradeCard(a.store.st, { key: 'new1', front: 'Osmosis', back: 'water', p: 'Bio' }, GOOD, 20000, 1);
  logAct(a.store.st, ACTS.card(r.counters, r.xp), { now: new Date(2025, 4, 6, 12) });
  a.store.save(['srs', 'log', 'xp']);
  await a.sync.save();
  const patch = posts.at(-1);
  assert.deepEqual(Object.keys(patch.obj.srs.upd), ['new1'], 'only the changed schedule is sent');
  assert.equal(patch.set.xp, 43);
  assert.ok(!('shape' in patch.set));
  const changed = [];
  b.sync.onChanged = (keys) => changed.push(...keys) && b.store.pulled(keys);
  await b.sync.pull();
  for (const k of ['log', 'srs', 'xp']) assert.ok(changed.includes(k), k);
  assert.deepEqual(b.store.st.srs.new1, r.next);
  assert.deepEqual(b.store.st.srs.old1, [19990, 5, 250, 3, 0]);
  assert.equal(b.store.st.xp, 43);
  assert.equal(b.store.st.log['2025-05-06'].c, 1);
  assert.equal(b.cfg.srs, b.store.st.srs, 'the store works on the settings object itself');
});

test('a hostile value pulled from the server is cleaned, not taken', () => {
  const cfg = loadSettings({});
  const store = new StudyStore(cfg);
  const known = snapshot(cfg);
  const keys =
      mergeServerSettings(cfg, known, {...known, srs: { ok1: [1, 1, 250, 1, 0], bad: 'x' }, log: 'nope', xp: 'lots' });
  assert.equal(store.pulled(keys), true);
  assert.deepEqual(store.st.srs, { ok1: [1, 1, 250, 1, 0] });
  assert.deepEqual(store.st.log, {});
  assert.equal(store.st.xp, 0);
  assert.equal(store.pulled(['shape']), false, 'other keys leave the study state alone');
  assert.equal(computePatch(snapshot(cfg), cfg), null);
});
