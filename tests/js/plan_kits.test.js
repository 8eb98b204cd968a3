// Due marks and study kits, on a small graph; fixed zone with a spring-forward change.
process.env.TZ = 'America/New_York';
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Graph} from '../../engine/page/src/graph.js';
import {dueMarks, markOf, isDueSoon} from '../../engine/page/src/plan/due.js';
import {kitQuick, kitFull, KitCache, assignmentDetails, whenLine, kicker, matchedBy, dueChips, reminderChips, dayBeforeReminder, keywordsOf, suggestLink, practiceLine, NOTHING_FOUND} from '../../engine/page/src/plan/kits.js';
import {classOfText, unitOfText} from '../../engine/page/src/plan/notes.js';
import {L} from './layers.js';

const GROUPS = [{ name: 'AP Biology' }, { name: 'World History' }, { name: 'Diary' }, { name: 'Algebra 2' }];

function graph(notes, links = []) {
  return new Graph({
    groups: GROUPS,
    nodes: notes.map(([n, g, l, p, x]) => ({ n, g, l: L[l], p: p ?? `${GROUPS[g].name}/${n}`, x: x ? 1 : 0 })),
    links,
  });
}

// --- due marks -------------------------------------------------------------------------------

test('due marks: the nearest open item decides, an overdue task outranks, past items are 5', () => {
  // "Today" is Sunday 2026-03-08 at 10:00, the day clocks spring forward in New York.
  const now = new Date(2026, 2, 8, 10, 0);
  const cases = [
    ['no item', [], 6],
    ['due today', [{ k: 'due', d: '2026-03-08' }], 1],
    ['due tomorrow', [{ k: 'due', d: '2026-03-09' }], 2],
    ['in 3 days', [{ k: 'task', d: '2026-03-11' }], 2],
    ['in 4 days', [{ k: 'due', d: '2026-03-12' }], 3],
    ['in 7 days', [{ k: 'due', d: '2026-03-15' }], 3],
    ['in 8 days', [{ k: 'due', d: '2026-03-16' }], 4],
    ['across the month end', [{ k: 'due', d: '2026-04-01' }], 4],
    ['nearest of two wins', [{ k: 'due', d: '2026-03-20' }, { k: 'due', d: '2026-03-09' }], 2],
    ['done future item only', [{ k: 'task', d: '2026-03-09', done: true }], 5],
    ['open past due item (not a task)', [{ k: 'due', d: '2026-03-07' }], 5],
    ['open task yesterday', [{ k: 'task', d: '2026-03-07' }], 0],
    ['open task 30 days ago', [{ k: 'task', d: '2026-02-06' }], 0],
    ['open task 31 days ago', [{ k: 'task', d: '2026-02-05' }], 5],
    ['overdue task beats due today', [{ k: 'due', d: '2026-03-08' }, { k: 'task', d: '2026-03-01' }], 0],
    ['events and news never count', [{ k: 'event', d: '2026-03-08' }, { k: 'news', d: '2026-03-08' }], 6],
    ['an unreadable date is skipped', [{ k: 'due', d: '2026-02-30' }, { k: 'due', d: 'soon' }], 6],
  ];
  for (const [name, items, want] of cases) {
    const marks = dueMarks(items.map((x) => ({ i: 0, ...x })), null, now);
    assert.equal(markOf(marks, 0), want, name);
    assert.equal(isDueSoon(marks, 0), want <= 3, name);
  }
});

test('due marks: days and done feed the colour buckets; hostile items and dead notes are ignored', () => {
  const g = graph([['A', 0, 'Units'], ['B', 0, 'Units', null, true]]);
  const now = new Date(2026, 10, 1, 23, 30); // the night the clocks fall back
  const marks = dueMarks(
      [
        { k: 'due', d: '2026-11-03', i: 0 },
        { k: 'due', d: '2026-11-02', i: 1 },
        null,
        'x',
        { k: 'due', d: '2026-11-02', i: -1 },
        { k: 'due', d: '2026-11-02', i: 1.5 },
        { k: 'due', d: '2026-11-02', i: 99 },
      ],
      g, now);
  assert.deepEqual([...marks.keys()], [0]);
  assert.deepEqual(marks.get(0), { mark: 2, days: 2, done: false });
  assert.equal(dueMarks('not a list', g, now).size, 0);
});

