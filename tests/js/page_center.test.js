import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  kindOf, KINDS, pageId, cleanItem, addItem, badgeText, shownItems, bannerAllowed, chimeAllowed, bannerLife, chimePlan,
  firstLoadBanners, bannerActions, dueGroup, dueGroups, dueWhen, openReminders, doneReminders, reminderLine, tiles,
  noRemindersText, quickPick, setToast, tomorrowMove, tokenLine, nextRepeat, localOp, localDue, LocalRefusal,
  previewDigest, previewCapturePath, dayLabel, time12, momentOf, parseDate, parseTime, cleanLocal, MAX_ITEMS,
} from '../../engine/page/src/tools/center/rules.js';

// A fixed local moment: Wednesday 2026-03-11 14:30.
const NOW = new Date(2026, 2, 11, 14, 30).getTime();
const TODAY = '2026-03-11';
const at = (d, h, m = 0) => {
  const [y, mo, da] = d.split('-').map(Number);
  return new Date(y, mo - 1, da, h, m).getTime();
};

test('notification kinds: labels and colours, unknown kinds shown as info', () => {
  const cases = [
    ['remind', 'Reminder', '#ff9f0a'], ['digest', 'Today', '#ffcc00'], ['canvas', 'Canvas', '#ff453a'],
    ['cowork', 'Claude', '#bf5af2'], ['token', 'Canvas token', '#8e8e93'], ['timer', 'Study timer', '#30d158'],
    ['info', 'Mind Atlas', '#0a84ff'], ['ach', 'Achievement', '#ffcc00'], ['level', 'Level up', '#bf5af2'],
    ['weird', 'Mind Atlas', '#0a84ff'], ['__proto__', 'Mind Atlas', '#0a84ff'], [undefined, 'Mind Atlas', '#0a84ff'],
  ];
  for (const [k, label, color] of cases) {
    const kk = kindOf(k);
    assert.deepEqual([KINDS[kk].label, KINDS[kk].color], [label, color], String(k));
  }
});

test('a page-made id is the milliseconds in hex and four random hex digits', () => {
  assert.equal(pageId(0x18e2f3a4b5c, () => 0), '18e2f3a4b5c0000');
  assert.equal(pageId(0x18e2f3a4b5c, () => 0.999999), '18e2f3a4b5cffff');
  assert.match(pageId(), /^[0-9a-f]{11,}[0-9a-f]{4}$/);
});

test('notifications from outside are cleaned, and the list keeps the newest 150', () => {
  assert.equal(cleanItem(null), null);
  assert.equal(cleanItem({ t: 'no id' }), null);
  const odd = cleanItem({ id: 7, k: 'zzz', t: { html: '<b>' }, b: null, i: -3, at: 'x', read: 'yes', key: 5 });
  assert.deepEqual(odd, { id: '7', k: 'info', t: '[object Object]', b: '', i: null, at: 0, read: false });
  assert.equal(cleanItem({ id: 'a', k: 'remind', t: 'T', i: 4, at: 10, key: '- [ ] x' }).key, '- [ ] x');

  let items = [];
  for (let n = 0; n < MAX_ITEMS + 5; n++) items = addItem(items, { id: `n${n}`, read: false, at: n });
  assert.equal(items.length, 150);
  assert.deepEqual([items[0].id, items.at(-1).id], ['n5', 'n154'], 'the oldest five were dropped');
  items = addItem(items, { id: 'n100', read: true, at: 999 });
  assert.equal(items.length, 150, 'a repeated id replaces the earlier record');
  assert.equal(items.at(-1).read, true);
  const shown = shownItems(items);
  assert.equal(shown.length, 60);
  assert.equal(shown[0].id, 'n100', 'newest first');
});

test('the badge counts unread, caps at 99+, and hides with none or with Do Not Disturb', () => {
  const list = (unread, read = 0) => [...Array(unread)].map((_, k) => ({ id: `u${k}`, read: false })).concat([...Array(read)].map((_, k) => ({ id: `r${k}`, read: true })));
  const cases = [
    [list(0, 4), {}, ''],
    [list(1, 4), {}, '1'],
    [list(99), {}, '99'],
    [list(100), {}, '99+'],
    [list(5), { dnd: true }, ''],
  ];
  for (const [items, prefs, want] of cases) assert.equal(badgeText(items, prefs), want, JSON.stringify(prefs) + items.length);
});

