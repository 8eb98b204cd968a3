// The page's one study hub: the study state over the page settings, note texts for study, the
// deck cache, logging with its notifications, and the mastery the network is coloured by.
// Tools reach it with studyFor(ctx); it touches the page only through `app` and `client`.
import {StudyStore} from './state.js';
import {DeckCache} from './deck.js';
import {logAct, levelName, masteryFacts, catchUpAchievements, seedLog, dateKey, dayNumber, streak} from './log.js';
import {mastery} from './log.js';

const hubs = new WeakMap();

export function studyFor(ctx) {
  let h = hubs.get(ctx.app);
  if (!h) {
    h = new StudyHub(ctx);
    hubs.set(ctx.app, h);
  }
  return h;
}

export class StudyHub {
  // `notify(kind, title, body, i)`: the page's notifications; `celebrate()`: confetti.
  constructor({ app, client, notify = () => {}, celebrate = () => {} }) {
    this.app = app;
    this.client = client;
    this.notify = notify;
    this.celebrate = celebrate;
    this.store = new StudyStore(app.cfg, () => app.changed());
    this.decks = new DeckCache();
    this.texts = new Map(); // note index -> text, dropped when the note changes
    this.listeners = new Set();
    app.on((what) => {
      if (what === 'settings') {
        this.store.reload();
        this.refreshMastery();
        this.emit();
      }
    });
    if (seedLog(this.st, app.cfg.timerLog)) this.store.save(['log']);
    if (catchUpAchievements(this.st, this.facts()).length) this.store.save(['ach']);
    this.refreshMastery();
  }

  get st() {
    return this.store.st;
  }

  on(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  emit() {
    for (const fn of this.listeners) fn();
  }

  today() {
    return dayNumber(new Date());
  }

  todayRecord() {
    const k = dateKey(new Date());
    return Object.prototype.hasOwnProperty.call(this.st.log, k) ? this.st.log[k] : {};
  }

  streak() {
    return streak(this.st.log, this.today());
  }

  // A note's text for study (null when it can't be read).
  async text(i) {
    if (this.texts.has(i)) return this.texts.get(i);
    const app = this.app;
    const rec = app.graph.nodes[i];
    if (!rec || app.graph.dead[i]) return null;
    let t = null;
    if (app.mode.live) {
      try {
        const r = await this.client.get('/note', { p: rec.p });
        t = r && typeof r.text === 'string' ? r.text : null;
      } catch {
        t = null;
      }
    } else {
      const v = app.doc.texts[String(i)];
      t = typeof v === 'string' ? v : null;
    }
    if (t !== null) this.texts.set(i, t);
    return t;
  }

  // A note changed: its text and the decks built from it are stale.
  noteChanged(i) {
    this.texts.delete(i);
    this.decks.clear();
  }

  indexOfPath(p) {
    const g = this.app.graph;
    for (let i = 0; i < g.n; i++)
      if (!g.dead[i] && g.nodes[i].p === p) return i;
    return -1;
  }

  masteryOf(i) {
    const p = this.app.graph.nodes[i]?.p;
    const q = this.st.quiz;
    return p !== undefined && Object.prototype.hasOwnProperty.call(q, p) ? mastery(q[p]) : 4;
  }

  // Facts for the note-based achievements.
  facts() {
    const g = this.app.graph;
    const notes = [];
    for (let i = 0; i < g.n; i++)
      if (!g.dead[i]) notes.push({ p: g.nodes[i].p, group: g.grp[i], units: g.layerName(i) === 'Units' });
    return masteryFacts(this.st.quiz, notes);
  }

  // Quiz scores into the network's mastery colouring.
  refreshMastery() {
    this.app.refreshScores();
  }

  // Records an activity, saves, and tells the student what it earned.
  log(act, keys = ['log', 'xp', 'ach'], now = new Date()) {
    const r = logAct(this.st, act, { now, extra: this.facts() });
    this.store.save(keys);
    if (r.goal) {
      this.notify('info', 'Daily goal done', 'You hit today\'s study goal. +25 XP');
      this.celebrate();
    }
    for (const a of r.earned) this.notify('ach', `Achievement: ${a.name}`, `${a.text}. +30 XP`);
    if (r.level) {
      this.notify('level', `Level ${r.level}: ${levelName(r.level)}`, `You reached level ${r.level}. Keep it going.`);
      this.celebrate();
      const g = this.app.graph;
      let fired = 0;
      for (const i of g.hubs) {
        if (fired >= 6) break;
        if (!this.app.isVisible(i)) continue;
        this.app.fire(i, 6, '#bf5af2', false);
        fired++;
      }
    }
    this.emit();
    return r;
  }
}
