// The Notification Center's state for one page: notifications, reminders, what is due, the
// study timer. Live, it reads and changes everything through the engine's routes; in a saved
// or preview page it keeps reminders in the settings (`localRem`) and fires them itself.
import {cleanItem, addItem, badgeText, bannerAllowed, chimeAllowed, firstLoadBanners, pageId, isoDate, momentOf, localOp, localDue, cleanLocal, previewDigest, LocalRefusal, READ_AFTER_MS, SAVE_FAILED, time12, setToast, tomorrowMove,} from './rules.js';
import {StudyTimer, countedLog, focusDoneBody, FOCUS_DONE, BREAK_DONE, BREAK_DONE_BODY, minutes} from '../timer/timer.js';
import {Banners} from './banners.js';
import {playChime} from './chime.js';
import {el} from '../../ui/dom.js';
import {actionToast} from './toast.js';
import {logActivity} from '../../study/view.js';

const LOCAL_TICK_MS = 5000;
const DIGEST_AFTER_MS = 4000;
const TIMER_TICK_MS = 500;
const PUBLISH_MS = 1000;

const centers = new WeakMap();

// A bell drawn as SVG, so it looks the same without an emoji font.
function bellIcon() {
  const NS = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '15');
  svg.setAttribute('height', '15');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(NS, 'path');
  path.setAttribute('d', 'M12 3a6 6 0 0 0-6 6v4l-2 3h16l-2-3V9a6 6 0 0 0-6-6zm-2.5 15a2.5 2.5 0 0 0 5 0z');
  path.setAttribute('fill', 'currentColor');
  svg.append(path);
  return svg;
}

// The one center of a page, made on first use.
export function centerFor(ctx) {
  let c = centers.get(ctx.app);
  if (!c) {
    c = new Center(ctx);
    centers.set(ctx.app, c);
  }
  return c;
}

// Starts the center at page load: first notifications, the timers, the badge.
export function startCenter(ctx) {
  const c = centerFor(ctx);
  c.start();
  return c;
}

export class Center {
  constructor(ctx) {
    const { app, wm, client } = ctx;
    this.ctx = ctx; // for the tools the panel opens (study kits, Test me, reread)
    this.app = app;
    this.wm = wm;
    this.client = client;
    this.live = !!app.mode.live;
    this.items = [];
    this.rems = [];
    this.calendar = [];
    this.today = isoDate(Date.now());
    this.phone = false;
    this.token = null;
    this.remFile = '';
    this.loaded = false;
    this.views = new Set(); // open views to refresh: functions
    this.timer = new StudyTimer(app.cfg.timer);
    this.publishing = false;
    this.published = '';
    this.banners = new Banners(this);
    this.readTimer = null;
    this.started = false;
  }

  get cfg() {
    return this.app.cfg;
  }

  get prefs() {
    return this.cfg.nc || {};
  }

  changed() {
    this.app.changed();
  }

  refresh() {
    this.updateBadge();
    for (const fn of this.views) {
      try {
        fn();
      } catch (err) {
        console.error('Mind Atlas center view failed:', err);
      }
    }
  }

  noteName(i) {
    const rec = Number.isInteger(i) && i >= 0 ? this.app.graph.nodes[i] : null;
    return rec ? rec.n : '';
  }

  // A note index from a path without ".md" (a saved page's reminder keeps the path).
  indexOfPath(p) {
    if (!p) return null;
    const want = String(p).toLowerCase();
    const nodes = this.app.graph.nodes;
    for (let i = 0; i < nodes.length; i++)
      if (!this.app.graph.dead[i] && nodes[i].p.toLowerCase() === want) return i;
    return null;
  }

  start() {
    if (this.started) return;
    this.started = true;
    this.buildBell();
    this.load(true);
    setInterval(() => this.tickTimer(Date.now()), TIMER_TICK_MS);
    setInterval(() => this.publish(false), PUBLISH_MS);
    if (!this.live) {
      setInterval(() => this.localTick(Date.now()), LOCAL_TICK_MS);
      setTimeout(() => this.previewDigest(), DIGEST_AFTER_MS);
    }
  }

