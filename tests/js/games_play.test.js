import {test} from 'node:test';
import assert from 'node:assert/strict';
import {
  playableCards, matchScore, MatchGame, SpeedRound, speedTurn, recordScore, gameKey, notEnoughText,
} from '../../engine/page/src/games/play.js';
import {clip, shuffle} from '../../engine/page/src/games/common.js';

// A seeded source, so every run deals the same tiles.
function seeded(seed = 7) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

const card = (front, back, key = front) => ({key, front, back, kind: 'term'});
const deck = [
  card('Osmosis', 'water moving across a membrane'),
  card('Diffusion', 'spread of particles from high to low concentration'),
  card('ATP', 'the cell\'s energy currency\nmade in mitochondria'),
  card('Ribosome', 'builds proteins from amino acids'),
  card('Enzyme', 'a protein that speeds up a reaction'),
  card('Vacuole', 'stores water and wastes'),
  card('Lysosome', 'breaks down old cell parts'),
];

test('only cards with a short front and a real back can play', () => {
  const cases = [
    [card('x'.repeat(60), 'abc'), true],
    [card('x'.repeat(61), 'abc'), false],
    [card('Term', 'ab'), false],
    [card('Term', '  ab  '), false],
    [card('   ', 'meaning'), false],
    [{front: 'Term'}, false],
  ];
  for (const [c, want] of cases) assert.equal(playableCards([c]).length, want ? 1 : 0, JSON.stringify(c));
  assert.equal(notEnoughText(4), 'This needs at least 4 cards with short terms. Try Everything or a whole class.');
});

test('clipping cuts at a word and adds an ellipsis', () => {
  const cases = [
    ['short', 10, 'short'],
    ['exactly ten', 11, 'exactly ten'],
    ['the quick brown fox', 12, 'the quick…'],
    ['abcdefghijkl', 6, 'abcde…'],
  ];
  for (const [s, n, want] of cases) assert.equal(clip(s, n), want);
});

test('match deals twelve tiles of six cards; pairs clear, wrong pairs cost two seconds', () => {
  const g = new MatchGame(deck, seeded());
  assert.equal(g.tiles.length, 12);
  assert.equal(new Set(g.tiles.map((t) => t.pair)).size, 6);
  const atp = g.cards.findIndex((c) => c.front === 'ATP');
  if (atp >= 0) {
    const m = g.tiles.find((t) => t.pair === atp && t.side === 'meaning');
    assert.equal(m.text, 'the cell\'s energy currency', 'a meaning tile shows only the back\'s first line');
  }
  const tile = (pair, side) => g.tiles.find((t) => t.pair === pair && t.side === side).id;
  // Two terms in a row: the selection moves, no penalty.
  assert.equal(g.pick(tile(0, 'term')).kind, 'select');
  assert.equal(g.pick(tile(1, 'term')).kind, 'select');
  assert.equal(g.wrong, 0);
  // A wrong pair.
  assert.equal(g.pick(tile(0, 'meaning')).kind, 'wrong');
  assert.equal(g.wrong, 1);
  // The same tile twice unselects it.
  assert.equal(g.pick(tile(2, 'term')).kind, 'select');
  assert.equal(g.pick(tile(2, 'term')).kind, 'unselect');
  // A second wrong pair, then clear everything.
  g.pick(tile(2, 'meaning'));
  assert.equal(g.pick(tile(3, 'term')).kind, 'wrong');
  for (let p = 0; p < 6; p++) {
    g.pick(tile(p, 'term'));
    const r = g.pick(tile(p, 'meaning'));
    assert.equal(r.kind, 'match');
    assert.equal(r.done, p === 5);
  }
  assert.equal(g.pick(tile(0, 'term')).kind, 'ignored', 'a cleared tile is out of play');
  assert.equal(g.score(20040), 24.0, 'two wrong pairs and 20.04 s of play score 24.0 s');
  assert.deepEqual(new Set(g.missedCards()), new Set([g.cards[0], g.cards[1], g.cards[2], g.cards[3]]));
});