test('banners and chimes follow Do Not Disturb, the switches, the open panel and a quiz', () => {
  const cases = [
    // prefs, situation, banner, chime (not quiet)
    [{ dnd: false, banners: true, sound: true }, {}, true, true],
    [{ dnd: true, banners: true, sound: true }, {}, false, false],
    [{ dnd: false, banners: false, sound: true }, {}, false, true],
    [{ dnd: false, banners: true, sound: false }, {}, true, false],
    [{ dnd: false, banners: true, sound: true }, { panelOpen: true }, false, true],
    [{ dnd: false, banners: true, sound: true }, { quizOpen: true }, false, true],
  ];
  for (const [prefs, where, banner, chime] of cases) {
    assert.equal(bannerAllowed(prefs, where), banner, JSON.stringify([prefs, where]));
    assert.equal(chimeAllowed(prefs), chime, JSON.stringify(prefs));
  }
  assert.equal(chimeAllowed({ sound: true }, true), false, 'a quiet arrival never chimes');
});

test('banner life: reminders stay, the morning summary 12 s, others 7 s', () => {
  assert.deepEqual(['remind', 'digest', 'timer', 'canvas', 'info'].map(bannerLife), [null, 12000, 7000, 7000, 7000]);
});

test('chime tones per kind, gain from the volume with a floor', () => {
  const r = chimePlan('remind', 1);
  assert.deepEqual(r.tones.map((t) => t.freq), [880, 1108.7, 1318.5, 1760]);
  assert.deepEqual(r.tones.map((t) => +t.at.toFixed(2)), [0, 0.13, 0.26, 0.39]);
  assert.equal(r.gain, 0.18);
  const t = chimePlan('timer', 0.5);
  assert.deepEqual(t.tones.map((x) => x.freq), [784, 988, 1175]);
  assert.deepEqual(t.tones.map((x) => +x.at.toFixed(2)), [0, 0.09, 0.18]);
  assert.equal(t.gain, 0.09);
  const o = chimePlan('canvas', 0);
  assert.deepEqual(o.tones.map((x) => x.freq), [1046.5, 1568]);
  assert.ok(Math.abs(o.gain - 0.036) < 1e-12, 'volume 0 still gives 0.2 of the gain');
  assert.equal(o.attack, 0.015);
  assert.equal(o.decay, 0.9);
});

test('at the first load, up to three unread notifications younger than 180 s become banners', () => {
  const now = 10000;
  const items = [
    { id: 'old', read: false, at: now - 200 },
    { id: 'a', read: false, at: now - 170 },
    { id: 'read', read: true, at: now - 5 },
    { id: 'b', read: false, at: now - 60 },
    { id: 'c', read: false, at: now - 30 },
    { id: 'd', read: false, at: now - 1 },
  ];
  assert.deepEqual(firstLoadBanners(items, now).map((x) => x.id), ['b', 'c', 'd']);
  assert.deepEqual(firstLoadBanners(items.slice(0, 3), now).map((x) => x.id), ['a']);
});

test('banner buttons fit the notification', () => {
  const cases = [
    [{ k: 'remind', i: null, key: '- [ ] x' }, {}, ['done', 'snooze']],
    [{ k: 'remind', i: 3, key: '- [ ] x' }, { canStudy: true }, ['study', 'done', 'snooze', 'open']],
    [{ k: 'remind', i: null }, { live: true }, []],
    [{ k: 'timer', i: 2 }, { canTest: true }, ['testme', 'open']],
    [{ k: 'timer', i: 2 }, {}, ['open']],
    [{ k: 'timer', i: null }, { canTest: true }, []],
    [{ k: 'canvas', i: 9 }, {}, ['open']],
  ];
  for (const [item, opts, want] of cases) assert.deepEqual(bannerActions(item, opts), want, JSON.stringify([item, opts]));
});

