// The Notification Center's rules, free of the page: kinds, badge, banners and chimes, what is
// due, reminder lines and quick picks, the reminders a saved page keeps and fires itself. Every
// date here is a local calendar date "YYYY-MM-DD"; every moment a Date or milliseconds.

export const MAX_ITEMS = 150;
export const LIST_SHOWN = 60;
export const MAX_BANNERS = 4;
export const FIRST_LOAD_BANNERS = 3;
export const FIRST_LOAD_AGE_S = 180;
export const READ_AFTER_MS = 1500;
export const LOCAL_LATE_MS = 12 * 3600 * 1000;
export const SOON_MS = 3 * 3600 * 1000;

export const KINDS = Object.freeze({
  remind: {color: '#ff9f0a', label: 'Reminder'},
  digest: {color: '#ffcc00', label: 'Today'},
  canvas: {color: '#ff453a', label: 'Canvas'},
  cowork: {color: '#bf5af2', label: 'Claude'},
  token: {color: '#8e8e93', label: 'Canvas token'},
  timer: {color: '#30d158', label: 'Study timer'},
  info: {color: '#0a84ff', label: 'Mind Atlas'},
  ach: {color: '#ffcc00', label: 'Achievement'},
  level: {color: '#bf5af2', label: 'Level up'},
});

export function kindOf(k) {
  return Object.prototype.hasOwnProperty.call(KINDS, k) ? k : 'info';
}

export const REPEATS = Object.freeze(['day', 'weekday', 'week', '2 weeks', 'month']);
export const REPEAT_LABELS = Object.freeze(
    {day: 'every day', weekday: 'weekdays', week: 'every week', '2 weeks': 'every 2 weeks', month: 'every month'});
// The form's choices, in order: [value, label].
export const REPEAT_CHOICES = Object.freeze([
  ['', 'Never'], ['day', 'Every day'], ['weekday', 'Weekdays'], ['week', 'Every week'], ['2 weeks', 'Every 2 weeks'],
  ['month', 'Every month']
]);

// --- dates -----------------------------------------------------------------------------------

const DATE_RE = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME_RE = /^(\d{1,2}):(\d{2})$/;
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const pad = (n) => String(n).padStart(2, '0');

export function isoDate(t) {
  const d = t instanceof Date ? t : new Date(t);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function hhmm(t) {
  const d = t instanceof Date ? t : new Date(t);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// A real calendar date (not 2026-02-30), as a local Date at noon; null otherwise.
export function parseDate(s) {
  const m = DATE_RE.exec(String(s ?? ''));
  if (!m) return null;
  const d = new Date(+m[1], +m[2] - 1, +m[3], 12);
  return d.getFullYear() === +m[1] && d.getMonth() === +m[2] - 1 && d.getDate() === +m[3] ? d : null;
}

// "9:05" -> "09:05"; null for anything that isn't a time of day.
export function parseTime(s) {
  const m = TIME_RE.exec(String(s ?? '').trim());
  if (!m || +m[1] > 23 || +m[2] > 59) return null;
  return `${pad(+m[1])}:${m[2]}`;
}

export function addDays(date, n) {
  const d = parseDate(date);
  if (!d) return null;
  d.setDate(d.getDate() + n);
  return isoDate(d);
}

// Whole days from `from` to `to` (both dates); null when either can't be read.
export function dayDiff(to, from) {
  const a = parseDate(to), b = parseDate(from);
  if (!a || !b) return null;
  return Math.round(
      (Date.UTC(a.getFullYear(), a.getMonth(), a.getDate()) - Date.UTC(b.getFullYear(), b.getMonth(), b.getDate())) /
      86400000);
}

// "Today", "Tomorrow", or "Mon, Nov 10".
export function dayLabel(date, today) {
  const n = dayDiff(date, today);
  if (n === 0) return 'Today';
  if (n === 1) return 'Tomorrow';
  const d = parseDate(date);
  if (!d) return String(date ?? '');
  return `${WEEKDAYS[d.getDay()]}, ${MONTHS[d.getMonth()]} ${d.getDate()}`;
}

// "16:05" -> "4:05 PM"; what can't be read is shown as written.
export function time12(tm) {
  const t = parseTime(tm);
  if (!t) return String(tm ?? '');
  const h = +t.slice(0, 2);
  return `${h % 12 === 0 ? 12 : h % 12}:${t.slice(3)} ${h < 12 ? 'AM' : 'PM'}`;
}

// A reminder's moment: its date at its time, or at 08:00 without one; null without a date.
export function momentOf(rem) {
  const d = parseDate(rem && rem.d);
  if (!d) return null;
  const tm = rem.tm ? parseTime(rem.tm) : '08:00';
  if (!tm) return null;
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), +tm.slice(0, 2), +tm.slice(3)).getTime();
}