// --- the class a text names, units ------------------------------------------------------------

test('class named by a text: the table first, then shared words; units in texts', () => {
  const cases = [
    ['Bio unit 3 test', 0],
    ['AP World essay', 1],
    ['APWH dbq', 1],
    ['math homework', 3],
    ['biochemistry reading', null], // "bio" only as a whole word
    ['Finish lab report', null],
    ['Study the world history reading', 1],
    ['', null],
  ];
  for (const [text, want] of cases) assert.equal(classOfText(text, GROUPS), want, text);
  // Failing the table: the group sharing most words of 4+ letters (not stop words).
  assert.equal(classOfText('chemistry stoichiometry', [{ name: 'Chemistry' }, { name: 'Physics' }]), 0);
  assert.equal(classOfText('review tomorrow', [{ name: 'Review club' }]), null);
  const units = [
    ['Bio unit 3 test', 3], ['ch. 12 quiz', 12], ['U4 review', 4], ['Lesson7', 7], ['unit 123', null], ['menu 3', null],
    ['no unit', null]
  ];
  for (const [text, want] of units) assert.equal(unitOfText(text), want, text);
});

// --- study kits --------------------------------------------------------------------------------

const KG = graph(
    [
      ['AP Biology U3 Cells', 0, 'Units'], // 0
      ['Cell Structure', 0, 'Concepts'], // 1
      ['Biology U2 Chemistry', 0, 'Units'], // 2
      ['AP Biology Hub', 0, 'Hubs'], // 3
      ['Cells quiz', 0, 'Other'], // 4
      ['Cell Lab', 0, 'Canvas', 'AP Biology/Assignments/Cell Lab'], // 5: assignment
      ['Bio calendar', 0, 'Canvas'], // 6
      ['Reminders', 0, 'Other', 'Inbox/Reminders'], // 7
      ['Napoleon', 1, 'Concepts'], // 8
      ['2026-03-01', 2, 'Diary'], // 9
      ['AP Biology Key Ideas', 0, 'Concepts'], // 10
      ['Osmosis', 0, 'Concepts'], // 11
    ],
    [[0, 1], [0, 4], [0, 3], [5, 11], [5, 3], [1, 4]]);

test('quick kit: class, unit and layer points pick the unit note; study type', () => {
  const kit = kitQuick(KG, { raw: '- [ ] Bio unit 3 test', text: 'Bio unit 3 test', d: '2026-03-10', tm: '' });
  assert.equal(kit.cls, 0);
  assert.equal(kit.unit, 3);
  assert.equal(kit.main, 0);
  assert.equal(kit.type, 'study');
  assert.equal(kit.kind, 'rem');
  assert.deepEqual(kit.quizzes, [4]);
  // Never kit notes, quiz notes or assignments among the notes.
  for (const i of kit.notes) assert.ok(![4, 5, 6, 7, 9].includes(i), `note ${i}`);
  // 2 class + 14 unit + 3 Units = 19.
  assert.equal(kit.scores.get(0), 19);
  assert.equal(kicker(kit), 'Reminder · study kit');
  assert.equal(matchedBy(KG, kit), 'Matched by AP Biology · Unit 3');
});