test("what's due: kinds, the 14-day overdue window for tasks, the groups' limits", () => {
  const cases = [
    [{ k: 'task', d: '2026-03-01' }, 'Overdue'], // 10 days ago
    [{ k: 'task', d: '2026-02-25' }, 'Overdue'], // 14 days ago
    [{ k: 'task', d: '2026-02-24' }, null], // 15 days ago
    [{ k: 'task', d: '2026-02-19' }, null], // 20 days ago
    [{ k: 'due', d: '2026-03-10' }, null], // only tasks are overdue
    [{ k: 'task', d: TODAY, done: true }, null],
    [{ k: 'task', d: TODAY, rem: true }, null],
    [{ k: 'news', d: TODAY }, null],
    [{ k: 'daily', d: TODAY }, null],
    [{ k: 'event', d: TODAY }, 'Today'],
    [{ k: 'due', d: '2026-03-12' }, 'Tomorrow'],
    [{ k: 'due', d: '2026-03-18' }, 'This week'],
    [{ k: 'due', d: '2026-03-19' }, 'Later'],
    [{ k: 'due', d: '2026-04-10' }, 'Later'],
    [{ k: 'due', d: '2026-04-11' }, null],
    [{ k: 'due', d: '2026-02-30' }, null],
  ];
  for (const [item, want] of cases) assert.equal(dueGroup(item, TODAY), want, JSON.stringify(item));

  const later = [...Array(7)].map((_, k) => ({ k: 'due', d: `2026-03-${20 + k}`, t: `L${k}` }));
  const groups = dueGroups([{ k: 'due', d: TODAY, tm: '17:00', t: 'B' }, { k: 'task', d: TODAY, t: 'A' }, ...later], TODAY);
  assert.deepEqual(groups.map((g) => g.name), ['Today', 'Later']);
  assert.deepEqual(groups[0].items.map((x) => x.t), ['A', 'B'], 'sorted by time, none first');
  assert.deepEqual([groups[1].items.length, groups[1].more], [5, 2]);
  assert.deepEqual(dueGroups([], TODAY), []);

  assert.equal(dueWhen({ k: 'due', d: TODAY, tm: '17:05' }, TODAY), '5:05 PM');
  assert.equal(dueWhen({ k: 'event', d: '2026-03-12' }, TODAY), 'event');
  assert.equal(dueWhen({ k: 'due', d: '2026-03-16' }, TODAY), 'Mon, Mar 16');
});

test('day labels, 12-hour times, moments', () => {
  assert.deepEqual([dayLabel(TODAY, TODAY), dayLabel('2026-03-12', TODAY), dayLabel('2026-03-10', TODAY), dayLabel('2026-12-25', TODAY)],
    ['Today', 'Tomorrow', 'Tue, Mar 10', 'Fri, Dec 25']);
  assert.deepEqual(['00:05', '9:30', '12:00', '16:00', '23:59', 'soon'].map(time12), ['12:05 AM', '9:30 AM', '12:00 PM', '4:00 PM', '11:59 PM', 'soon']);
  assert.deepEqual(['9:05', '24:00', '12:60', 'x', '07:00'].map(parseTime), ['09:05', null, null, null, '07:00']);
  assert.equal(parseDate('2026-02-29'), null);
  assert.ok(parseDate('2028-02-29'));
  assert.equal(momentOf({ d: TODAY, tm: '' }), at(TODAY, 8), 'no time: 08:00');
  assert.equal(momentOf({ d: TODAY, tm: '9:15' }), at(TODAY, 9, 15));
  assert.equal(momentOf({ d: '', tm: '9:15' }), null);
  assert.equal(momentOf({ d: TODAY, tm: '25:00' }), null, 'an unreadable time is no moment');
});

