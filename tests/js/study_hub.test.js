// The hub's logging, the one way every activity reaches the log (the study tools and the
// Notification Center's focus sessions and reminders alike): counters, points, the daily goal,
// achievements and level-ups, each with its notification, saved into the page's settings.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Graph} from '../../engine/page/src/graph.js';
import {StudyHub} from '../../engine/page/src/study/hub.js';
import {ACTS, dateKey} from '../../engine/page/src/study/log.js';

function page(cfg) {
  const graph = new Graph({
    groups: [{ name: 'Bio' }],
    nodes: [{ n: 'Bio Hub', g: 0, l: 1, p: 'Bio/Bio Hub' }, { n: 'Cells', g: 0, l: 2, p: 'Bio/Cells' }],
    links: [[0, 1]],
  });
  const app = {
    cfg,
    graph,
    saves: 0,
    fired: [],
    on() {},
    changed() {
      this.saves++;
    },
    refreshScores() {},
    isVisible: () => true,
    fire(i, energy, color) {
      this.fired.push([i, energy, color]);
    },
  };
  const said = [];
  const hub = new StudyHub(
      { app, notify: (kind, title, body) => said.push([kind, title, body]), celebrate: () => said.push(['confetti']) });
  return { app, hub, said };
}

test('activities from outside the study tools earn the goal, achievements and levels', () => {
  const cases = [
    {
      what: 'a focus session meets a focus-only goal and earns First focus',
      cfg: { goals: { focus: 1, cards: 0, newCards: 15 } },
      act: ACTS.focus(25, 'Bio'),
      rec: { f: 1, m: 25, fc: { Bio: 25 }, goal: 1 },
      xp: 20 + 25 + 30 + 30,
      said: ['Daily goal done', 'Achievement: First focus', 'Achievement: Goal crusher', 'Level 2: Neuron'],
    },
    {
      what: 'a reminder counts, but meets no goal of focus or cards',
      cfg: { goals: { focus: 1, cards: 0, newCards: 15 } },
      act: ACTS.reminder(),
      rec: { r: 1 },
      xp: 5,
      said: [],
    },
    {
      what: 'the 20th reminder earns Done and done',
      cfg: { goals: { focus: 0, cards: 0, newCards: 15 }, log: { '2020-01-01': { r: 19 } }, xp: 0 },
      act: ACTS.reminder(),
      rec: { r: 1 },
      xp: 5 + 30,
      said: ['Achievement: Done and done'],
    },
    {
      what: 'points that cross 100 reach level 2',
      cfg: { goals: { focus: 0, cards: 0, newCards: 15 }, xp: 97 },
      act: ACTS.reminder(),
      rec: { r: 1 },
      xp: 102,
      said: ['Level 2: Neuron'],
    },
  ];
  for (const c of cases) {
    const { app, hub, said } = page(structuredClone(c.cfg));
    const saves = app.saves;
    const noon = new Date(2026, 2, 11, 12, 0);
    hub.log(c.act, undefined, noon);
    const rec = app.cfg.log[dateKey(noon)];
    for (const [k, v] of Object.entries(c.rec)) assert.deepEqual(rec[k], v, `${c.what}: ${k}`);
    assert.equal(app.cfg.xp, c.xp, c.what);
    assert.deepEqual(said.filter((s) => s[0] !== 'confetti').map((s) => s[1]).sort(), c.said.sort(), c.what);
    assert.ok(app.saves > saves, `${c.what}: saved`);
    const levelUp = c.said.some((s) => s.startsWith('Level'));
    assert.deepEqual(
        app.fired, levelUp ? app.graph.hubs.slice(0, 6).map((i) => [i, 6, '#bf5af2']) : [], `${c.what}: hubs fire`);
    if (levelUp) assert.ok(app.fired.length > 0);
  }
});
