// The week planner window, Monday to Sunday: each day's open work and reminders, free days, the
// study done, "+ Add" on days to come, and undated reminders in a tray to drag onto a day.
import {el} from '../../ui/dom.js';
import {weekStartOf, weekTitle, addDays} from '../../month/dates.js';
import {weekRows, trayOf} from '../../month/week.js';
import {weekDropBody} from '../../month/moves.js';
import {dataOf, today, freshen, openStudyKit, draggable, dropTarget, sendMove, reminderForm, redrawKeeping} from '../month/shared.js';

const ID = 'week';

export class WeekView {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.win = null;
    this.start = weekStartOf(today());
    this.adding = null; // the day whose inline form is open
    dataOf(ctx).views.add(() => this.render());
  }

  isOpen() {
    return this.ctx.wm.isOpen(ID);
  }

  open() {
    const W = typeof window !== 'undefined' ? window.innerWidth : 1200;
    this.win = this.ctx.wm.open(
        ID, { title: 'Week planner', w: Math.min(1000, W - 16), h: 560, y: 60, resizable: true, cls: 'wk-win' });
    freshen(this.ctx);
    this.render();
  }

  go(start) {
    this.start = start;
    this.adding = null;
    this.render();
  }

  render() {
    if (!this.win || !this.isOpen()) return;
    const c = dataOf(this.ctx);
    const now = today();
    const rows = weekRows(this.start, { items: c.calendar, rems: c.rems, log: this.app.cfg.log, today: now });
    redrawKeeping(this.win.body, (body) => this.draw(body, rows, c));
  }

  draw(body, rows, c) {
    body.append(el('div', { cls: 'mc-nav' }, [
      el('button', {
        cls: 'st-btn',
        text: '‹',
        attrs: { id: 'wk-prev', 'aria-label': 'Previous week' },
        on: { click: () => this.go(addDays(this.start, -7)) }
      }),
      el('span', { cls: 'mc-title', attrs: { id: 'wk-title' }, text: weekTitle(this.start) }),
      el('button', {
        cls: 'st-btn',
        text: '›',
        attrs: { id: 'wk-next', 'aria-label': 'Next week' },
        on: { click: () => this.go(addDays(this.start, 7)) }
      }),
      el('button', {
        cls: 'st-btn',
        text: 'This week',
        attrs: { id: 'wk-this' },
        on: { click: () => this.go(weekStartOf(today())) }
      }),
    ]));
    body.append(el('div', { cls: 'wk-days', attrs: { id: 'wk-days' } }, rows.map((r) => this.day(r))));
    const tray = trayOf(c.rems);
    body.append(el('div', { cls: 'wk-tray', attrs: { id: 'wk-tray' } }, [
      el('div', { cls: 'mc-sub', text: 'No date · drag onto a day' }),
      el('div', { cls: 'wk-tray-list' },
         tray.length ? tray.map((r) => this.rem(r)) : [el('span', { cls: 'mc-empty', text: 'Nothing waiting.' })]),
    ]));
  }

  day(r) {
    const col = el(
        'section', { cls: `wk-day${r.past ? ' past' : ''}${r.today ? ' today' : ''}`, attrs: { 'data-day': r.key } }, [
          el('div', { cls: 'wk-head', text: r.label }),
        ]);
    for (const w of r.work) {
      const e = { src: 'item', t: w.t, k: w.k, d: w.d, tm: w.tm, i: w.i, kind: w.test ? 'test' : w.k };
      col.append(
          el('div', {
            cls: `wk-item kind-${w.k}${w.test ? ' test' : ''}`,
            attrs: { title: w.t },
            on: { click: () => openStudyKit(this.ctx, e) },
          },
             [
               w.test ? el('b', { cls: 'wk-test', text: 'TEST' }) : null, el('span', { text: w.t }),
               w.tm ? el('span', { cls: 'mc-when', text: w.tm }) : null
             ]));
    }
    for (const rem of r.rems) col.append(this.rem(rem));
    if (r.free) col.append(el('div', { cls: 'wk-free', text: 'Free' }));
    if (r.study) col.append(el('div', { cls: 'wk-study', text: r.study }));
    if (!r.past) {
      if (this.adding === r.key)
        col.append(reminderForm(this.ctx, r.key, {
          time: '16:00',
          repeat: false,
          idPrefix: 'wk',
          onDone: () => {
            this.adding = null;
            this.render();
          }
        }));
      else
        col.append(el('button', {
          cls: 'mc-link wk-add',
          text: '+ Add',
          on: {
            click: () => {
              this.adding = r.key;
              this.render();
            }
          }
        }));
      dropTarget(col, (rem) => weekDropBody(rem, r.key, today()), (b) => sendMove(this.ctx, b, r.key));
    }
    return col;
  }

  rem(r) {
    const e = { src: 'rem', raw: r.raw, t: r.t, d: r.d, tm: r.tm, i: r.i, done: false };
    const node =
        el('div', {
          cls: `wk-rem${r.test ? ' test' : ''}`,
          attrs: { 'data-raw': r.raw, title: r.t },
          on: { click: () => openStudyKit(this.ctx, e) },
        },
           [
             r.tm ? el('span', { cls: 'mc-when', text: r.tm }) : null, el('span', { text: r.t }),
             r.repLabel ? el('span', { cls: 'wk-rep', text: '🔁', attrs: { title: r.repLabel } }) : null
           ]);
    draggable(node, { raw: r.raw, t: r.t, d: r.d, tm: r.tm, done: false });
    return node;
  }
}