test('reminders: order, line, soon and overdue marks, done list, empty text', () => {
  const rems = [
    { raw: 'a', text: 'Undated', d: '', tm: '' },
    { raw: 'b', text: 'Later today', d: TODAY, tm: '17:00', rep: 'week' },
    { raw: 'c', text: 'Past', d: TODAY, tm: '09:00' },
    { raw: 'd', text: 'Tomorrow morning', d: '2026-03-12', tm: '', rep: '2 weeks' },
    ...[...Array(10)].map((_, k) => ({ raw: `x${k}`, text: `Done ${k}`, done: true })),
  ];
  assert.deepEqual(openReminders(rems).map((r) => r.raw), ['c', 'b', 'd', 'a']);
  assert.deepEqual(doneReminders(rems).map((r) => r.raw), ['x9', 'x8', 'x7', 'x6', 'x5', 'x4', 'x3', 'x2']);
  const cases = [
    [rems[0], '', 'No date', false, false],
    [rems[1], 'Biology', 'Today 5:00 PM · 🔁 every week · Biology', true, false],
    [rems[2], '', 'Overdue · Today 9:00 AM', false, true],
    [rems[3], '', 'Tomorrow · 🔁 every 2 weeks', false, false],
    [{ d: TODAY, tm: '17:31' }, '', 'Today 5:31 PM', false, false],
  ];
  for (const [r, note, text, soon, overdue] of cases) assert.deepEqual(reminderLine(r, NOW, TODAY, note), { text, soon, overdue }, text);
  assert.equal(noRemindersText('00 Inbox/Reminders'), 'No reminders. Click + New, or ask Claude to add one to 00 Inbox/Reminders.md.');
  assert.equal(noRemindersText(''), 'No reminders. Click + New, or ask Claude to add one.');
});

test('tiles count due items and open reminders', () => {
  const cal = [
    { k: 'task', d: '2026-03-05', t: 'late' },
    { k: 'due', d: TODAY, t: 'today' },
    { k: 'due', d: '2026-03-12', t: 'tomorrow' },
    { k: 'event', d: '2026-03-15', t: 'week' },
    { k: 'due', d: '2026-03-30', t: 'later' },
  ];
  const rems = [
    { raw: 'p', d: TODAY, tm: '09:00' }, // passed, today
    { raw: 'q', d: TODAY, tm: '18:00' }, // today
    { raw: 'r', d: '2026-03-01', tm: '' }, // passed
    { raw: 's', d: '', tm: '' },
    { raw: 't', d: TODAY, tm: '08:00', done: true },
  ];
  assert.deepEqual(tiles(cal, rems, TODAY, NOW), { overdue: 1 + 2, today: 1 + 2, week: 3, reminders: 4 });
});

test('quick picks and the form start, including the evening case', () => {
  const cases = [
    [new Date(2026, 2, 11, 14, 30), 'start', '2026-03-11', '15:00'],
    [new Date(2026, 2, 11, 23, 10), 'start', '2026-03-12', '00:00'],
    [new Date(2026, 2, 11, 14, 30), 'hour', '2026-03-11', '15:30'],
    [new Date(2026, 2, 11, 23, 45), 'hour', '2026-03-12', '00:45'],
    [new Date(2026, 2, 11, 19, 59), 'tonight', '2026-03-11', '20:00'],
    [new Date(2026, 2, 11, 21, 0), 'tonight', '2026-03-12', '20:00'],
    [new Date(2026, 2, 31, 21, 0), 'tonight', '2026-04-01', '20:00'],
    [new Date(2026, 2, 11, 14, 30), 'morning', '2026-03-12', '07:00'],
    [new Date(2026, 2, 28, 14, 30), 'week', '2026-04-04', '08:00'],
  ];
  for (const [now, which, date, time] of cases) assert.deepEqual(quickPick(which, now), { date, time }, `${which} at ${now}`);
  assert.throws(() => quickPick('never', new Date()));
});

test('toasts after setting and moving a reminder', () => {
  const cases = [
    [TODAY, '16:00', 'Reminder set for today at 4:00 PM.'],
    ['2026-03-12', '07:00', 'Reminder set for tomorrow at 7:00 AM.'],
    ['2026-03-16', '', 'Reminder set for Mon, Mar 16.'],
    ['', '', 'Reminder set.'],
  ];
  for (const [d, t, want] of cases) assert.equal(setToast(d, t, TODAY), want);
  assert.deepEqual(tomorrowMove({ tm: '9:30' }, TODAY), { date: '2026-03-12', time: '09:30', toast: 'Moved to tomorrow at 9:30 AM.' });
  assert.deepEqual(tomorrowMove({ tm: '' }, '2026-12-31'), { date: '2027-01-01', time: '16:00', toast: 'Moved to tomorrow at 4:00 PM.' });
});

