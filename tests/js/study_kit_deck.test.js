import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Graph} from '../../engine/page/src/graph.js';
import {cardScopeIds, useStudyKit, studyKit} from '../../engine/page/src/study/deck.js';
import {deckScopeIds} from '../../engine/page/src/games/core.js';
import {gameKey} from '../../engine/page/src/games/play.js';
import {deckName} from '../../engine/page/src/games/export.js';
import {gameScope} from '../../engine/page/src/games/deck_actions.js';

// Layers: 0 Concepts, 1 Hubs, 2 Units, 3 Canvas.
function graph(notes, links = []) {
  return new Graph({
    groups: [{ name: 'AP Bio' }],
    nodes: notes.map(([n, l, dead]) => ({ n, g: 0, l, p: `Bio/${n}.md`, x: dead ? 1 : 0 })),
    links,
  });
}

const NOTES = [
  ['Bio U3 Cells', 2], // 0
  ['Osmosis', 0], // 1
  ['Cells quiz', 3], // 2: a quiz note linked to 0
  ['Membranes', 0], // 3
  ['Old', 0, true], // 4: dead
  ['Energy quiz', 3], // 5: a quiz note linked to nothing in the kit
];
const LINKS = [[0, 1], [0, 2], [1, 3], [3, 5]];

test('a kit deck: the kit notes plus the quiz notes linked to them, never dead ones', () => {
  const g = graph(NOTES, LINKS);
  const cases = [
    [[0], [0, 2]],
    [[1, 0], [1, 0, 2]],
    [[0, 2], [0, 2]], // a quiz note in the kit is not listed twice
    [[4, 3], [3, 5]],
    [[4], []],
    [[-1, 99], []], // indexes from an older graph
  ];
  for (const [notes, want] of cases)
    assert.deepEqual(cardScopeIds(g, { kind: 'kit', notes }), want, notes.join());
  // The games' kit scope is the same deck.
  const app = { graph: g };
  assert.deepEqual(deckScopeIds(app, { kind: 'kit', notes: [1, 0] }), [1, 0, 2]);
});

test("the page's kit follows its notes by path when the graph is rebuilt", () => {
  const app = { graph: graph(NOTES, LINKS) };
  assert.equal(studyKit(app), null, 'no kit until one is opened');
  useStudyKit(app, { title: '', notes: [] });
  assert.equal(studyKit(app), null, 'an empty kit is not remembered');

  useStudyKit(app, { title: ' Bio unit 3 test ', notes: [3, 0, 4, 3] });
  assert.deepEqual(studyKit(app), { title: 'Bio unit 3 test', notes: [3, 0] }, 'dead and repeated notes dropped');

  // The same notes numbered differently, one of them deleted since.
  app.graph = graph([['New note', 0], ['Membranes', 0], ['Osmosis', 0], ['Bio U3 Cells', 2, true]]);
  assert.deepEqual(studyKit(app), { title: 'Bio unit 3 test', notes: [1] });
  app.graph = graph([['New note', 0]]);
  assert.equal(studyKit(app), null, 'every kit note gone');

  const other = { graph: graph(NOTES, LINKS) };
  useStudyKit(other, { notes: [1] });
  assert.deepEqual(studyKit(other), { title: 'Study kit', notes: [1] }, 'a kit without a title, per page');
});

test("a kit deck's game key and export name", () => {
  const app = { graph: graph(NOTES, LINKS) };
  const s = gameScope(app, { kind: 'kit', notes: [0], title: 'Bio unit 3 test' });
  assert.equal(gameKey('match', s), 'match:kit');
  assert.equal(gameKey('speed', s), 'speed:kit');
  assert.equal(deckName(s), 'Bio unit 3 test');
  assert.deepEqual(s.notes, [0]);
  assert.equal(deckName(gameScope(app, { kind: 'class', group: 0 })), 'AP Bio flashcards');
  assert.equal(deckName(gameScope(app, { kind: 'note', sel: 1 })), 'Osmosis');
});