// --- notifications ---------------------------------------------------------------------------

// An id for a notification made in the page: the milliseconds in hexadecimal and four random
// hexadecimal digits.
export function pageId(now = Date.now(), rand = Math.random) {
  const tail = Math.floor(rand() * 0x10000).toString(16).padStart(4, '0');
  return `${Math.floor(now).toString(16)}${tail}`;
}

// A notification as the page keeps it, whatever the server or the page sent: strings are
// strings, the kind is known, the note index a whole number or null.
export function cleanItem(raw) {
  if (!raw || typeof raw !== 'object') return null;
  const id = typeof raw.id === 'string' || typeof raw.id === 'number' ? String(raw.id) : '';
  if (!id) return null;
  const item = {
    id,
    k: kindOf(raw.k),
    t: String(raw.t ?? ''),
    b: String(raw.b ?? ''),
    i: Number.isInteger(raw.i) && raw.i >= 0 ? raw.i : null,
    at: Number.isFinite(raw.at) ? raw.at : 0,
    read: raw.read === true,
  };
  if (typeof raw.key === 'string') item.key = raw.key;
  return item;
}

// Appends one notification (a repeated id replaces the one before), keeping the newest 150.
export function addItem(items, item) {
  const out = items.filter((x) => x.id !== item.id);
  out.push(item);
  return out.length > MAX_ITEMS ? out.slice(out.length - MAX_ITEMS) : out;
}

export function unreadCount(items) {
  let n = 0;
  for (const x of items)
    if (!x.read) n++;
  return n;
}

// The badge's text; "" hides it.
export function badgeText(items, prefs) {
  if (prefs && prefs.dnd) return '';
  const n = unreadCount(items);
  if (!n) return '';
  return n > 99 ? '99+' : String(n);
}

// The panel's list: the newest 60, newest first.
export function shownItems(items) {
  return items.slice(-LIST_SHOWN).reverse();
}

// Whether a banner may show for a new notification.
export function bannerAllowed(prefs, {panelOpen = false, quizOpen = false} = {}) {
  return !prefs.dnd && prefs.banners !== false && !panelOpen && !quizOpen;
}

// Whether a chime plays with it.
export function chimeAllowed(prefs, quiet = false) {
  return !quiet && !prefs.dnd && prefs.sound !== false;
}

// How long a banner stands (ms); null: until it is closed or acted on.
export function bannerLife(kind) {
  if (kind === 'remind') return null;
  return kind === 'digest' ? 12000 : 7000;
}

// The chime's tones: frequencies (Hz), their start offsets (s), and the peak gain.
export function chimePlan(kind, volume) {
  let freqs, gap;
  if (kind === 'remind') [freqs, gap] = [[880, 1108.7, 1318.5, 1760], 0.13];
  else if (kind === 'timer') [freqs, gap] = [[784, 988, 1175], 0.09];
  else [freqs, gap] = [[1046.5, 1568], 0.09];
  const v = Number.isFinite(volume) ? volume : 0.6;
  return {
    gain: 0.18 * Math.max(0.2, v),
    attack: 0.015,
    decay: 0.9,
    tones: freqs.map((f, k) => ({ freq: f, at: k * gap }))
  };
}

// The unread notifications younger than 180 s that were waiting at the first load, shown as
// banners (newest last, at most three).
export function firstLoadBanners(items, nowSeconds) {
  return items.filter((x) => !x.read && nowSeconds - x.at < FIRST_LOAD_AGE_S && nowSeconds - x.at >= -60)
      .slice(-FIRST_LOAD_BANNERS);
}

// The banner's buttons for a notification: what can be done from it.
export function bannerActions(item, {canStudy = false, canTest = false, live = true} = {}) {
  const acts = [];
  if (item.k === 'remind') {
    if (canStudy) acts.push('study');
    if (item.key || !live) acts.push('done', 'snooze');
  } else if (item.k === 'timer' && item.i !== null && canTest) {
    acts.push('testme');
  }
  if (item.i !== null) acts.push('open');
  return acts;
}