test('the token sentence', () => {
  const cases = [[null, ''], [undefined, ''], [12, 'Canvas token: 12 days left. '], [1, 'Canvas token: 1 day left. '],
    [0, 'Canvas token: 0 days left. '], [-1, 'Your Canvas token expired 1 day ago. '], [-3, 'Your Canvas token expired 3 days ago. ']];
  for (const [n, want] of cases) assert.equal(tokenLine(n), want, String(n));
});

test('next repetition: every step until today or later, months keep their day', () => {
  const cases = [
    // date, repeat, today, want
    ['2026-03-10', 'day', TODAY, '2026-03-11'],
    ['2026-03-01', 'day', TODAY, '2026-03-11'],
    ['2026-03-11', 'day', TODAY, '2026-03-12'],
    ['2026-03-13', 'weekday', '2026-03-13', '2026-03-16'], // Friday -> Monday
    ['2026-03-14', 'weekday', '2026-03-14', '2026-03-16'], // Saturday -> Monday
    ['2026-03-11', 'week', TODAY, '2026-03-18'],
    ['2026-02-01', 'week', TODAY, '2026-03-15'],
    ['2026-03-11', '2 weeks', TODAY, '2026-03-25'],
    ['2026-01-31', 'month', '2026-02-10', '2026-02-28'],
    ['2028-01-31', 'month', '2028-02-10', '2028-02-29'],
    ['2026-01-31', 'month', '2026-03-01', '2026-03-31'], // back to the 31st
    ['2026-03-31', 'month', '2026-04-01', '2026-04-30'],
    ['2026-12-15', 'month', '2026-12-15', '2027-01-15'],
    ['', 'day', TODAY, '2026-03-12'], // no date: from today
    ['2026-03-29', 'day', '2026-03-29', '2026-03-30'], // across a daylight-saving change in Europe
    [TODAY, 'yearly', TODAY, null],
  ];
  for (const [d, rep, today, want] of cases) assert.equal(nextRepeat(d, rep, today), want, `${d} ${rep} from ${today}`);
});

test('a saved page keeps reminders: add, done with its next repeat, undo, snooze, move, delete, refusals', () => {
  let list = localOp([], { op: 'add', text: '  Read   chapter 4 ', date: '2026-01-31', time: '9:00', repeat: 'month', note: 'Bio/Cells' }, NOW);
  assert.equal(list.length, 1);
  const r = list[0];
  assert.deepEqual({ ...r, raw: undefined }, { raw: undefined, text: 'Read chapter 4', d: '2026-01-31', tm: '09:00', done: false, p: 'Bio/Cells', rep: 'month', fired: '' });
  assert.match(r.raw, /^r[0-9a-z]+$/);
  assert.equal(r.raw, `r${NOW.toString(36)}`);

  list = localOp(list, { op: 'add', text: 'second', date: 'soon', time: 'later', repeat: 'hourly' }, NOW);
  assert.notEqual(list[1].raw, list[0].raw, 'two reminders made in the same millisecond get different ids');
  assert.deepEqual([list[1].d, list[1].tm, list[1].rep], ['', '', '']);

  const before = list;
  const done = localOp(list, { op: 'done', raw: r.raw }, NOW);
  assert.equal(before[0].done, false, 'the old list is left alone');
  assert.equal(done.length, 3);
  assert.equal(done[0].done, true);
  assert.deepEqual([done[1].d, done[1].tm, done[1].done, done[1].rep, done[1].text], ['2026-03-31', '09:00', false, 'month', 'Read chapter 4']);
  const undone = localOp(done, { op: 'undo', raw: r.raw }, NOW);
  assert.deepEqual(undone.map((x) => [x.raw, x.done]), [[r.raw, false], [list[1].raw, false]], 'undo takes the added repeat back');

  const snoozed = localOp(list, { op: 'snooze', raw: r.raw, minutes: 30000 }, NOW);
  const t = new Date(NOW + 20160 * 60000);
  assert.deepEqual([snoozed[0].d, snoozed[0].tm], ['2026-03-25', `${String(t.getHours()).padStart(2, '0')}:${String(t.getMinutes()).padStart(2, '0')}`], 'clamped to 14 days');
  const until = localOp(list, { op: 'snooze', raw: r.raw, until: '2026-03-12 16:00' }, NOW);
  assert.deepEqual([until[0].d, until[0].tm], ['2026-03-12', '16:00']);
  const moved = localOp(list, { op: 'move', raw: r.raw, date: '2026-05-01' }, NOW);
  assert.deepEqual([moved[0].d, moved[0].tm], ['2026-05-01', '09:00']);
  assert.equal(localOp(list, { op: 'delete', raw: r.raw }, NOW).length, 1);

  const refusals = [
    [{ op: 'add', text: '   ' }, 'empty reminder'],
    [{ op: 'done', raw: 'nope' }, 'reminder not found'],
    [{ op: 'move', raw: r.raw, date: '2026-13-01' }, 'bad date'],
    [{ op: 'rename', raw: r.raw }, 'unknown op'],
  ];
  for (const [body, msg] of refusals) {
    assert.throws(() => localOp(list, body, NOW), (e) => e instanceof LocalRefusal && e.message === msg, msg);
  }
});