  // --- loading -------------------------------------------------------------------------------

  async load(first = false) {
    if (this.live) {
      try {
        const [n, r] = await Promise.all([this.client.get('/notifications'), this.client.get('/reminders')]);
        this.takeState(n);
        this.takeReminders(r);
      } catch (err) {
        console.warn('Mind Atlas: notifications not loaded:', err.message);
      }
      await this.loadCalendar();
    } else {
      this.rems = this.localList().map((r) => ({...r, i: this.indexOfPath(r.p) }));
      this.calendar = Array.isArray(this.app.doc.calendar) ? this.app.doc.calendar : [];
      this.today = isoDate(Date.now());
    }
    // The same rule as a notification arriving later: none with Do Not Disturb, banners off, or
    // the panel (opened while this load was on its way) or a quiz open.
    if (first && !this.loaded && this.bannersNow()) {
      for (const it of firstLoadBanners(this.items, Date.now() / 1000)) this.banners.show(it, { quiet: true });
    }
    this.loaded = true;
    this.refresh();
  }

  takeState(n) {
    if (!n || typeof n !== 'object') return;
    this.items = (Array.isArray(n.items) ? n.items : []).map(cleanItem).filter(Boolean).slice(-150);
    this.phone = n.phone === true;
    this.token = Number.isFinite(n.token) ? n.token : null;
    this.remFile = typeof n.remFile === 'string' ? n.remFile : '';
  }

  takeReminders(r) {
    const list = r && Array.isArray(r.items) ? r.items : [];
    this.rems = list.filter((x) => x && typeof x.raw === 'string').map((x) => ({
                                                                         raw: x.raw,
                                                                         text: String(x.text ?? ''),
                                                                         d: String(x.d ?? ''),
                                                                         tm: String(x.tm ?? ''),
                                                                         done: x.done === true,
                                                                         i: Number.isInteger(x.i) ? x.i : null,
                                                                         rep: String(x.rep ?? ''),
                                                                       }));
  }

  async loadCalendar() {
    if (!this.live) return;
    try {
      const c = await this.client.get('/calendar');
      this.calendar = c && Array.isArray(c.items) ? c.items : [];
      this.today = c && typeof c.today === 'string' ? c.today : isoDate(Date.now());
    } catch (err) {
      console.warn('Mind Atlas: calendar not loaded:', err.message);
    }
  }

  async reloadReminders() {
    if (this.live) {
      try {
        this.takeReminders(await this.client.get('/reminders'));
      } catch {
        // the next `reminders` event tries again
      }
      await this.loadCalendar();
    } else {
      this.rems = this.localList().map((r) => ({...r, i: this.indexOfPath(r.p) }));
    }
    this.refresh();
  }

  // --- notifications -------------------------------------------------------------------------

  panelOpen() {
    return !!this.wm && this.wm.isOpen('center');
  }

  bannersNow() {
    return bannerAllowed(
        this.prefs, { panelOpen: this.panelOpen(), quizOpen: !!(this.wm && this.wm.isOpen('testme')) });
  }

  // A notification arrived (from the engine, or made here).
  arrive(raw, { quiet = false } = {}) {
    const item = cleanItem(raw);
    if (!item) return null;
    this.items = addItem(this.items, item);
    if (item.i !== null && item.i < this.app.graph.n && !this.app.graph.dead[item.i])
      this.app.fire(item.i, 4, '#ffd166', true);
    if (this.bannersNow()) this.banners.show(item, { quiet });
    if (chimeAllowed(this.prefs, quiet) && !this.panelOpen()) playChime(item.k, this.cfg.volume);
    this.refresh();
    return item;
  }

  // A notification the page itself raises.
  raise(k, t, b = '', i = null, key) {
    const rec = { id: pageId(), k, t, b, i, at: Math.floor(Date.now() / 1000), read: false };
    if (key !== undefined) rec.key = key;
    return this.arrive(rec);
  }