export const ACTION_LABELS =
    Object.freeze({study: 'Study', done: 'Done', snooze: 'Snooze', testme: 'Test me', open: 'Open note'});

// --- what is due -----------------------------------------------------------------------------

export const DUE_GROUPS = Object.freeze(['Overdue', 'Today', 'Tomorrow', 'This week', 'Later']);
export const LATER_SHOWN = 5;
export const NOTHING_DUE = 'Nothing due. Due dates come from your Canvas sync and from 📅 tasks in your notes.';

const byWhen = (a, b) =>
    (a.d < b.d                       ? -1 :
         a.d > b.d                   ? 1 :
         (a.tm || '') < (b.tm || '') ? -1 :
         (a.tm || '') > (b.tm || '') ? 1 :
                                       String(a.t).localeCompare(String(b.t)));

// Which group a calendar item falls in, or null.
export function dueGroup(item, today) {
  if (!item || !['due', 'task', 'event'].includes(item.k) || item.rem || item.done) return null;
  const n = dayDiff(item.d, today);
  if (n === null) return null;
  if (n < 0) return item.k === 'task' && n >= -14 ? 'Overdue' : null;
  if (n === 0) return 'Today';
  if (n === 1) return 'Tomorrow';
  if (n <= 7) return 'This week';
  if (n <= 30) return 'Later';
  return null;
}

// Groups of due items in order, each { name, items, more }; empty groups left out.
export function dueGroups(items, today) {
  const by = new Map(DUE_GROUPS.map((g) => [g, []]));
  for (const it of Array.isArray(items) ? items : []) {
    const g = dueGroup(it, today);
    if (g) by.get(g).push(it);
  }
  const out = [];
  for (const name of DUE_GROUPS) {
    const list = by.get(name).sort(byWhen);
    if (!list.length) continue;
    const shown = name === 'Later' ? list.slice(0, LATER_SHOWN) : list;
    out.push({ name, items: shown, more: list.length - shown.length });
  }
  return out;
}

// The right side of a due row: the time (or the kind) today and tomorrow, else the day.
export function dueWhen(item, today) {
  const n = dayDiff(item.d, today);
  if (n === 0 || n === 1) return item.tm ? time12(item.tm) : item.k;
  return dayLabel(item.d, today);
}

// --- reminders -------------------------------------------------------------------------------

// Open reminders by moment (undated last, file order kept among equals).
export function openReminders(rems) {
  const open = rems.map((r, k) => ({ r, k, m: momentOf(r) })).filter((x) => !x.r.done);
  open.sort((a, b) => (a.m === null) - (b.m === null) || (a.m ?? 0) - (b.m ?? 0) || a.k - b.k);
  return open.map((x) => x.r);
}

// The done ones shown behind "Show N done": the last 8, newest first.
export function doneReminders(rems) {
  return rems.filter((r) => r.done).slice(-8).reverse();
}

// A reminder's second line and whether it is due soon.
export function reminderLine(rem, now, today, noteName = '') {
  const m = momentOf(rem);
  let s = '';
  if (m !== null && m < now) s += 'Overdue · ';
  if (parseDate(rem.d))
    s += rem.tm && parseTime(rem.tm) ? `${dayLabel(rem.d, today)} ${time12(rem.tm)}` : dayLabel(rem.d, today);
  else s += 'No date';
  if (REPEAT_LABELS[rem.rep]) s += ` · 🔁 ${REPEAT_LABELS[rem.rep]}`;
  if (noteName) s += ` · ${noteName}`;
  return { text: s, soon: m !== null && m >= now && m - now <= SOON_MS, overdue: m !== null && m < now };
}

// The four tiles' counts.
export function tiles(calendar, rems, today, now) {
  const groups = new Map(dueGroups(calendar, today).map((g) => [g.name, g.items.length + g.more]));
  const open = rems.filter((r) => !r.done);
  const passed = open.filter((r) => {
                       const m = momentOf(r);
                       return m !== null && m < now;
                     })
                     .length;
  const remToday = open.filter((r) => r.d === today).length;
  const g = (k) => groups.get(k) || 0;
  return {
    overdue: g('Overdue') + passed,
    today: g('Today') + remToday,
    week: g('Today') + g('Tomorrow') + g('This week'),
    reminders: open.length,
  };
}

export const NO_REMINDERS = 'No reminders. Click + New, or ask Claude to add one';
export function noRemindersText(remFile) {
  return remFile ? `${NO_REMINDERS} to ${remFile}.md.` : `${NO_REMINDERS}.`;
}