test('a saved page fires a reminder once, and never one more than 12 hours late', () => {
  const mk = (d, tm, extra = {}) => ({ raw: `${d}${tm}`, text: 'x', d, tm, done: false, p: '', rep: '', fired: '', ...extra });
  const cases = [
    [mk(TODAY, '14:29'), true],
    [mk(TODAY, '14:31'), false], // not yet
    [mk('2026-03-11', '02:31'), true], // just under 12 hours
    [mk('2026-03-11', '01:30'), false], // 13 hours ago
    [mk('2026-03-10', ''), false], // yesterday 08:00
    [mk(TODAY, '14:00', { done: true }), false],
    [mk(TODAY, '14:00', { fired: `${TODAY} 14:00` }), false],
    [mk(TODAY, '14:00', { fired: '2026-03-10 14:00' }), true], // snoozed to a new moment
    [mk('', ''), false],
  ];
  for (const [r, fires] of cases) assert.equal(localDue([r], NOW).length, fires ? 1 : 0, JSON.stringify(r));
  assert.equal(cleanLocal({ raw: 'r1', text: '', d: 'bad', tm: '7:5', rep: 'x' }).text, 'Reminder');
  assert.equal(cleanLocal({ text: 'no id' }), null);
});

test("the preview's morning summary counts today's and tomorrow's due items and tasks", () => {
  const cal = [
    { k: 'due', d: TODAY, t: 'Essay' },
    { k: 'task', d: '2026-03-12', t: 'Lab' },
    { k: 'task', d: '2026-03-12', t: 'Done one', done: true },
    { k: 'event', d: TODAY, t: 'Club' },
    { k: 'due', d: '2026-03-12', t: 'Quiz' },
    { k: 'due', d: '2026-03-12', t: 'Reading' },
    { k: 'due', d: '2026-03-13', t: 'Far' },
  ];
  assert.deepEqual(previewDigest(cal, TODAY), { t: 'Today: 4 things due soon', b: 'Essay · Lab · Quiz' });
  assert.deepEqual(previewDigest(cal.slice(0, 1), TODAY), { t: 'Today: 1 thing due soon', b: 'Essay' });
  assert.equal(previewDigest(cal.slice(6), TODAY), null, 'only a day after tomorrow');
});

test("the preview's capture name", () => {
  const cases = [
    ['Lab: week 3 / notes?', '00 Inbox/Lab  week 3   notes'.replace(/\s+/g, ' ')],
    ['', '00 Inbox/Quick note'],
    ['  #^[]|  ', '00 Inbox/Quick note'],
    ['a\u0000b\nc', '00 Inbox/a b c'],
    ['x'.repeat(300), `00 Inbox/${'x'.repeat(120)}`],
  ];
  for (const [title, want] of cases) assert.equal(previewCapturePath(title), want, JSON.stringify(title));
});
