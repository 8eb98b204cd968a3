// Insights (I): counts, what's due soon, notes to review, pins, hubs, unlinked and recently
// edited notes, notes per region. Redrawn 800 ms after changes while open.
import {el, clear} from '../../ui/dom.js';
import {insightFigures, ageText, dueSoon} from '../../nav/insights.js';
import {todayText} from '../../nav/view/compose.js';

const panels = new WeakMap();

class Insights {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.due = [];
    this.soon = 0;
    this.app.on((what) => {
      if (what === 'structure' || what === 'settings') this.later();
    });
  }

  later() {
    if (!this.ctx.wm.isOpen('insights') || this.soon) return;
    this.soon = setTimeout(() => {
      this.soon = 0;
      if (this.ctx.wm.isOpen('insights')) this.draw();
    }, 800);
  }

  async open() {
    this.win = this.ctx.wm.open('insights', { title: 'Insights', w: 420, h: 620, x: -24, y: 90, resizable: true });
    this.draw();
    await this.loadDue();
    this.draw();
  }

  async loadDue() {
    const app = this.app, g = app.graph;
    let items = [];
    try {
      if (app.mode?.live) {
        const c = await this.ctx.client.get('/calendar');
        items = Array.isArray(c?.items) ? c.items : [];
      } else if (Array.isArray(app.doc.calendar)) items = app.doc.calendar;
    } catch (err) {
      console.warn('Mind Atlas: due dates not loaded:', err.message);
    }
    const byPath = new Map();
    for (let i = 0; i < g.n; i++)
      if (!g.dead[i]) byPath.set(g.nodes[i].p, i);
    const indexOf = (it) =>
        (Number.isInteger(it.i) && it.i >= 0 && it.i < g.n && !g.dead[it.i] ?
             it.i :
             byPath.get(String(it.p ?? it.path ?? '')) ?? -1);
    this.due = dueSoon(items, todayText(), indexOf);
  }

  draw() {
    const app = this.app, g = app.graph;
    const now = Date.now() / 1000;
    const f = insightFigures(g, now, app.study.score);
    const body = clear(this.win.body);
    const name = (i) => g.nodes[i].n;
    const link = (i, extra = '') => el('li', {}, [
      el('button', { text: name(i), on: { click: () => app.goTo(i) } }),
      extra ? el('span', { cls: 'nav-muted', text: ` ${extra}` }) : null
    ]);
    const section = (title, items, empty, note) => {
      body.append(el('div', { cls: 'ins-sec', text: title }));
      if (note) body.append(el('div', { cls: 'nav-muted', text: note }));
      if (!items.length) body.append(el('div', { cls: 'nav-muted', text: empty }));
      else body.append(el('ul', { cls: 'ins-list' }, items));
    };
    body.append(
        el('div', { cls: 'st-tiles', attrs: { id: 'ins-counts' } },
           [
             ['notes', f.notes],
             ['links', f.links],
             ['links per note', f.perNote],
             ['new this week', f.recent],
           ]
               .map(([k, v]) => el('div', { cls: 'st-tile' }, [
                      el('b', { text: String(v) }), el('span', { cls: 'st-muted', text: k })
                    ]))));
    section(
        'Due soon',
        this.due.map(
            (d) =>
                el('li', { style: { color: d.today ? '#ff6b6b' : '#ffd166' } },
                   [
                     el('button', { text: `${d.date} · ${d.title}`, on: { click: () => app.goTo(d.i) } }),
                   ])),
        'Nothing due in your notes. Run the Canvas sync to pull in due dates.');
    section(
        'Review next', f.review.map((r) => link(r.i, `${r.pct}%`)), 'No low scores yet.',
        f.review.length ? 'Your lowest Test me scores. Click one, then press E.' : '');
    section(
        'Pinned', [...app.pinned].filter((i) => !g.dead[i]).map((i) => link(i)),
        'Nothing pinned. Press B on a note to pin it.');
    section('Biggest hubs', f.hubs.map((i) => link(i, `${g.deg[i]} links`)), 'No links yet.');
    const unlinked = f.unlinked.map((i) => link(i));
    if (f.moreUnlinked) unlinked.push(el('li', { cls: 'nav-muted', text: `and ${f.moreUnlinked} more` }));
    section('Unlinked notes', unlinked, 'Every note links to something.');
    section('Edited lately', f.edited.map((i) => link(i, ageText(g.nodes[i].m, now))), 'Nothing edited yet.');
    body.append(el('div', { cls: 'ins-sec', text: 'Notes per region' }));
    const top = f.regions.length ? f.regions[0].count : 1;
    for (const r of f.regions)
      body.append(el('div', { cls: 'st-row' }, [
        el('span', { text: g.groups[r.grp]?.name ?? 'Other', style: { width: '38%' } }),
        el('div',
           { cls: 'ins-bar', style: { width: `${(50 * r.count) / top}%`, background: app.regionColors[r.grp] || '' } }),
        el('span', { cls: 'nav-muted', text: String(r.count) }),
      ]));
  }
}

export default {
  id: 'insights',
  label: 'Insights',
  key: 'i',
  open(ctx) {
    let p = panels.get(ctx.app);
    if (!p) panels.set(ctx.app, (p = new Insights(ctx)));
    if (ctx.wm.isOpen('insights')) ctx.wm.close('insights');
    else p.open();
  },
};