test('quick kit: keywords, seeds, assignments and the empty kit', () => {
  // No class, no link: keywords alone; nothing reaches 7 points.
  const none = kitQuick(KG, { k: 'due', t: 'Finish lab report', d: '2026-03-10' });
  assert.equal(none.type, 'do');
  assert.deepEqual(none.notes, []);
  assert.equal(none.main, null);
  assert.match(NOTHING_FOUND, /bio unit 3 test/);
  assert.equal(kicker(none), 'Due · get it done');

  // Linked to the assignment: it is the assignment, never a study note; its neighbours score.
  const lab = kitQuick(KG, { raw: 'x', text: 'Cell lab', i: 5, d: '2026-03-10' });
  assert.equal(lab.assign, 5);
  assert.ok(!lab.notes.includes(5));
  assert.equal(lab.type, 'do');
  assert.equal(lab.cls, 0); // the seed's group
  // Osmosis: class 2 + neighbour of the assignment 6 + Concepts 2 = 10; the hub: 2 + 2 + 0 = 4.
  assert.equal(lab.scores.get(11), 10);
  assert.equal(lab.scores.get(3), 4);
  assert.ok(lab.notes.includes(11) && !lab.notes.includes(3));

  // Keywords in names: "cells" finds "Cell Structure"; stop words and the class's words are out.
  assert.deepEqual(keywordsOf('Study cells and biology review', 'AP Biology'), ['cells']);
  // Without a class the keyword and the layer make 6 points: not kept; with one, 8.
  assert.equal(kitQuick(KG, { t: 'Cells review', k: 'event' }).scores.get(1), 6);
  const cells = kitQuick(KG, { t: 'bio cells review', k: 'event', d: '2026-03-10' });
  assert.equal(cells.scores.get(1), 8);
  assert.ok(cells.notes.includes(1));
  assert.equal(cells.type, 'study');

  // A seed named Reminders gives no class; a seed that is a kit note gives no study seed.
  const rem = kitQuick(KG, { raw: 'y', text: 'something', i: 7 });
  assert.equal(rem.cls, null);
  assert.equal(rem.scores.get(7), undefined);

  // A class but no note scoring: its key ideas, then its hub.
  const fallback = kitQuick(KG, { raw: 'z', text: 'bio stuff' });
  assert.deepEqual(fallback.notes.slice(0, 2), [10, 3]);
});

test('full kit: search results add points once, the assignment text fills the details, cached', async () => {
  const asked = [];
  const text = '---\ndue: 2026-03-12\ncanvas_url: https://school.example/courses/1/assignments/2\n---\n' +
      '# Cell Lab\n\n[Open in Canvas](https://school.example/courses/1/assignments/2)\n**Due:** Mar 12\n' +
      '**Points:** 25\n\nLook at **onion** cells under the [[Microscope|scope]].\n\n## Notes\nmine\n';
  const search = async (q) => {
    asked.push(q);
    return q === 'membranes' ? [{ i: 11 }, { i: 8 }, { i: 999 }] : [];
  };
  const cache = new KitCache();
  const item = { raw: 'r', text: 'Cell lab membranes osmosis', i: 5, d: '2026-03-12' };
  const kit = await kitFull(KG, item, { search, text: async () => text, cache, now: 1000 });
  assert.deepEqual(asked.sort(), ['membranes', 'osmosis']);
  // Osmosis: 10 before, +4 (keyword "osmosis" in its name), +6 in class from search.
  assert.equal(kit.scores.get(11), 20);
  assert.equal(kit.scores.get(8), -3 + 2 + 1); // outside the class: -3, Concepts 2, search 1
  assert.equal(kit.url, 'https://school.example/courses/1/assignments/2');
  assert.equal(kit.pts, 25);
  assert.equal(kit.due, '2026-03-12');
  assert.equal(kit.desc, 'Look at onion cells under the scope.');
  const again = await kitFull(KG, item, { search: async () => assert.fail('cached'), cache, now: 2000 });
  assert.equal(again, kit);
  // Search failing and an unreadable assignment: still a kit.
  const bare = await kitFull(KG, item, {
    search: async () => {
      throw new Error('down');
    },
    text: async () => null
  });
  assert.equal(bare.assign, 5);
  assert.equal(bare.url, '');
});