  async itemsOp(body) {
    if (body.op === 'read_all') this.items = this.items.map((x) => ({...x, read: true }));
    else if (body.op === 'clear') this.items = [];
    else if (body.op === 'dismiss') this.items = this.items.filter((x) => x.id !== body.id);
    this.refresh();
    if (this.live)
      await this.client.post('/notifications', body).catch((err) => console.warn('Mind Atlas:', err.message));
  }

  // The panel opened: banners go, and after 1.5 s still open everything is read.
  opened() {
    this.banners.closeAll();
    clearTimeout(this.readTimer);
    this.readTimer = setTimeout(() => {
      if (this.panelOpen() && this.items.some((x) => !x.read)) this.itemsOp({ op: 'read_all' });
    }, READ_AFTER_MS);
    this.refresh();
  }

  closed() {
    clearTimeout(this.readTimer);
  }

  // --- the bell with its badge ----------------------------------------------------------------

  buildBell() {
    if (typeof document === 'undefined' || this.bell) return;
    const ui = document.getElementById('ui') || document.body;
    this.badge = el('span', { cls: 'nc-badge', attrs: { id: 'nc-badge', hidden: true } });
    this.bell =
        el('button', {
          cls: 'panel nc-bell',
          attrs: { id: 'nc-bell', title: 'Notification Center (N)', 'aria-label': 'Notification Center' },
          on: { click: () => this.toggle() },
        },
           [bellIcon(), this.badge]);
    ui.append(this.bell);
    this.pill =
        el('button',
           { cls: 'panel nc-pill', attrs: { id: 'nc-pill', hidden: true }, on: { click: () => this.openTimer() } });
    ui.append(this.pill);
  }

  updateBadge() {
    if (!this.badge) return;
    const t = badgeText(this.items, this.prefs);
    this.badge.textContent = t;
    this.badge.hidden = !t;
  }

  toggle() {
    if (this.panelOpen()) this.wm.close('center');
    else this.openPanel();
  }

  // Set by the panel module (kept apart so this file has no panel markup).
  openPanel() {
    if (this.onOpenPanel) this.onOpenPanel();
  }

  openTimer() {
    if (this.onOpenTimer) this.onOpenTimer();
  }

  // --- reminders -----------------------------------------------------------------------------

  localList() {
    return (Array.isArray(this.cfg.localRem) ? this.cfg.localRem : []).map(cleanLocal).filter(Boolean);
  }

  // One reminder operation; throws the sentence to show when it failed.
  async remOp(body) {
    if (this.live) {
      try {
        await this.client.post('/reminders', body);
      } catch (err) {
        throw new Error(err.status >= 400 && err.status < 500 && err.message ? err.message : SAVE_FAILED);
      }
    } else {
      try {
        this.cfg.localRem = localOp(this.localList(), body, Date.now());
      } catch (err) {
        if (err instanceof LocalRefusal) throw new Error(err.message);
        throw err;
      }
      this.changed();
    }
    await this.reloadReminders();
  }

  async addReminder({ text, date, time, note, repeat }) {
    await this.remOp({ op: 'add', text, date, time, note: note || null, repeat: repeat || '' });
    return setToast(date, time, this.today);
  }

  async done(rem) {
    await this.remOp({ op: 'done', raw: rem.raw });
    this.countReminder();
    actionToast('Marked done.', 'Undo', () => this.undoDone(rem));
  }

  // Undo of done: the same line with its box ticked, as the engine now holds it.
  undoDone(rem) {
    const raw = this.live ? rem.raw.replace(/\[ \]/, '[x]') : rem.raw;
    return this.remOp({ op: 'undo', raw }).catch((err) => actionToast(err.message));
  }

  async remove(rem) {
    await this.remOp({ op: 'delete', raw: rem.raw });
    const note = Number.isInteger(rem.i) ? this.app.graph.nodes[rem.i]?.p ?? null : rem.p || null;
    actionToast(
        'Reminder deleted.', 'Undo',
        () => this.remOp({ op: 'add', text: rem.text, date: rem.d, time: rem.tm, note, repeat: rem.rep })
                  .catch((err) => actionToast(err.message)));
  }