test('match scores round to a tenth of a second', () => {
  const cases = [[20040, 2, 24.0], [9950, 0, 10.0], [9949, 0, 9.9], [0, 3, 6.0], [12345, 1, 14.3]];
  for (const [ms, wrong, want] of cases) assert.equal(matchScore(ms, wrong), want, `${ms} ms, ${wrong} wrong`);
});

test('with only four cards, match deals eight tiles', () => {
  const g = new MatchGame(deck.slice(0, 4), seeded(3));
  assert.equal(g.tiles.length, 8);
});

test('speed round: half the turns show another card\'s meaning, and answers count', () => {
  const rand = seeded(11);
  let lies = 0;
  for (let k = 0; k < 400; k++) {
    const t = speedTurn(deck, rand);
    const own = t.card.back.split('\n')[0];
    if (t.truth) assert.equal(t.meaning, own);
    else {
      lies++;
      assert.notEqual(t.meaning.toLowerCase(), own.toLowerCase(), 'a false turn never shows the card\'s own meaning');
    }
  }
  assert.ok(lies > 140 && lies < 260, `about half the turns are false (${lies} of 400)`);
  const r = new SpeedRound(deck, seeded(5));
  const first = r.turn;
  const right = r.answer(first.truth);
  assert.deepEqual([right.ok, right.waitMs], [true, 180]);
  const wrongTurn = r.turn;
  const wrong = r.answer(!wrongTurn.truth);
  assert.deepEqual([wrong.ok, wrong.waitMs], [false, 650]);
  assert.equal(r.score, 1);
  assert.deepEqual(r.missedCards(), [wrongTurn.card]);
});

test('best scores: lower wins at match, higher at speed; points follow', () => {
  const cases = [
    // [stored, mode, score, best kept, message, points]
    [{}, 'match', 24.0, 24.0, 'First score saved. Try to beat it.', 10],
    [{'match:all': 24.0}, 'match', 21.3, 21.3, 'New personal best!', 15],
    [{'match:all': 24.0}, 'match', 30.5, 24.0, 'Your best is 24.0 s.', 10],
    [{'match:all': 24.0}, 'match', 24.0, 24.0, 'Your best is 24.0 s.', 10],
    [{'match:all': 'fast'}, 'match', 30, 30, 'First score saved. Try to beat it.', 10],
    [null, 'speed', 12, 12, 'First score saved. Try to beat it.', 12],
    [{'speed:all': 12}, 'speed', 9, 12, 'Your best is 12 right.', 9],
    [{'speed:all': 12}, 'speed', 52, 52, 'New personal best!', 40],
  ];
  for (const [stored, mode, score, best, message, points] of cases) {
    const key = gameKey(mode, {kind: 'all'});
    const r = recordScore(stored, key, mode, score);
    assert.equal(r.games[key], best, `${mode} ${score} over ${JSON.stringify(stored)}`);
    assert.equal(r.message, message);
    assert.equal(r.points, points);
  }
  const before = {'match:all': 24};
  recordScore(before, 'match:all', 'match', 10);
  assert.deepEqual(before, {'match:all': 24}, 'the stored record is not changed in place');
});

test('game keys name the mode and the scope', () => {
  const cases = [
    [{kind: 'note', path: 'Bio/Unit 3 Cells'}, 'match:Bio/Unit 3 Cells'],
    [{kind: 'kit'}, 'match:kit'],
    [{kind: 'all'}, 'match:all'],
    [{kind: 'miss'}, 'match:miss'],
    [{kind: 'group', index: 2}, 'match:g2'],
  ];
  for (const [scope, want] of cases) assert.equal(gameKey('match', scope), want);
});

test('shuffling keeps every element', () => {
  const a = [1, 2, 3, 4, 5, 6, 7, 8];
  const b = shuffle(a, seeded(9));
  assert.deepEqual([...b].sort(), a);
  assert.notDeepEqual(b, a);
});
