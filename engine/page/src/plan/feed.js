// Keeps the network's study colours fed: due marks from the calendar (loaded at start, again
// after reminder and note changes) and topics while the network is coloured by topic.
import {jsonClient} from '../tools/client.js';
import {dueMarks} from './due.js';
import {topicSteps} from './topics.js';
import {Slicer} from '../study/slices.js';

const RELOAD_MS = 1500;
const TOPICS_EVERY_MS = 4000;

export class PlanFeed {
  constructor(app, { client = null } = {}) {
    this.app = app;
    this.client = client;
    this.items = [];
    this.reloadTimer = null;
    this.topicsFor = '';
    this.topicsRunning = false;
    this.started = false;
  }

  start() {
    if (this.started) return;
    this.started = true;
    const app = this.app;
    if (!this.client && typeof fetch === 'function')
      this.client = jsonClient({ fetch: (...a) => fetch(...a), live: !!app.mode.live });
    for (const kind of ['reminders', 'edit', 'create', 'delete']) app.listen(kind, () => this.scheduleReload());
    this.load();
    setInterval(() => this.topicsTick(), TOPICS_EVERY_MS);
  }

  scheduleReload() {
    clearTimeout(this.reloadTimer);
    this.reloadTimer = setTimeout(() => this.load(), RELOAD_MS);
  }

  async load() {
    const app = this.app;
    if (app.mode.live && this.client) {
      try {
        const c = await this.client.get('/calendar');
        this.items = c && Array.isArray(c.items) ? c.items : [];
      } catch {
        return; // the next change tries again
      }
    } else {
      this.items = Array.isArray(app.doc.calendar) ? app.doc.calendar : [];
    }
    this.setItems(this.items);
  }

  // Calendar items in, due marks out (and the due colours redrawn).
  setItems(items, now = new Date()) {
    const app = this.app;
    app.study.due = dueMarks(items, app.graph, now);
    if (app.cfg.colorBy === 'due') app.recolor();
    app.notify('due');
  }

  // The colour mode asks for topics: worked out when the notes or links changed.
  topicsTick() {
    if (this.app.cfg.colorBy === 'cluster') this.refreshTopics();
  }

  async refreshTopics() {
    const app = this.app;
    const g = app.graph;
    const key = `${g.liveCount}:${g.ecount}`;
    if (this.topicsRunning || key === this.topicsFor) return;
    this.topicsRunning = true;
    try {
      const r = await new Slicer().run(topicSteps(g));
      const map = new Map();
      for (let i = 0; i < r.topic.length; i++)
        if (r.topic[i] >= 0) map.set(i, r.topic[i]);
      app.study.topic = map;
      app.study.topicNames = r.names;
      this.topicsFor = key;
      if (app.cfg.colorBy === 'cluster') app.recolor();
    } finally {
      this.topicsRunning = false;
    }
  }
}