// The new-reminder form's quick buttons and its start: { date, time }.
export function quickPick(which, now = new Date()) {
  const at = (d, h, m = 0) => ({ date: isoDate(d), time: `${pad(h)}:${pad(m)}` });
  const day = (n) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + n, 12);
  switch (which) {
    case 'start': {
      const t = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours() + 1, 0);
      return at(t, t.getHours());
    }
    case 'hour': {
      const t = new Date(now.getTime() + 3600000);
      return at(t, t.getHours(), t.getMinutes());
    }
    case 'tonight': {
      const past = now.getHours() * 60 + now.getMinutes() >= 20 * 60;
      return at(day(past ? 1 : 0), 20);
    }
    case 'morning': return at(day(1), 7);
    case 'week': return at(day(7), 8);
    default: throw new Error(`no quick pick "${which}"`);
  }
}

export const QUICK_PICKS = Object.freeze(
    [['hour', 'In 1 hour'], ['tonight', 'Tonight 8 PM'], ['morning', 'Tomorrow 7 AM'], ['week', 'Next week']]);

// "Reminder set for tomorrow at 4:00 PM."
export function setToast(date, time, today) {
  if (!parseDate(date)) return 'Reminder set.';
  const label = dayLabel(date, today);
  const lower = label === 'Today' || label === 'Tomorrow' ? label.toLowerCase() : label;
  const t = parseTime(time);
  return `Reminder set for ${lower}${t ? ` at ${time12(t)}` : ''}.`;
}

// "Tmrw": tomorrow at the reminder's time, or 16:00 without one.
export function tomorrowMove(rem, today) {
  const time = parseTime(rem.tm) || '16:00';
  return { date: addDays(today, 1), time, toast: `Moved to tomorrow at ${time12(time)}.` };
}

export const SAVE_FAILED = "Couldn't save that reminder. Is Mind Atlas still running?";

// The settings card's sentence about the token and the phone.
export function tokenLine(days) {
  if (!Number.isFinite(days)) return '';
  const unit = (n) => `${n} day${Math.abs(n) === 1 ? '' : 's'}`;
  return days < 0 ? `Your Canvas token expired ${unit(-days)} ago. ` : `Canvas token: ${unit(days)} left. `;
}

// --- next repetition -------------------------------------------------------------------------

// The next date of a repetition after `date`, stepping until it is today or later. A month
// keeps the starting day, clamped to each month's last day.
export function nextRepeat(date, rep, today) {
  const start = parseDate(date) || parseDate(today);
  if (!start || !REPEATS.includes(rep) || !parseDate(today)) return null;
  const wantDay = start.getDate();
  let d = new Date(start);
  let months = 0;
  for (let guard = 0; guard < 100000; guard++) {
    if (rep === 'day') d.setDate(d.getDate() + 1);
    else if (rep === 'weekday') {
      d.setDate(d.getDate() + 1);
      while (d.getDay() === 0 || d.getDay() === 6) d.setDate(d.getDate() + 1);
    } else if (rep === 'week') d.setDate(d.getDate() + 7);
    else if (rep === '2 weeks') d.setDate(d.getDate() + 14);
    else {
      months++;
      const y = start.getFullYear(), mo = start.getMonth() + months;
      const last = new Date(y, mo + 1, 0).getDate();
      d = new Date(y, mo, Math.min(wantDay, last), 12);
    }
    const iso = isoDate(d);
    if (iso >= today) return iso;
  }
  return null;
}

// --- reminders kept by a saved page ----------------------------------------------------------

const clip = (s, n) => [...String(s ?? '')].slice(0, n).join('');

// A saved page's reminder as read back from the settings; null when it can't be one.
export function cleanLocal(r) {
  if (!r || typeof r !== 'object' || typeof r.raw !== 'string' || !r.raw) return null;
  return {
    raw: r.raw,
    text: clip(r.text, 200) || 'Reminder',
    d: parseDate(r.d) ? r.d : '',
    tm: parseTime(r.tm) || '',
    done: r.done === true,
    p: typeof r.p === 'string' ? r.p : '',
    rep: REPEATS.includes(r.rep) ? r.rep : '',
    fired: typeof r.fired === 'string' ? r.fired : '',
  };
}

export class LocalRefusal extends Error {}

