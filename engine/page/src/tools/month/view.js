// The month calendar window: the 6 × 7 grid with each day's load, study mark and first entries,
// the kind chips and class choice, the heads-up, and the side panel of the chosen day. Reminders
// are dragged onto other days. Every text from notes and reminders goes in as text.
import {el, isTyping} from '../../ui/dom.js';
import {parts as textParts} from '../../study/view.js';
import {monthGrid, monthTitle, shiftMonth, parts, dayName, shortDay, daysBetween} from '../../month/dates.js';
import {KINDS, KIND_BY_ID, buildEntries, byDay, cellEntries, pillText, dayLoad, shade, headsUp, headsUpParts, studyMark, logRecord, filterEntries, classChoices, classOf, entryColor, cleanShow, comingUp, emptyDayText, canPlan} from '../../month/entries.js';
import {moveBody, REPEAT_LABELS} from '../../month/moves.js';
import {actionToast} from '../center/toast.js';
import {dataOf, today, freshen, openStudyKit, draggable, dropTarget, sendMove, checkOff, reminderForm, planTime, redrawKeeping} from './shared.js';

const ID = 'month';

export class MonthView {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.win = null;
    const t = parts(today());
    this.y = t.y;
    this.m = t.m;
    this.sel = today();
    this.cls = null;
    this.moving = null; // the reminder whose "Move" date box is open
    dataOf(ctx).views.add(() => this.render());
  }

  isOpen() {
    return this.ctx.wm.isOpen(ID);
  }

  open() {
    const W = typeof window !== 'undefined' ? window.innerWidth : 1200;
    const H = typeof window !== 'undefined' ? window.innerHeight : 800;
    this.win = this.ctx.wm.open(ID, {
      title: 'Calendar',
      w: Math.min(1060, W - 16),
      h: Math.min(700, H - 60),
      y: 48,
      resizable: true,
      cls: 'mc-win',
      onKey: (e) => this.key(e),
    });
    freshen(this.ctx);
    this.render();
  }

  goToday() {
    const t = parts(today());
    this.y = t.y;
    this.m = t.m;
    this.sel = today();
    this.render();
  }

  step(n) {
    const s = shiftMonth(this.y, this.m, n);
    this.y = s.y;
    this.m = s.m;
    this.render();
  }

  key(e) {
    if (isTyping(e.target)) return false;
    if (e.key === 'ArrowLeft') this.step(-1);
    else if (e.key === 'ArrowRight') this.step(1);
    else if (e.key === 't' || e.key === 'T') this.goToday();
    else return false;
    return true;
  }

  get show() {
    return cleanShow(this.app.cfg.bcShow);
  }

  toggleKind(id) {
    const s = new Set(this.show);
    if (s.has(id)) s.delete(id);
    else s.add(id);
    this.app.cfg.bcShow = KINDS.map((k) => k.id).filter((k) => s.has(k));
    this.app.changed();
    this.render();
  }

  render() {
    if (!this.win || !this.isOpen()) return;
    const c = dataOf(this.ctx);
    const g = this.app.graph;
    const now = today();
    const all = buildEntries(c.calendar, c.rems);
    const choices = classChoices(all, g);
    if (this.cls !== null && !choices.some((x) => x.k === this.cls)) this.cls = null;
    const shown = filterEntries(all, { show: this.show, cls: this.cls }, g);
    const days = byDay(shown);
    redrawKeeping(this.win.body, (body) => {
      body.append(this.header(choices), this.headsUp(shown, now));
      body.append(el('div', { cls: 'mc-main' }, [this.grid(days, now), this.side(days.get(this.sel) || [], all, now)]));
    });
  }

  header(choices) {
    const nav = el('div', { cls: 'mc-nav' }, [
      el('button', {
        cls: 'st-btn',
        text: '‹',
        attrs: { id: 'mc-prev', title: 'Previous month (←)', 'aria-label': 'Previous month' },
        on: { click: () => this.step(-1) }
      }),
      el('span', { cls: 'mc-title', attrs: { id: 'mc-title' }, text: monthTitle(this.y, this.m) }),
      el('button', {
        cls: 'st-btn',
        text: '›',
        attrs: { id: 'mc-next', title: 'Next month (→)', 'aria-label': 'Next month' },
        on: { click: () => this.step(1) }
      }),
      el('button', {
        cls: 'st-btn',
        text: 'Today',
        attrs: { id: 'mc-today', title: 'Today (T)' },
        on: { click: () => this.goToday() }
      }),
    ]);
    const show = new Set(this.show);
    const chips =
        el('div', { cls: 'mc-chips' },
           KINDS.map((k) => el('button', {
                       cls: `mc-chip${show.has(k.id) ? ' on' : ''}`,
                       text: k.label,
                       style: { '--kind': k.color },
                       attrs: { 'data-kind': k.id, 'aria-pressed': show.has(k.id) ? 'true' : 'false' },
                       on: { click: () => this.toggleKind(k.id) },
                     })));
    const sel = el('select', { cls: 'mc-input', attrs: { id: 'mc-class', 'aria-label': 'Class' } }, [
      el('option', { text: 'All classes', attrs: { value: '' } }),
      ...choices.map((x) => el('option', { text: x.name, attrs: { value: String(x.k) } }))
    ]);
    sel.value = this.cls === null ? '' : String(this.cls);
    sel.addEventListener('change', () => {
      this.cls = sel.value === '' ? null : Number(sel.value);
      this.render();
    });
    return el('div', { cls: 'mc-head' }, [nav, chips, sel]);
  }

  headsUp(entries, now) {
    const h = headsUp(entries, now);
    if (!h) return el('div', { cls: 'mc-heads-up', attrs: { hidden: true } });
    return el('div', { cls: 'mc-heads-up', attrs: { id: 'mc-heads-up', role: 'note' } }, [textParts(headsUpParts(h))]);
  }

  grid(days, now) {
    const { days: cells, heads } = monthGrid(this.y, this.m);
    const log = this.app.cfg.log;
    const g = this.app.graph;
    const grid =
        el('div', { cls: 'mc-grid', attrs: { id: 'mc-grid', role: 'grid' } },
           heads.map((h) => el('div', { cls: 'mc-wd', text: h })));
    for (const cell of cells) {
      const list = days.get(cell.key) || [];
      const past = daysBetween(now, cell.key) < 0;
      const load = dayLoad(list);
      const { shown, more } = cellEntries(list);
      const mark = studyMark(logRecord(log, cell.key), cell.key, now);
      const cls =
          [
            'mc-day', cell.inMonth ? '' : 'out', past ? 'past' : '', cell.key === now ? 'today' : '',
            cell.key === this.sel ? 'sel' : ''
          ].filter(Boolean)
              .join(' ');
      const box =
          el('div', {
            cls,
            style: { '--load': shade(load).toFixed(2) },
            attrs: {
              'data-day': cell.key,
              'data-load': load,
              role: 'gridcell',
              tabindex: '0',
              'aria-label': shortDay(cell.key)
            },
            on: { click: () => this.choose(cell.key) },
          },
             [el('div', { cls: 'mc-num' }, [
               el('span', { text: String(cell.day) }),
               mark ? el('span', { cls: 'mc-mark', text: mark, attrs: { title: 'Studied' } }) : null
             ])]);
      for (const e of shown) box.append(this.pill(e, g));
      if (more) box.append(el('div', { cls: 'mc-more', text: `+${more} more` }));
      if (!past) dropTarget(box, (rem) => moveBody(rem, cell.key, today()), (b) => sendMove(this.ctx, b, cell.key));
      grid.append(box);
    }
    return grid;
  }

  pill(e, g) {
    const p = el('div', {
      cls: `mc-pill kind-${e.kind}${e.done ? ' done' : ''}`,
      style: { '--c': entryColor(e, g) },
      attrs: { title: e.t, 'data-kind': e.kind, ...(e.src === 'rem' ? { 'data-raw': e.raw } : {}) },
      text: pillText(e),
      on: {
        click: (ev) => {
          ev.stopPropagation();
          openStudyKit(this.ctx, e);
        }
      },
    });
    if (e.src === 'rem' && !e.done) draggable(p, e);
    return p;
  }

  choose(key) {
    this.sel = key;
    this.moving = null;
    this.render();
  }

  side(list, all, now) {
    const g = this.app.graph;
    const past = daysBetween(now, this.sel) < 0;
    const kids = [el('div', {
      cls: 'mc-side-title',
      attrs: { id: 'mc-side-title' },
      text: dayName(this.sel, now) === shortDay(this.sel) ? shortDay(this.sel) :
                                                            `${dayName(this.sel, now)} · ${shortDay(this.sel)}`
    })];
    if (!list.length) kids.push(el('div', { cls: 'mc-empty', text: emptyDayText(this.sel, now) }));
    const ul = el('ul', { cls: 'mc-list', attrs: { id: 'mc-day-list' } });
    for (const e of list) ul.append(this.sideRow(e, g, now));
    if (list.length) kids.push(ul);
    if (this.app.mode.live)
      kids.push(
          el('button',
             { cls: 'st-btn', text: 'Daily note', attrs: { id: 'mc-daily' }, on: { click: () => this.daily() } }));
    if (!past) {
      kids.push(el('div', { cls: 'mc-sub', text: 'Add a reminder' }));
      kids.push(reminderForm(this.ctx, this.sel, { time: planTime(this.app.cfg) }));
    }
    const later = comingUp(all, this.sel);
    if (later.length) {
      kids.push(el('div', { cls: 'mc-sub', text: 'Coming up after this' }));
      kids.push(
          el('ul', { cls: 'mc-list' },
             later.map(
                 (e) =>
                     el('li', {
                       cls: 'mc-row mc-later',
                       on: { click: () => openStudyKit(this.ctx, e) },
                     },
                        [
                          el('span', { cls: 'mc-dot', style: { '--c': entryColor(e, g) } }),
                          el('span', { cls: 'mc-row-title', text: pillText(e) }),
                          el('span', { cls: 'mc-when', text: dayName(e.d, now) })
                        ]))));
    }
    return el('aside', { cls: 'mc-side', attrs: { id: 'mc-side' } }, kids);
  }

  sideRow(e, g, now) {
    const k = classOf(e, g);
    const meta = [
      KIND_BY_ID.get(e.kind).label.replace(/s$/, ''), e.tm, e.rep ? `🔁 ${REPEAT_LABELS[e.rep] || e.rep}` : '',
      k !== null ? g.groups[k].name : ''
    ].filter(Boolean).join(' · ');
    const row =
        el('li', { cls: `mc-row${e.done ? ' done' : ''}`, attrs: e.src === 'rem' ? { 'data-raw': e.raw } : {} }, [
          el('span', { cls: 'mc-dot', style: { '--c': entryColor(e, g) } }),
          el('div', { cls: 'mc-row-main' },
             [
               el('button',
                  { cls: 'mc-row-title mc-link', text: pillText(e), on: { click: () => openStudyKit(this.ctx, e) } }),
               el('div', { cls: 'mc-when', text: meta }),
             ]),
        ]);
    const acts = el('div', { cls: 'mc-acts' });
    if (e.src === 'rem' && !e.done) {
      acts.append(el('button', { cls: 'st-btn mc-small', text: '✓ Done', on: { click: () => checkOff(this.ctx, e) } }));
      acts.append(el('button', {
        cls: 'st-btn mc-small',
        text: 'Move',
        on: {
          click: () => {
            this.moving = e.raw;
            this.render();
          }
        }
      }));
      if (this.moving === e.raw) {
        const d = el('input', { cls: 'mc-input', attrs: { type: 'date', min: now, 'aria-label': 'Move to' } });
        d.value = e.d;
        d.addEventListener('change', () => {
          const b = moveBody(e, d.value, today());
          if (b) {
            this.moving = null;
            sendMove(this.ctx, b, d.value);
          }
        });
        acts.append(d);
      }
    }
    if (canPlan(e, now))
      acts.append(
          el('button', { cls: 'st-btn mc-small', text: 'Plan study sessions', on: { click: () => this.plan(e) } }));
    if (acts.childNodes.length) row.append(acts);
    return row;
  }

  // The study planner, opened on the test's note and date.
  plan(e) {
    const app = this.app;
    if (Number.isInteger(e.i)) app.select(e.i, { burst: false });
    if (!app.tools || !app.tools.get('planner')) return;
    app.tools.open('planner');
    const subject = document.getElementById('plan-subject');
    const date = document.getElementById('plan-date');
    if (subject) subject.value = e.t;
    if (date) {
      date.value = e.d;
      date.dispatchEvent(new Event('input'));
    }
  }

  async daily() {
    const { client, app } = this.ctx;
    try {
      const r = await client.post('/daily', { date: this.sel });
      const p = r && typeof r.p === 'string' ? r.p.toLowerCase() : '';
      const nodes = app.graph.nodes;
      for (let i = 0; i < nodes.length; i++)
        if (!app.graph.dead[i] && nodes[i].p.toLowerCase() === p) return app.openNote(i);
      actionToast('Daily note created. It shows up in a moment.');
    } catch (err) {
      actionToast(err.message);
    }
  }
}
