// What the month calendar, the week planner and the countdowns make of calendar items and
// reminders: kinds and tests, placement and order on days, loads and the heads-up, the study
// marks, countdowns, and the bodies that move a reminder (or refuse to).
process.env.TZ = 'America/New_York';
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {isTestText, buildEntries, byDay, cellEntries, pillText, dayLoad, shade, headsUp, headsUpParts, studyMark, filterEntries, classChoices, entryColor, cleanShow, comingUp, emptyDayText, timeMinutes, KINDS, DEFAULT_SHOWN, canPlan} from '../../engine/page/src/month/entries.js';
import {weekRows, trayOf, studyLine} from '../../engine/page/src/month/week.js';
import {countdowns, cleanPinned, addPinned, removePinned, daysLeftText, lastScore} from '../../engine/page/src/month/countdowns.js';
import {moveBody, weekDropBody, movedText} from '../../engine/page/src/month/moves.js';
import {addDays} from '../../engine/page/src/month/dates.js';

const TODAY = '2026-12-13'; // a Sunday
const day = (n) => addDays(TODAY, n);

// A small graph: Biology (red), Diary, World History; note 3 is dead.
const G = {
  n: 4,
  dead: [0, 0, 0, 1],
  grp: [0, 1, 2, 0],
  groups: [
    { name: 'Biology', color: '#ff0000' }, { name: 'Diary', color: '#00ff00' }, { name: 'World History', color: 'bad' }
  ],
};

test('test texts', () => {
  const table = [
    ['Bio unit test', true],
    ['Unit 4 Quiz', true],
    ['EXAM: cells', true],
    ['Midterm review', true],
    ['Final essay', true],
    ['Chapter 3 assessment', true],
    ['AP exam practice', true],
    ['Test me on cells', false], // the words "test me" don't count
    ['Test me, then the real test', true],
    ['Study session 2/4 for Biology: final review', false],
    ['study session 1 for the quiz', false],
    ['Study session for the quiz', true], // no number: a test text
    ['Contest entry', false],
    ['Testing the lab kit', false],
    ['finals week', false],
    ['Quizlet set', false],
    ['', false],
  ];
  for (const [text, want] of table) assert.equal(isTestText(text), want, text);
});

test('entries: kinds from items and reminders, reminders only once', () => {
  const items = [
    { d: day(2), k: 'event', t: 'Bio unit test', i: 0 },
    { d: day(2), k: 'due', t: 'Lab report', tm: '23:59', i: 0 },
    { d: day(2), k: 'due', t: 'Quiz 5', done: false },
    { d: day(3), k: 'task', t: 'Practice test', done: true }, // done: stays a task
    { d: day(3), k: 'news', t: 'Exam rooms posted' }, // announcements never turn into tests
    { d: day(3), k: 'daily', t: 'Daily note' },
    { d: day(4), k: 'task', t: 'Read ch 4 📅', rem: true }, // a line of the reminders note
    { d: '2026-02-30', k: 'due', t: 'no such day' },
    { d: day(4), k: 'rem', t: 'not a kind of item' },
    null,
    'junk',
  ];
  const rems = [
    {
      raw: '- [ ] Study session 2/4 for Biology: final review 📅 x',
      text: 'Study session 2/4 for Biology: final review',
      d: day(1),
      tm: '16:00',
      done: false
    },
    { raw: '- [ ] Bio quiz', text: 'Bio quiz', d: day(1), tm: '', done: false, i: 0 },
    { raw: '- [ ] Read ch 4', text: 'Read ch 4', d: day(4), tm: '09:05', done: false, rep: 'week' },
    { raw: '- [ ] undated', text: 'undated', d: '', tm: '' },
    { text: 'no raw line', d: day(1) },
  ];
  const e = buildEntries(items, rems);
  const got = e.map((x) => [x.d, x.kind, x.t]);
  assert.deepEqual(got, [
    [day(1), 'study', 'Study session 2/4 for Biology: final review'],
    [day(1), 'test', 'Bio quiz'],
    [day(2), 'due', 'Lab report'],
    [day(2), 'test', 'Bio unit test'],
    [day(2), 'test', 'Quiz 5'],
    [day(3), 'daily', 'Daily note'],
    [day(3), 'news', 'Exam rooms posted'],
    [day(3), 'task', 'Practice test'],
    [day(4), 'rem', 'Read ch 4'],
  ]);
  const rem = e.find((x) => x.t === 'Read ch 4');
  assert.equal(rem.src, 'rem');
  assert.equal(rem.raw, '- [ ] Read ch 4');
  assert.equal(rem.rep, 'week');
  assert.equal(pillText(e[1]), 'TEST Bio quiz');
  assert.equal(pillText(e[0]), e[0].t);
});

