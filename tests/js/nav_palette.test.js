// The command palette's fuzzy score, note index and grouped results.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {fuzzyScore, NoteIndex, paletteResults, actionScore, moveCursor} from '../../engine/page/src/nav/palette.js';

test('fuzzy score: substrings, letters in order, and the 75 % rule', () => {
  const cases = [
    // "fc": f starts a word, c follows neither f nor a word start: 1 of 2 qualifies, 2 needed.
    ['fc', 'review flashcards', null],
    ['rev', 'review flashcards', 200 - 0 - 0.2 * 17 + 40],
    ['flash', 'review flashcards', 200 - 7 - 0.2 * 17 + 40],
    ['view', 'review flashcards', 200 - 2 - 0.2 * 17],
    // r(1+3) f(1+3) l(4): 3 of 3 qualify.
    ['rfl', 'review flashcards', 12],
    // Blanks match blanks and score nothing: r(4) e(4) then the blank, f(4+3) l(4).
    ['re fl', 'review flashcards', 4 + 4 + 7 + 4],
    // Word starts after a hyphen count.
    ['pt', 'pre-test', 4 + 4],
    ['xyz', 'review flashcards', null],
    // Every letter must match.
    ['rfz', 'review flashcards', null],
    ['', 'anything', null],
    ['   ', 'a b c d', null],
  ];
  for (const [q, s, want] of cases) {
    const got = fuzzyScore(q, s);
    if (want === null) assert.equal(got, null, `${q} in ${s}`);
    else assert.ok(Math.abs(got - want) < 1e-9, `${q} in ${s}: ${got} vs ${want}`);
  }
  // A match earlier and at a word start beats a later one.
  assert.ok(fuzzyScore('cell', 'cells and tissue') > fuzzyScore('cell', 'the cells'));
  assert.ok(fuzzyScore('cell', 'cells') > fuzzyScore('cell', 'cells, organelles and membranes'));
});

test('the note index finds what a scan finds, and extending a query only narrows it', () => {
  const names = ['Cell Biology', 'Cellular respiration', 'Mitosis', 'Meiosis vs Mitosis', 'World War I', 'Wave optics', 'Photosynthesis',
    'cell-cycle', 'Krebs cycle', 'Chem Lab 1'];
  const notes = names.map((name, i) => ({ name, links: i, live: i !== 9 }));
  const index = new NoteIndex(notes);
  const scan = (q) => names.map((n, i) => [fuzzyScore(q, n.toLowerCase()), i]).filter(([s, i]) => s !== null && notes[i].live)
                         .map(([s, i]) => [s + 0.3 * Math.min(20, i), i]).sort((a, b) => b[0] - a[0] || a[1] - b[1]).slice(0, 7).map((x) => x[1]);
  for (const q of ['c', 'ce', 'cel', 'cell', 'cell c', 'm', 'mi', 'mit', 'mitosis', 'wo', 'w w', 'chem', 'ch', 'cy', 'cyc', 'kc'])
    assert.deepEqual(index.search(q).map((x) => x.i), scan(q), `query ${q}`);
  // Link counts lift a note: the same name with more links comes first.
  const twins = new NoteIndex([{ name: 'Unit 1', links: 0 }, { name: 'Unit 1', links: 30 }]);
  assert.deepEqual(twins.search('unit').map((x) => x.i), [1, 0]);
  // A changed note is seen by the next query even when it extends the previous one.
  index.search('pho');
  index.set(2, { name: 'Phonetics', links: 0 });
  assert.ok(index.search('phon').some((x) => x.i === 2));
});

const ACTIONS = [
  { id: 'cards', label: 'Review flashcards', keywords: 'cards srs study spaced repetition' },
  { id: 'progress', label: 'Progress', keywords: 'level xp streak heatmap stats' },
  { id: 'center', label: 'Notification Center', keywords: 'alerts inbox' },
  { id: 'reminder', label: 'New reminder', keywords: 'remind todo alarm' },
  { id: 'calendar', label: 'Calendar', keywords: 'month dates due' },
  { id: 'capture', label: 'Quick note', keywords: 'capture jot inbox' },
  { id: 'insights', label: 'Insights', keywords: 'stats hubs unlinked' },
  { id: 'timer', label: 'Start the focus timer', keywords: 'pomodoro' },
  { id: 'replay', label: 'Replay growth', keywords: 'history animation' },
  { id: 'tour', label: 'Tour', keywords: 'camera hubs' },
];

test('actions score by their label or their keywords less 30', () => {
  assert.equal(actionScore('fc', ACTIONS[0]), null);
  assert.ok(actionScore('rev', ACTIONS[0]).label > 200);
  const kw = actionScore('srs', ACTIONS[0]);
  assert.equal(kw.label, null);
  assert.ok(Math.abs(kw.score - (200 - 6 - 0.2 * 33 + 40 - 30)) < 1e-9);
});

test('palette results: empty query, grouping, order of groups and the search item', () => {
  const index = new NoteIndex([{ name: 'Review of cells', links: 2 }, { name: 'Tour de France', links: 0 }, { name: 'Gone', live: false }]);
  const reminders = [{ text: 'Return library books' }, { text: 'Review for the test' }, { text: 'Buy milk' }];
  const empty = paletteResults('', { index, actions: ACTIONS, reminders, recent: [1, 0, 1, 2] });
  assert.deepEqual(empty.map((g) => g.title), ['Actions', 'Recent notes']);
  assert.equal(empty[0].items.length, 9);
  // Newest first, each once, deleted notes left out.
  assert.deepEqual(empty[1].items.map((x) => x.i), [1, 0]);

  const cases = [
    // The note's name "review of cells" scores higher than the action's label: notes first.
    { q: 'review', groups: ['Notes', 'Actions', 'Reminders', ''] },
    // "tour" is a whole label (shorter: higher) against "Tour de France".
    { q: 'tour', groups: ['Actions', 'Notes', ''] },
    { q: 'fc', groups: [] },
    { q: 'zz', groups: [] },
    { q: 'pomodoro', groups: ['Actions', ''] },
  ];
  for (const c of cases) {
    const res = paletteResults(c.q, { index, actions: ACTIONS, reminders });
    assert.deepEqual(res.map((g) => g.title), c.groups, `query ${c.q}`);
  }
  const rev = paletteResults('review', { index, actions: ACTIONS, reminders });
  assert.deepEqual(rev[2].items.map((x) => x.reminder.text), ['Review for the test']);
  assert.equal(rev.at(-1).items[0].label, 'Search inside notes for “review”');
  assert.equal(paletteResults('re', { index, actions: ACTIONS, reminders }).some((g) => g.items[0].kind === 'search'), false);
  // At most 7 actions.
  assert.ok(paletteResults('e', { index, actions: ACTIONS }).find((g) => g.title === 'Actions').items.length <= 7);
});

test('the cursor wraps', () => {
  assert.deepEqual([[0, -1, 5], [4, 1, 5], [2, 1, 5], [0, 1, 0]].map(([a, d, n]) => moveCursor(a, d, n)), [4, 0, 3, -1]);
});
