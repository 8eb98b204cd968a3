// The viewer's calendar feed read by an independent iCalendar parser: it parses without errors,
// leaves out what it should, and its floating times stay at the same local hour on both sides
// of a daylight-saving change.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import ICAL from 'ical.js';
import { startEngine, writeVault, engineBuilt } from '../e2e/viewer_support.js';

const DAY = 86400000;

// Minutes east of UTC in a zone at a moment.
function offsetMinutes(zone, ms) {
  const parts = new Intl.DateTimeFormat('en-US', {
    timeZone: zone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit',
  }).formatToParts(new Date(ms));
  const get = (t) => Number(parts.find((p) => p.type === t).value);
  const local = Date.UTC(get('year'), get('month') - 1, get('day'), get('hour'), get('minute'));
  return Math.round((local - Math.floor(ms / 60000) * 60000) / 60000);
}

const isoIn = (zone, ms) => new Intl.DateTimeFormat('en-CA', { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit' }).format(new Date(ms));

// A zone with a daylight-saving change inside the feed's window (14 days back to 150 ahead):
// between them these zones change clocks in March, April, September, October and November.
function zoneWithChange() {
  const now = Date.now();
  for (const zone of ['America/New_York', 'Europe/Berlin', 'Australia/Sydney', 'Pacific/Auckland', 'America/Santiago']) {
    for (let k = -12; k <= 148; k++) {
      const a = now + (k - 1) * DAY, b = now + (k + 1) * DAY;
      if (offsetMinutes(zone, a) !== offsetMinutes(zone, b)) return { zone, before: isoIn(zone, a), after: isoIn(zone, b) };
    }
  }
  return null;
}

const change = zoneWithChange();
let engine;
let events;
let feed;

before(async () => {
  assert.ok(engineBuilt(), 'LumenfoldEngine must be built first');
  assert.ok(change, 'no daylight-saving change found in the window for any zone');
  process.env.TZ = change.zone;
  const now = Date.now();
  const old = isoIn(change.zone, now - 20 * DAY);
  const long = 'A very long reminder title that goes on and on, with commas; semicolons and more words to fold';
  const vault = writeVault({
    'Inbox/Reminders.md': [
      '# Reminders',
      `- [ ] Before the change 📅 ${change.before} ⏰ 9:00`,
      `- [ ] After the change 📅 ${change.after} ⏰ 09:00 🔁 every week`,
      `- [x] Ticked off 📅 ${change.after} ⏰ 10:00`,
      `- [ ] Long ago 📅 ${old}`,
      `- [ ] ${long} 📅 ${change.after}`,
      '',
    ].join('\r\n'),
    'School/Bio/Plan.md': `- [ ] Essay, part 1; draft \\ notes 📅 ${change.after}\n- [x] Finished lab 📅 ${change.after}\n`,
    'School/Bio/Bio Calendar.md': `- ${change.after} 3:30 PM · due · Lab report\n`,
  });
  engine = await startEngine(vault);
  const r = await fetch(`${engine.url}calendar.ics`);
  assert.equal(r.headers.get('content-type'), 'text/calendar; charset=utf-8');
  feed = await r.text();
  const cal = new ICAL.Component(ICAL.parse(feed));
  events = cal.getAllSubcomponents('vevent').map((v) => new ICAL.Event(v));
  events.long = long;
});

after(async () => {
  await engine?.stop();
});

const bySummary = (s) => events.find((e) => e.summary === s);

test('the feed parses and says what it is', () => {
  const cal = new ICAL.Component(ICAL.parse(feed));
  assert.equal(cal.getFirstPropertyValue('version'), '2.0');
  assert.equal(cal.getFirstPropertyValue('prodid'), '-//Mind Atlas//EN');
  assert.equal(cal.getFirstPropertyValue('x-wr-calname'), 'Mind Atlas');
  assert.match(feed, /^BEGIN:VCALENDAR\r\n/);
  assert.match(feed, /END:VCALENDAR\r\n$/);
  assert.doesNotMatch(feed.replace(/\r\n/g, ''), /[\r\n]/, 'every line ends in CR LF');
  assert.deepEqual(events.map((e) => e.summary).sort(), [
    'Due: Lab report', 'Essay, part 1; draft \\ notes', '⏰ ' + events.long, '⏰ After the change', '⏰ Before the change',
  ].sort());
  const uids = events.map((e) => e.uid);
  assert.equal(new Set(uids).size, uids.length);
  for (const uid of uids) assert.match(uid, /^[rc][0-9a-f]{10,12}@mindatlas$/);
});

test('timed reminders keep their local hour across the clock change', () => {
  const a = bySummary('⏰ Before the change');
  const b = bySummary('⏰ After the change');
  for (const e of [a, b]) {
    assert.equal(e.startDate.isDate, false);
    assert.equal(e.startDate.zone.tzid, 'floating');
    const start = e.startDate.toJSDate();
    assert.equal(start.getHours(), 9);
    assert.equal(start.getMinutes(), 0);
    assert.equal(e.endDate.toJSDate() - start, 15 * 60000);
  }
  assert.equal(a.startDate.toString().slice(0, 10), change.before);
  assert.equal(b.startDate.toString().slice(0, 10), change.after);
  // Whole days apart on the wall clock, but not as many 24-hour days: the local hour stayed.
  const wall = Date.parse(`${change.after}T00:00:00Z`) - Date.parse(`${change.before}T00:00:00Z`);
  const gap = b.startDate.toJSDate() - a.startDate.toJSDate();
  assert.notEqual(gap, wall);
  assert.equal(Math.abs(gap - wall) % (30 * 60000), 0);
  // A calendar note's 12-hour time.
  const lab = bySummary('Due: Lab report').startDate.toJSDate();
  assert.deepEqual([lab.getHours(), lab.getMinutes()], [15, 30]);
});

test('untimed items are whole days; long summaries unfold whole', () => {
  const essay = bySummary('Essay, part 1; draft \\ notes');
  assert.equal(essay.startDate.isDate, true);
  assert.equal(essay.startDate.toString(), change.after);
  const next = essay.startDate.clone();
  next.adjust(1, 0, 0, 0);
  assert.equal(essay.endDate.toString(), next.toString());
  assert.ok(bySummary('⏰ ' + events.long));
  assert.ok(feed.split('\r\n').some((l) => l.startsWith(' ')), 'the long summary was folded');
});