test('entries on a day: by time, times as the calendar notes write them, untimed last', () => {
  const items = [
    { d: TODAY, k: 'due', t: 'untimed b' },
    { d: TODAY, k: 'due', t: 'late', tm: '11:59 PM' },
    { d: TODAY, k: 'due', t: 'noon', tm: '12:00 pm' },
    { d: TODAY, k: 'due', t: 'early', tm: '9:05' },
    { d: TODAY, k: 'due', t: 'untimed a' },
    { d: TODAY, k: 'due', t: 'midnight', tm: '12:15 AM' },
    { d: TODAY, k: 'due', t: 'bad time', tm: '25:00' },
  ];
  const list = byDay(buildEntries(items, [])).get(TODAY);
  assert.deepEqual(list.map((x) => x.t), ['midnight', 'early', 'noon', 'late', 'bad time', 'untimed a', 'untimed b']);
  assert.deepEqual(
      [
        ['9:05', 545], ['16:00', 960], ['12:00 AM', 0], ['12:30 p.m.', 750], ['13:00 PM', null], ['', null],
        ['9:60', null]
      ].map(([t]) => [t, timeMinutes(t)]),
      [
        ['9:05', 545], ['16:00', 960], ['12:00 AM', 0], ['12:30 p.m.', 750], ['13:00 PM', null], ['', null],
        ['9:60', null]
      ]);
  const cell = cellEntries(list);
  assert.equal(cell.shown.length, 4);
  assert.equal(cell.more, 3);
  assert.deepEqual(cellEntries([]), { shown: [], more: 0 });
});

test('load counts open due dates, tests and tasks; shading tops out at four', () => {
  const e = buildEntries(
      [
        { d: TODAY, k: 'due', t: 'a' },
        { d: TODAY, k: 'task', t: 'b' },
        { d: TODAY, k: 'task', t: 'c', done: true },
        { d: TODAY, k: 'event', t: 'assembly' },
        { d: TODAY, k: 'event', t: 'unit test' },
        { d: TODAY, k: 'news', t: 'n' },
      ],
      [
        { raw: 'r1', text: 'quiz tomorrow', d: TODAY }, { raw: 'r2', text: 'buy pens', d: TODAY },
        { raw: 'r3', text: 'old test', d: TODAY, done: true }
      ]);
  assert.equal(dayLoad(e), 4); // a, b, the unit test, the quiz reminder
  assert.deepEqual([0, 1, 2, 4, 9].map(shade), [0, 0.25, 0.5, 1, 1]);
});

test('heads-up: the busiest 5-day stretch of the next 14 days, from 5 things', () => {
  const due = (days) => days.map((n) => ({ d: day(n), k: 'due', t: `hw ${n}` }));
  const cases = [
    ['five over days 3 to 7', due([3, 4, 5, 6, 7]), { n: 5, from: day(3), to: day(7) }],
    ['four are not enough', due([3, 4, 5, 6]), null],
    ['five, one of them done', [...due([3, 4, 5, 6]), { d: day(7), k: 'task', t: 'x', done: true }], null],
    ['spread wider than 5 days', due([0, 3, 6, 9, 12]), null],
    ['the earliest of equal stretches', due([0, 0, 0, 0, 0, 10, 10, 10, 10, 10]), { n: 5, from: day(0), to: day(4) }],
    ['past and far days do not count', due([-1, -2, -3, 14, 15, 16, 1, 2]), null],
    ['the most of several', due([1, 1, 1, 1, 1, 8, 8, 9, 9, 10, 11]), { n: 6, from: day(7), to: day(11) }],
  ];
  for (const [what, items, want] of cases) assert.deepEqual(headsUp(buildEntries(items, []), TODAY), want, what);
  assert.deepEqual(
      headsUpParts({ n: 5, from: '2026-12-16', to: '2026-12-20' }),
      ['Heads up: ', { b: '5 things due' }, ' between Wed, Dec 16 and Sun, Dec 20.']);
});

