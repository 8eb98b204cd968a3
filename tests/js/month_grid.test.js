// The month grid and the week's days counted across month ends and daylight-saving changes, in
// zones fixed per case: New York (the fall change lands on Sunday Nov 1, 2026), Santiago (the
// clocks jump at midnight, so that local midnight doesn't exist), Lord Howe (a half-hour change)
// and London. Every grid is checked against the zone's own Date, not against our arithmetic.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {monthGrid, weekStartOf, weekKeys, weekTitle, monthTitle, shiftMonth, addDays, daysBetween, todayKey, weekdayOf, shortDay, dayName} from '../../engine/page/src/month/dates.js';

const ZONES = ['America/New_York', 'America/Santiago', 'Australia/Lord_Howe', 'Europe/London'];

function inZone(zone, fn) {
  const before = process.env.TZ;
  process.env.TZ = zone;
  try {
    fn();
  } finally {
    process.env.TZ = before;
  }
}

// The zone's own view of a date key: its weekday, and the next date after local noon + 24 h.
function localWeekday(key) {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(y, m - 1, d, 12).getDay();
}
function localNext(key) {
  const [y, m, d] = key.split('-').map(Number);
  const t = new Date(y, m - 1, d, 12);
  t.setDate(t.getDate() + 1);
  return todayKey(t);
}

test('the zones really change their clocks in these months', () => {
  const offsetsDiffer = (zone, a, b) => {
    let r;
    inZone(zone, () => (r = new Date(a).getTimezoneOffset() !== new Date(b).getTimezoneOffset()));
    return r;
  };
  assert.ok(offsetsDiffer('America/New_York', '2026-10-30T12:00:00Z', '2026-11-03T12:00:00Z'));
  assert.ok(offsetsDiffer('America/Santiago', '2026-09-03T12:00:00Z', '2026-09-08T12:00:00Z'));
  assert.ok(offsetsDiffer('Australia/Lord_Howe', '2026-04-01T12:00:00Z', '2026-04-08T12:00:00Z'));
  assert.ok(offsetsDiffer('Europe/London', '2026-03-27T12:00:00Z', '2026-03-31T12:00:00Z'));
});

// Months around each change, and plain month and year ends.
const MONTHS = [[2026, 11], [2026, 10], [2026, 9], [2026, 4], [2026, 3], [2026, 12], [2027, 1], [2024, 2], [2026, 2]];

test('a month grid is 42 following days from the week start on or before the 1st, in every zone', () => {
  for (const zone of ZONES)
    inZone(zone, () => {
      for (const [y, m] of MONTHS)
        for (const start of [0, 1]) {
          const { days, heads } = monthGrid(y, m, start);
          const at = `${zone} ${y}-${m} start ${start}`;
          assert.equal(days.length, 42, at);
          assert.equal(localWeekday(days[0].key), start, at);
          for (let k = 1; k < 42; k++)
            assert.equal(days[k].key, localNext(days[k - 1].key), `${at} after ${days[k - 1].key}`);
          const first = days.findIndex((d) => d.inMonth);
          assert.equal(days[first].day, 1, at);
          assert.ok(first < 7, at);
          const inMonth = days.filter((d) => d.inMonth).length;
          assert.equal(inMonth, new Date(y, m, 0).getDate(), at);
          for (const d of days) assert.equal(weekdayOf(d.key), localWeekday(d.key), `${at} ${d.key}`);
          assert.equal(heads[0], start ? 'Mon' : 'Sun');
          assert.equal(heads.length, 7);
        }
    });
});

test('a month whose 1st is a Sunday starts the grid on that day', () => {
  // November 2026 starts on a Sunday, the day New York leaves daylight saving.
  inZone('America/New_York', () => {
    const { days } = monthGrid(2026, 11);
    assert.equal(days[0].key, '2026-11-01');
    assert.equal(days[41].key, '2026-12-12');
  });
  const march = monthGrid(2026, 3); // the 1st is a Sunday too
  assert.equal(march.days[0].key, '2026-03-01');
  const dec = monthGrid(2026, 12); // the 1st is a Tuesday: two November days first
  assert.deepEqual(
      dec.days.slice(0, 3).map((d) => [d.key, d.inMonth]),
      [['2026-11-29', false], ['2026-11-30', false], ['2026-12-01', true]]);
});

test('weeks run Monday to Sunday across month, year and clock changes', () => {
  const cases = [
    // [a day, its Monday, title]
    ['2026-11-01', '2026-10-26', 'Oct 26 – Nov 1'],
    ['2026-12-31', '2026-12-28', 'Dec 28 – Jan 3'],
    ['2026-12-14', '2026-12-14', 'Dec 14 – 20'],
    ['2026-12-20', '2026-12-14', 'Dec 14 – 20'],
    ['2026-09-06', '2026-08-31', 'Aug 31 – Sep 6'],
    ['2024-02-29', '2024-02-26', 'Feb 26 – Mar 3'],
  ];
  for (const zone of ZONES)
    inZone(zone, () => {
      for (const [day, monday, title] of cases) {
        const start = weekStartOf(day);
        assert.equal(start, monday, `${zone} ${day}`);
        const keys = weekKeys(start);
        assert.equal(keys.length, 7);
        for (let k = 1; k < 7; k++) assert.equal(keys[k], localNext(keys[k - 1]), `${zone} ${keys[k - 1]}`);
        assert.ok(keys.includes(day));
        assert.equal(weekTitle(start), title);
      }
    });
});

test('today is the local date, also in the hour after a midnight clock change', () => {
  inZone('America/Santiago', () => {
    // 2026-09-06 04:30 UTC is 01:30 on Sunday in Santiago, just after the clocks jumped from midnight.
    assert.equal(todayKey(new Date('2026-09-06T04:30:00Z')), '2026-09-06');
    assert.equal(todayKey(new Date('2026-09-06T03:59:00Z')), '2026-09-05');
  });
  inZone('Australia/Lord_Howe', () => {
    assert.equal(todayKey(new Date('2026-04-04T13:15:00Z')), '2026-04-05');
  });
});

test('month steps, spans and day names', () => {
  assert.deepEqual(shiftMonth(2026, 12, 1), { y: 2027, m: 1 });
  assert.deepEqual(shiftMonth(2026, 1, -1), { y: 2025, m: 12 });
  assert.deepEqual(shiftMonth(2026, 3, -27), { y: 2023, m: 12 });
  assert.equal(monthTitle(2026, 2), 'February 2026');
  assert.equal(addDays('2026-02-28', 1), '2026-03-01');
  assert.equal(addDays('2024-02-28', 1), '2024-02-29');
  assert.equal(daysBetween('2026-12-30', '2027-01-02'), 3);
  assert.equal(shortDay('2026-12-16'), 'Wed, Dec 16');
  assert.deepEqual(
      ['2026-12-13', '2026-12-14', '2026-12-12', '2026-12-20'].map((k) => dayName(k, '2026-12-13')),
      ['Today', 'Tomorrow', 'Yesterday', 'Sun, Dec 20']);
});