  async snooze(rem, minutesAhead) {
    await this.remOp({ op: 'snooze', raw: rem.raw, minutes: minutesAhead });
  }

  async tomorrow(rem) {
    const mv = tomorrowMove(rem, this.today);
    await this.remOp({ op: 'snooze', raw: rem.raw, until: `${mv.date} ${mv.time}` });
    return mv.toast;
  }

  // The reminder a notification is about (by its raw line), if it is still open.
  reminderFor(item) {
    if (!item.key) return null;
    return this.rems.find((r) => r.raw === item.key && !r.done) || null;
  }

  // Checking a reminder off counts in the study log.
  countReminder() {
    logActivity(this, 'reminder');
  }

  // A saved page fires its own reminders.
  localTick(now) {
    const due = localDue(this.localList(), now);
    if (!due.length) return;
    const list = this.localList();
    for (const r of due) {
      const at = list.find((x) => x.raw === r.raw);
      if (at) at.fired = `${r.d} ${r.tm}`;
    }
    this.cfg.localRem = list;
    this.changed();
    for (const r of due) {
      const i = this.indexOfPath(r.p);
      this.raise('remind', r.text, i !== null ? `Linked to ${this.noteName(i)}` : 'Reminder', i, r.raw);
    }
    this.reloadReminders();
  }

  previewDigest() {
    const d = previewDigest(this.calendar, isoDate(Date.now()));
    if (d) this.raise('digest', d.t, d.b);
  }

  // --- the study timer -----------------------------------------------------------------------

  tickTimer(now) {
    const t = this.timer;
    const ended = t.tick(now);
    const today = isoDate(now);
    if (ended === 'focus-done') {
      const m = minutes(this.cfg.timer);
      const group = t.note >= 0 ? this.app.graph.groupName?.(t.note) || '' : '';
      // Logged before the timer's own count: a first log is seeded from that count.
      logActivity(this, 'focus', m.focus, group);
      this.cfg.timerLog = countedLog(this.cfg.timerLog, today);
      this.changed();
      this.raise('timer', FOCUS_DONE, focusDoneBody(m.brk), t.note >= 0 ? t.note : null);
    } else if (ended === 'break-done') {
      this.raise('timer', BREAK_DONE, BREAK_DONE_BODY);
    }
    if (t.glows() && t.note < this.app.graph.n)
      this.app.graph.flash[t.note] = Math.max(this.app.graph.flash[t.note], 0.55);
    this.updatePill();
    if (this.onTimer) this.onTimer();
  }

  timerCmd(cmd) {
    const now = Date.now();
    if (cmd === 'hello') {
      this.publishing = true;
      this.publish(true);
    } else if (cmd === 'toggle') {
      this.timer.toggle(now, this.app.selected);
    } else if (cmd === 'reset') {
      this.timer.reset();
    }
    this.tickTimer(now);
    this.publish(false);
  }

  // Sends the mini window the timer's state when it changed (or `force`).
  publish(force) {
    if (!this.live || !this.publishing) return;
    const rec = this.timer.record((i) => this.noteName(i));
    const s = JSON.stringify(rec);
    if (!force && s === this.published) return;
    this.published = s;
    this.client.post('/timerstate', rec).catch(() => {
      this.published = '';
    });
  }

  updatePill() {
    if (!this.pill) return;
    const t = this.timer;
    const show = t.running || t.midway();
    this.pill.hidden = !show;
    if (!show) return;
    const mm = String(Math.floor(t.left / 60)).padStart(2, '0'), ss = String(t.left % 60).padStart(2, '0');
    const note = t.note >= 0 ? ` · ${this.noteName(t.note)}` : '';
    this.pill.textContent =
        `${mm}:${ss} ${t.mode === 'break' ? 'Break' : 'Focus'}${note}${t.running ? '' : ' (paused)'}`;
  }

  // --- helpers the views share ------------------------------------------------------------------

  toast(text, action, run) {
    actionToast(text, action, run);
  }

  momentText(rem) {
    const m = momentOf(rem);
    return m === null ? '' : time12(new Date(m).toTimeString().slice(0, 5));
  }
}