test('study marks for past days and today only', () => {
  const cases = [
    [{ m: 45, c: 10 }, day(-1), '45m'],
    [{ c: 5 }, day(-3), '✓'],
    [{ q: 1 }, TODAY, '✓'],
    [{ m: 25 }, TODAY, '25m'],
    [{ m: 25 }, day(1), ''],
    [{ f: 0, qd: 1 }, day(-1), ''],
    [null, day(-1), ''],
    ['junk', day(-1), ''],
  ];
  for (const [rec, key, want] of cases) assert.equal(studyMark(rec, key, TODAY), want, JSON.stringify([rec, key]));
});

test('chips, the class choice and colours', () => {
  assert.deepEqual(cleanShow(undefined), DEFAULT_SHOWN);
  assert.deepEqual(cleanShow(['daily', 'nope', 'due', 'due']), ['due', 'daily']);
  assert.deepEqual(cleanShow('due'), DEFAULT_SHOWN);
  assert.deepEqual(
      KINDS.map((k) => k.label),
      ['Due', 'Tests', 'Reminders', 'Tasks', 'Events', 'Study sessions', 'Announcements', 'Daily notes']);
  const e = buildEntries(
      [
        { d: TODAY, k: 'due', t: 'bio hw', i: 0 },
        { d: TODAY, k: 'daily', t: 'Daily note', i: 1 },
        { d: TODAY, k: 'news', t: 'dbq tips', i: 2 },
        { d: TODAY, k: 'due', t: 'from a dead note', i: 3 },
        { d: TODAY, k: 'due', t: 'no note' },
      ],
      []);
  assert.deepEqual(classChoices(e, G), [{ k: 0, name: 'Biology' }, { k: 2, name: 'World History' }]);
  assert.deepEqual(
      filterEntries(e, { show: ['due'], cls: null }, G).map((x) => x.t), ['bio hw', 'from a dead note', 'no note']);
  assert.deepEqual(filterEntries(e, { show: DEFAULT_SHOWN, cls: 0 }, G).map((x) => x.t), ['bio hw']);
  assert.deepEqual(filterEntries(e, { show: ['news', 'daily'], cls: 2 }, G).map((x) => x.t), ['dbq tips']);
  const color = (t) => entryColor(e.find((x) => x.t === t), G);
  assert.equal(color('bio hw'), '#ff0000'); // its group's colour
  assert.equal(color('dbq tips'), '#b8c0d6'); // the group's colour isn't a colour: the kind's
  assert.equal(color('from a dead note'), '#ff8a8a');
  assert.equal(color('no note'), '#ff8a8a');
});

test('the side panel: empty days, what comes up after, plannable tests', () => {
  assert.equal(emptyDayText(day(-1), TODAY), 'Nothing was due.');
  assert.equal(emptyDayText(TODAY, TODAY), 'Nothing due. A free day.');
  const e = buildEntries(
      [
        { d: day(1), k: 'due', t: 'd1' },
        { d: day(2), k: 'event', t: 'e2' },
        { d: day(2), k: 'event', t: 'unit test 2' },
        { d: day(3), k: 'task', t: 't3' },
        { d: day(4), k: 'due', t: 'done quiz', done: true },
        ...[5, 6, 7, 8, 9, 10].map((n) => ({ d: day(n), k: 'due', t: `d${n}` })),
      ],
      [{ raw: 'x', text: 'test day', d: day(-2) }]);
  assert.deepEqual(comingUp(e, TODAY).map((x) => x.t), ['d1', 'unit test 2', 'd5', 'd6', 'd7', 'd8']);
  assert.deepEqual(comingUp(e, day(8)).map((x) => x.t), ['d9', 'd10']);
  assert.deepEqual(e.filter((x) => canPlan(x, TODAY)).map((x) => x.t), ['unit test 2']);
});