test('assignment details refuse what is not a web address', () => {
  const d = assignmentDetails('---\nurl: javascript:alert(1)\n---\n# T\n[Open in Canvas](javascript:alert(1))\n');
  assert.equal(d.url, '');
  assert.equal(d.pts, null);
  assert.equal(d.desc, '');
});

test('when line, chips and the day-before reminder across the clock change', () => {
  const kit = kitQuick(KG, { raw: 'r', text: 'Bio unit 3 test', d: '2026-03-09', tm: '16:00' });
  // The night before the clocks spring forward: 18 hours on the wall clock, 17 real ones.
  const eve = new Date(2026, 2, 7, 22, 0).getTime();
  assert.deepEqual(
      whenLine({...kit, d: '2026-03-08' }, eve), { text: 'Tomorrow at 4:00 PM · in 17 hours', late: false });
  const now = new Date(2026, 2, 8, 10, 0).getTime();
  assert.deepEqual(whenLine(kit, now), { text: 'Tomorrow at 4:00 PM · in 30 hours', late: false });
  assert.deepEqual(whenLine({...kit, tm: '' }, now).text, 'Tomorrow at 11:59 PM · in 38 hours');
  assert.deepEqual(
      whenLine(kit, new Date(2026, 2, 9, 16, 20).getTime()),
      { text: 'Today at 4:00 PM · overdue by 20 min', late: true });
  assert.equal(whenLine({...kit, d: '2026-03-20' }, now).text, 'Fri, Mar 20 at 4:00 PM · in 12 days');
  assert.equal(whenLine({...kit, d: '' }, now).text, '');

  assert.deepEqual(kit.notes, [0]);
  assert.deepEqual(dueChips(KG, kit).map((c) => c.label), ['U3 Cells', 'Study kit']);
  assert.deepEqual(reminderChips(KG, kit).map((c) => c.label), ['U3 Cells', 'Test me', 'Study kit']);
  const wide = {...kit, notes: [0, 1, 11], assign: 5 };
  assert.deepEqual(dueChips(KG, wide).map((c) => c.label), ['U3 Cells', 'Study kit · 3']);
  assert.deepEqual(
      reminderChips(KG, wide).map((c) => c.label),
      ['Assignment', 'U3 Cells', 'Cell Structure', 'Test me', 'Study kit · 3']);
  assert.equal(practiceLine(KG, kit), 'Test me mixes questions from 1 note, 1 quiz note and AP free-response practice');
  assert.equal(practiceLine(KG, {...wide, quizzes: [], cls: 1 }), 'Test me mixes questions from 3 notes');

  const r = dayBeforeReminder(KG, kit, now);
  assert.deepEqual(r, {
    text: 'Study for: Bio unit 3 test',
    date: '2026-03-08',
    time: '19:00',
    note: 'AP Biology/AP Biology U3 Cells',
    toast: 'Reminder set for Today at 7:00 PM.',
  });
  // Too late for the evening before: an hour from now, across midnight.
  const late = dayBeforeReminder(KG, kit, new Date(2026, 2, 8, 23, 30).getTime());
  assert.equal(late.date, '2026-03-09');
  assert.equal(late.time, '00:30');
  // An hour from 01:30 is 03:30 on the morning the clocks spring forward.
  const spring = dayBeforeReminder(KG, {...kit, d: '2026-03-08' }, new Date(2026, 2, 8, 1, 30).getTime());
  assert.deepEqual([spring.date, spring.time], ['2026-03-08', '03:30']);
  assert.equal(dayBeforeReminder(KG, {...kit, d: '' }, now), null);
  assert.equal(dayBeforeReminder(KG, {...kit, d: '2026-02-30' }, now), null);
  assert.equal(suggestLink(KG, 'bio unit 3 test'), 0);
  assert.equal(suggestLink(KG, '   '), null);
});