function localId(now, list) {
  let id = `r${Math.floor(now).toString(36)}`;
  for (let k = 2; list.some((r) => r.raw === id); k++) id = `r${Math.floor(now).toString(36)}-${k}`;
  return id;
}

// One reminder operation on a saved page's list; returns the new list (the old one untouched).
// Refusals throw LocalRefusal with the same sentences the server gives.
export function localOp(list, body, now = Date.now()) {
  const rems = list.map((r) => ({...r }));
  const today = isoDate(now);
  const find = () => {
    const at = rems.findIndex((r) => r.raw === body.raw);
    if (at < 0) throw new LocalRefusal('reminder not found');
    return at;
  };
  switch (body.op) {
    case 'add': {
      const text = clip(String(body.text ?? '').replace(/\s+/g, ' ').trim(), 200);
      if (!text) throw new LocalRefusal('empty reminder');
      rems.push({
        raw: localId(now, rems),
        text,
        d: parseDate(body.date) ? body.date : '',
        tm: parseTime(body.time) || '',
        done: false,
        p: typeof body.note === 'string' ? body.note : '',
        rep: REPEATS.includes(body.repeat) ? body.repeat : '',
        fired: '',
      });
      return rems;
    }
    case 'done':
    case 'undo': {
      const at = find();
      const r = rems[at];
      const done = body.op === 'done';
      if (r.done === done) return rems;
      r.done = done;
      if (r.rep && done) {
        const next = nextRepeat(r.d || today, r.rep, today);
        r.next = localId(now, rems);
        rems.splice(at + 1, 0, {...r, raw: r.next, d: next, done: false, fired: '', next: undefined });
      } else if (r.rep && !done && r.next) {
        const j = rems.findIndex((x) => x.raw === r.next && !x.done);
        if (j >= 0) rems.splice(j, 1);
        delete r.next;
      }
      return rems.map((x) => {
        const c = {...x };
        if (c.next === undefined) delete c.next;
        return c;
      });
    }
    case 'delete': rems.splice(find(), 1); return rems;
    case 'move': {
      if (!parseDate(body.date)) throw new LocalRefusal('bad date');
      const r = rems[find()];
      r.d = body.date;
      return rems;
    }
    case 'snooze': {
      const r = rems[find()];
      let t;
      const until = /^(\d{4}-\d{2}-\d{2})[ T](\d{1,2}:\d{2})$/.exec(String(body.until ?? ''));
      if (until && parseDate(until[1]) && parseTime(until[2])) {
        r.d = until[1];
        r.tm = parseTime(until[2]);
      } else {
        const mins = Math.min(20160, Math.max(1, Math.round(Number(body.minutes ?? 10)) || 10));
        t = new Date(now + mins * 60000);
        r.d = isoDate(t);
        r.tm = hhmm(t);
      }
      r.done = false;
      return rems;
    }
    default: throw new LocalRefusal('unknown op');
  }
}

// The saved page's reminders due to fire now: open, dated, passed by at most 12 hours, and not
// fired yet at this date and time.
export function localDue(rems, now) {
  const out = [];
  for (const r of rems) {
    if (r.done) continue;
    const m = momentOf(r);
    if (m === null || m > now || now - m > LOCAL_LATE_MS) continue;
    if (r.fired === `${r.d} ${r.tm}`) continue;
    out.push(r);
  }
  return out;
}

// The preview's morning summary: null when nothing is due today or tomorrow.
export function previewDigest(calendar, today) {
  const tomorrow = addDays(today, 1);
  const due =
      (Array.isArray(calendar) ? calendar : [])
          .filter((x) => x && (x.k === 'due' || x.k === 'task') && !x.done && (x.d === today || x.d === tomorrow))
          .sort(byWhen);
  if (!due.length) return null;
  return {
    t: `Today: ${due.length} thing${due.length > 1 ? 's' : ''} due soon`,
    b: due.slice(0, 3).map((x) => String(x.t)).join(' · '),
  };
}

// --- quick capture ---------------------------------------------------------------------------

// Characters never allowed in a note's file name (as the server turns them into blanks).
export const BAD_NAME_RE = /[\\/:*?"<>|#^[\]\u0000-\u001f]/g;

// The preview's note for a capture: "00 Inbox/<title>", "Quick note" when the title is empty.
export function previewCapturePath(title) {
  const t = String(title ?? '').replace(BAD_NAME_RE, ' ').replace(/\s+/g, ' ').trim();
  return `00 Inbox/${clip(t, 120).trim() || 'Quick note'}`;
}