test('week rows: open work, open reminders by time, free days, study done', () => {
  const start = '2026-12-07'; // Monday; TODAY is its Sunday
  const rows = weekRows(start, {
    today: '2026-12-10',
    items: [
      { d: '2026-12-08', k: 'due', t: 'Essay', tm: '23:59' },
      { d: '2026-12-08', k: 'event', t: 'Chem exam', tm: '08:00' },
      { d: '2026-12-08', k: 'task', t: 'ticked', done: true },
      { d: '2026-12-08', k: 'news', t: 'announcement' },
      { d: '2026-12-11', k: 'task', t: 'reminder line', rem: true },
      { d: '2026-12-14', k: 'due', t: 'next week' },
    ],
    rems: [
      { raw: 'b', text: 'Pack gym bag', d: '2026-12-11', tm: '18:00', rep: 'week' },
      { raw: 'a', text: 'Flashcards', d: '2026-12-11', tm: '07:30' },
      { raw: 'c', text: 'done one', d: '2026-12-12', done: true },
    ],
    log: { '2026-12-08': { f: 2, c: 20, q: 1 }, '2026-12-10': { q: 3 }, '2026-12-12': { c: 4 } },
  });
  assert.deepEqual(
      rows.map((r) => r.key),
      ['2026-12-07', '2026-12-08', '2026-12-09', '2026-12-10', '2026-12-11', '2026-12-12', '2026-12-13']);
  assert.deepEqual(
      rows.map((r) => r.label),
      ['Mon, Dec 7', 'Tue, Dec 8', 'Yesterday', 'Today', 'Tomorrow', 'Sat, Dec 12', 'Sun, Dec 13']);
  assert.deepEqual(rows[1].work.map((w) => [w.t, w.test]), [['Chem exam', true], ['Essay', false]]);
  assert.deepEqual(rows[4].rems.map((r) => [r.t, r.repLabel]), [['Flashcards', ''], ['Pack gym bag', 'every week']]);
  assert.deepEqual(rows.map((r) => r.free), [false, false, false, true, false, true, true]);
  assert.deepEqual(rows.map((r) => r.study), ['', '2 focus · 20 cards · 1 quiz', '', '3 quizzes', '', '', '']);
  assert.equal(studyLine({ c: 1 }), '1 cards');
  assert.deepEqual(
      trayOf([
        { raw: 'u', text: 'someday', d: '' }, { raw: 'v', text: 'done', d: '', done: true },
        { raw: 'w', text: 'dated', d: TODAY }
      ]).map((r) => r.t),
      ['someday']);
});

test('countdowns: pinned, reminders and items about tests, once each, 30 days, soonest three', () => {
  const pinned = [
    { t: 'AP Bio exam', d: day(20), p: 'Bio/Hub' }, { t: 'Old exam', d: day(-1) }, { t: '  ', d: day(2) },
    { t: 'bad date', d: '2026-13-01' }
  ];
  const rems = [
    { raw: 'r1', text: 'Chem quiz', d: day(2), tm: '09:00', i: 0 },
    { raw: 'r2', text: 'Study session 2/4 for Biology: final review', d: day(1) },
    { raw: 'r3', text: 'Spanish test', d: day(5), done: true },
    { raw: 'r4', text: 'Unit test', d: '' },
  ];
  const items = [
    { d: day(0), k: 'event', t: 'Bio unit test', i: 1 },
    { d: day(2), k: 'due', t: 'CHEM QUIZ' }, // the same as the reminder r1 by text and date
    { d: day(1), k: 'news', t: 'Quiz moved' },
    { d: day(31), k: 'due', t: 'Final exam' },
    { d: day(3), k: 'task', t: 'Practice test', done: true },
    { d: day(4), k: 'task', t: 'History test', rem: true },
  ];
  const list = countdowns({ pinned, rems, items, today: TODAY });
  assert.deepEqual(
      list.map((c) => [c.t, c.days, c.soon, c.pinned]),
      [['Bio unit test', 0, true, false], ['Chem quiz', 2, true, false], ['AP Bio exam', 20, false, true]]);
  assert.equal(list[1].raw, 'r1');
  assert.equal(list[2].p, 'Bio/Hub');
  assert.equal(
      countdowns({ pinned: [], rems: [], items: [{ d: day(3), k: 'due', t: 'test' }], today: TODAY })[0].soon, false);
  assert.deepEqual(countdowns({ pinned: 'junk', rems: null, items: undefined, today: TODAY }), []);
  assert.deepEqual([0, 1, 12].map(daysLeftText), ['Today', '1 day', '12 days']);
});

test('pinned countdowns: checked, added once, removed, hostile entries dropped', () => {
  assert.deepEqual(
      cleanPinned(
          [{ t: 'x'.repeat(300), d: TODAY, p: 5 }, JSON.parse(`{"t":"a","d":"${TODAY}","__proto__":{"p":"x"}}`)]),
      [{ t: 'x'.repeat(200), d: TODAY, p: '' }, { t: 'a', d: TODAY, p: '' }]);
  let cd = addPinned([], { t: ' Bio  final ', d: day(3), p: 'Bio/U3' }, TODAY);
  assert.deepEqual(cd, [{ t: 'Bio final', d: day(3), p: 'Bio/U3' }]);
  assert.equal(addPinned(cd, { t: 'bio FINAL', d: day(3) }, TODAY).length, 1);
  assert.throws(() => addPinned(cd, { t: '', d: day(3) }, TODAY), /Name the test first/);
  assert.throws(() => addPinned(cd, { t: 'x', d: day(-1) }, TODAY), /That date has passed/);
  assert.throws(() => addPinned(cd, { t: 'x', d: 'soon' }, TODAY), /date/);
  assert.deepEqual(removePinned(cd, { t: 'Bio final', d: day(3) }), []);
  const many = Array.from({ length: 50 }, (_, k) => ({ t: `t${k}`, d: TODAY }));
  assert.throws(() => addPinned(many, { t: 'one more', d: TODAY }, TODAY), /up to 50/);
  assert.deepEqual(
      [
        [{ 'Bio/U3': { r: 7, t: 10 } }, 'Bio/U3', 70],
        [{ 'Bio/U3': { r: 7, t: 0 } }, 'Bio/U3', null],
        [{}, 'constructor', null],
        [null, 'x', null],
      ].map(([q, p]) => lastScore(q, p)),
      [70, null, null, null]);
});

test('moving a reminder: month keeps the time, week sets day and time, past days refused', () => {
  const rem = { raw: '- [ ] Flashcards 📅 2026-12-14 ⏰ 7:30', d: '2026-12-14', tm: '7:30', done: false };
  const untimed = { raw: '- [ ] Read', d: '', tm: '', done: false };
  const cases = [
    ['month: to a later day', moveBody(rem, day(4), TODAY), { op: 'move', raw: rem.raw, date: day(4) }],
    ['month: to today', moveBody(rem, TODAY, TODAY), { op: 'move', raw: rem.raw, date: TODAY }],
    ['month: yesterday does nothing', moveBody(rem, day(-1), TODAY), null],
    ['month: the day it is on', moveBody(rem, '2026-12-14', TODAY), null],
    ['month: a done reminder', moveBody({...rem, done: true }, day(3), TODAY), null],
    ['month: no such day', moveBody(rem, '2026-02-30', TODAY), null],
    ['month: no raw line', moveBody({ d: '' }, day(3), TODAY), null],
    [
      'month: an undated one gets its date', moveBody(untimed, day(2), TODAY),
      { op: 'move', raw: '- [ ] Read', date: day(2) }
    ],
    ['week: its own time', weekDropBody(rem, day(3), TODAY), { op: 'snooze', raw: rem.raw, until: `${day(3)} 07:30` }],
    [
      'week: 16:00 without a time', weekDropBody(untimed, day(3), TODAY),
      { op: 'snooze', raw: '- [ ] Read', until: `${day(3)} 16:00` }
    ],
    ['week: yesterday does nothing', weekDropBody(rem, day(-1), TODAY), null],
    ['week: same day and time', weekDropBody(rem, '2026-12-14', TODAY), null],
    [
      'week: same day, untimed gets 16:00', weekDropBody({...untimed, d: day(2) }, day(2), TODAY),
      { op: 'snooze', raw: '- [ ] Read', until: `${day(2)} 16:00` }
    ],
  ];
  for (const [what, got, want] of cases) assert.deepEqual(got, want, what);
  assert.equal(movedText('2026-12-16'), 'Moved to Wed, Dec 16.');
});
