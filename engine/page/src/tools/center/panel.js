// The Notification Center's side panel: tiles, notifications, what is due, reminders with the
// new-reminder form, the study timer card, quick capture, the phone card and the preferences.
// Every text from notes, reminders and notifications goes in as text.
import {el, clear} from '../../ui/dom.js';
import {KINDS, shownItems, dueGroups, dueWhen, NOTHING_DUE, openReminders, doneReminders, reminderLine, tiles, noRemindersText, quickPick, QUICK_PICKS, REPEAT_CHOICES, tokenLine, isoDate,} from './rules.js';
import {clock, countLine, todayCount, PRESETS} from '../timer/timer.js';
import {countdownCard} from '../countdowns/card.js';
import {KitChips} from './chips.js';
import {suggestLink} from '../../plan/kits.js';
import {dueNotes, markDone} from '../reread/tool.js';
import {REREAD_STEPS} from '../../plan/planner.js';

const SUGGEST_AFTER_MS = 250;

const DND_ON = 'Do Not Disturb is on. Notifications still collect here quietly.';
const DND_OFF = 'Do Not Disturb is off.';

function ago(at, now) {
  const s = Math.max(0, Math.floor(now / 1000 - at));
  if (s < 60) return 'now';
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86400) return `${Math.floor(s / 3600)} h ago`;
  return `${Math.floor(s / 86400)} d ago`;
}

export class CenterPanel {
  constructor(center, { openCapture, openPhone, openTimer }) {
    this.c = center;
    this.openCapture = openCapture;
    this.openPhone = openPhone;
    this.openTimer = openTimer;
    this.win = null;
    this.form = null; // the new-reminder form's state while it is open
    this.showDone = false;
    this.showPrefs = false;
    this.chips = new KitChips(center.ctx);
    center.views.add(() => this.render());
    center.onTimer = () => this.renderTimer();
  }

  open() {
    const c = this.c;
    const W = typeof window !== 'undefined' ? window.innerWidth : 1200;
    this.win = c.wm.open('center', {
      title: 'Notification Center',
      x: -14,
      y: 48,
      w: Math.min(380, W - 16),
      h: Math.max(300, (typeof window !== 'undefined' ? window.innerHeight : 800) - 70),
      cls: 'nc-panel',
      resizable: true,
      onClose: () => c.closed(),
    });
    c.opened();
    this.render();
  }

  render() {
    if (!this.win || this.win.root.hidden) return;
    const c = this.c;
    const body = clear(this.win.body);
    const now = Date.now();
    const t = tiles(c.calendar, c.rems, c.today, now);
    const parts = [
      this.toolbar(),
      el('div', { cls: 'nc-tiles' },
         [
           this.tile('Overdue', t.overdue, 'nc-due', 'overdue'),
           this.tile('Today', t.today, 'nc-due', 'today'),
           this.tile('This week', t.week, 'nc-due', 'week'),
           this.tile('Reminders', t.reminders, 'nc-rems', 'reminders'),
         ]),
      this.showPrefs ? this.prefs() : null,
      countdownCard(c),
      this.notifications(now),
      this.due(),
      this.reminders(now),
      this.rereads(),
      this.timerCard(),
    ];
    body.append(...parts.filter(Boolean));
  }

  toolbar() {
    const c = this.c;
    const prefs = c.prefs;
    return el('div', { cls: 'nc-toolbar' }, [
      el('button', {
        cls: `nc-chip${prefs.dnd ? ' on' : ''}`,
        text: prefs.dnd ? 'Do Not Disturb: on' : 'Do Not Disturb',
        attrs: { id: 'nc-dnd', 'aria-pressed': prefs.dnd ? 'true' : 'false' },
        on: { click: () => this.toggleDnd() }
      }),
      el('button',
         { cls: 'nc-chip', text: 'Quick note', attrs: { id: 'nc-capture' }, on: { click: () => this.openCapture() } }),
      el('button', { cls: 'nc-chip', text: 'Phone', attrs: { id: 'nc-phone' }, on: { click: () => this.openPhone() } }),
      el('button', {
        cls: `nc-chip${this.showPrefs ? ' on' : ''}`,
        text: 'Settings',
        attrs: { id: 'nc-settings' },
        on: {
          click: () => {
            this.showPrefs = !this.showPrefs;
            this.render();
          }
        }
      }),
    ]);
  }

  toggleDnd() {
    const c = this.c;
    c.cfg.nc = {...c.cfg.nc, dnd: !c.cfg.nc.dnd };
    c.changed();
    c.toast(c.cfg.nc.dnd ? DND_ON : DND_OFF);
    if (c.cfg.nc.dnd) c.banners.closeAll();
    c.refresh();
  }

  tile(label, n, cls, target) {
    return el(
        'button', {
          cls: `nc-tile${n ? '' : ' zero'}`,
          attrs: { 'data-tile': target },
          on: {
            click: () => this.win.body.querySelector(`.${cls}`)?.scrollIntoView({ behavior: 'smooth', block: 'start' })
          },
        },
        [el('b', { text: String(n) }), el('span', { text: label })]);
  }

  section(title, cls, children, extra = null) {
    return el(
        'section', { cls: `nc-section ${cls}` },
        [el('div', { cls: 'nc-head' }, [el('span', { cls: 'nc-title', text: title }), extra]), ...children]);
  }

  notifications(now) {
    const c = this.c;
    const list = shownItems(c.items);
    const rows = list.map((it) => {
      const kind = KINDS[it.k] || KINDS.info;
      const row = el(
          'li',
          { cls: `nc-item${it.read ? '' : ' unread'}`, attrs: { 'data-id': it.id }, style: { '--kind': kind.color } }, [
            el('div', { cls: 'nc-item-head' },
               [
                 el('span', { cls: 'nc-kind', text: kind.label }),
                 el('span', { cls: 'nc-when', text: ago(it.at, now) }),
                 el('button', {
                   cls: 'nc-x',
                   text: '×',
                   attrs: { title: 'Dismiss', 'aria-label': 'Dismiss' },
                   on: {
                     click: (e) => {
                       e.stopPropagation();
                       c.itemsOp({ op: 'dismiss', id: it.id });
                     }
                   }
                 }),
               ]),
            el('div', { cls: 'nc-item-title', text: it.t }),
            it.b ? el('div', { cls: 'nc-item-body', text: it.b }) : null,
          ]);
      if (it.i !== null) row.addEventListener('click', () => c.app.goTo(it.i));
      return row;
    });
    const clearBtn = list.length ? el('button', {
      cls: 'nc-link',
      text: 'Clear',
      attrs: { id: 'nc-clear' },
      on: { click: () => c.itemsOp({ op: 'clear' }) }
    }) :
                                   null;
    return this.section(
        'Notifications', 'nc-notes',
        [
          rows.length ? el('ul', { cls: 'nc-list', attrs: { id: 'nc-items' } }, rows) :
                        el('div', { cls: 'nc-empty', text: 'No notifications yet.' }),
        ],
        clearBtn);
  }

  due() {
    const c = this.c;
    const groups = dueGroups(c.calendar, c.today);
    const kids = [];
    if (!groups.length) kids.push(el('div', { cls: 'nc-empty', attrs: { id: 'nc-nothing-due' }, text: NOTHING_DUE }));
    for (const g of groups) {
      kids.push(el('div', { cls: `nc-group${g.name === 'Overdue' ? ' overdue' : ''}`, text: g.name }));
      const ul = el('ul', { cls: 'nc-list' });
      for (const it of g.items) {
        const row = el('li', { cls: `nc-due-row kind-${it.k}` }, [
          el('span', { cls: 'nc-due-title', text: it.t }),
          el('span', { cls: 'nc-when', text: dueWhen(it, c.today) }),
          this.chips.box(it, 'due'),
        ]);
        if (Number.isInteger(it.i)) row.addEventListener('click', () => c.app.goTo(it.i));
        ul.append(row);
      }
      kids.push(ul);
      if (g.more) kids.push(el('div', { cls: 'nc-more', text: `+ ${g.more} more` }));
    }
    return this.section("What's due", 'nc-due', kids);
  }

  reminders(now) {
    const c = this.c;
    const open = openReminders(c.rems);
    const done = doneReminders(c.rems);
    const kids = [];
    if (this.form) kids.push(this.newForm());
    if (!open.length && !this.form) kids.push(el('div', { cls: 'nc-empty', text: noRemindersText(c.remFile) }));
    const ul = el('ul', { cls: 'nc-list', attrs: { id: 'nc-rem-list' } });
    for (const r of open) {
      const line = reminderLine(r, now, c.today, Number.isInteger(r.i) ? c.noteName(r.i) : '');
      ul.append(el('li', { cls: `nc-rem${line.soon ? ' soon' : ''}${line.overdue ? ' overdue' : ''}` }, [
        el('button', {
          cls: 'nc-check',
          attrs: { title: 'Mark done', 'aria-label': 'Mark done' },
          on: { click: () => this.run(() => c.done(r)) }
        }),
        el('div', { cls: 'nc-rem-main' },
           [
             el('div', { cls: 'nc-rem-text', text: r.text }),
             el('div', { cls: 'nc-rem-line', text: line.text }),
             this.chips.box(r, 'rem'),
           ]),
        el('div', { cls: 'nc-rem-acts' },
           [
             el('button', { cls: 'nc-mini', text: '+1 h', on: { click: () => this.run(() => c.snooze(r, 60)) } }),
             el('button',
                {
                  cls: 'nc-mini',
                  text: 'Tmrw',
                  on: { click: () => this.run(async () => c.toast(await c.tomorrow(r))) }
                }),
             el('button', { cls: 'nc-mini', text: 'Delete', on: { click: () => this.run(() => c.remove(r)) } }),
           ]),
      ]));
    }
    if (open.length) kids.push(ul);
    if (done.length) {
      kids.push(el('button', {
        cls: 'nc-link',
        text: this.showDone ? 'Hide done' : `Show ${done.length} done`,
        attrs: { id: 'nc-show-done' },
        on: {
          click: () => {
            this.showDone = !this.showDone;
            this.render();
          }
        }
      }));
      if (this.showDone) {
        kids.push(
            el('ul', { cls: 'nc-list done' },
               done.map((r) => el('li', { cls: 'nc-rem done' }, [
                          el('button', {
                            cls: 'nc-check on',
                            attrs: { title: 'Not done', 'aria-label': 'Not done' },
                            on: { click: () => this.run(() => c.remOp({ op: 'undo', raw: r.raw })) }
                          }),
                          el('div', { cls: 'nc-rem-text', text: r.text }),
                        ]))));
      }
    }
    const add = el('button', {
      cls: 'nc-link',
      text: '+ New',
      attrs: { id: 'nc-new' },
      on: {
        click: () => {
          this.form = this.form ? null : this.startForm();
          this.render();
        }
      }
    });
    return this.section('Reminders', 'nc-rems', kids, add);
  }

  // Notes due for a reread today (at most 8), each with its own "Reread" tick.
  rereads() {
    const c = this.c;
    const due = dueNotes(c.app);
    if (!due.length) return null;
    const g = c.app.graph;
    const ul = el('ul', { cls: 'nc-list', attrs: { id: 'nc-reread' } });
    for (const d of due) {
      ul.append(el('li', { cls: 'nc-reread-row', attrs: { 'data-path': d.path } }, [
        el('button', {
          cls: 'note-link',
          text: g.nodes[d.i].n,
          on: { click: () => (c.app.openNote ? c.app.openNote(d.i) : c.app.goTo(d.i)) },
        }),
        el('button', {
          cls: 'nc-mini',
          text: 'Reread',
          attrs: { title: 'Mark it reread' },
          on: {
            click: () => {
              const { step } = markDone(c.ctx, d.path);
              c.toast(`Next reread in ${REREAD_STEPS[step]} days.`);
              this.render();
            },
          },
        }),
      ]));
    }
    return this.section(`Reread today · ${due.length}`, 'nc-rereads', [ul]);
  }

  startForm() {
    const start = quickPick('start', new Date());
    return {
      text: '',
      date: start.date,
      time: start.time,
      repeat: '',
      link: this.c.app.selected >= 0,
      suggest: null, // the note the text suggests linking when none is selected
      suggestOn: true,
    };
  }

  newForm() {
    const c = this.c;
    const f = this.form;
    const text = el('input', {
      cls: 'nc-input',
      attrs: { id: 'nc-rem-text', type: 'text', placeholder: 'Remind me to…', maxlength: '200', value: f.text },
      on: {
        input: (e) => {
          f.text = e.target.value;
          this.suggestSoon();
        }
      }
    });
    const date = el('input', {
      cls: 'nc-input',
      attrs: { id: 'nc-rem-date', type: 'date', value: f.date },
      on: {
        input: (e) => {
          f.date = e.target.value;
        }
      }
    });
    const time = el('input', {
      cls: 'nc-input',
      attrs: { id: 'nc-rem-time', type: 'time', value: f.time },
      on: {
        input: (e) => {
          f.time = e.target.value;
        }
      }
    });
    const rep =
        el('select', {
          cls: 'nc-input',
          attrs: { id: 'nc-rem-repeat' },
          on: {
            change: (e) => {
              f.repeat = e.target.value;
            }
          }
        },
           REPEAT_CHOICES.map(
               ([v, label]) => el('option', { text: label, attrs: { value: v, selected: v === f.repeat } })));
    const sel = c.app.selected;
    const link = sel >= 0 ? el('label', { cls: 'nc-check-label' },
                               [
                                 el('input', {
                                   attrs: { id: 'nc-rem-link', type: 'checkbox', checked: f.link },
                                   on: {
                                     change: (e) => {
                                       f.link = e.target.checked;
                                     }
                                   }
                                 }),
                                 ` Link to ${c.noteName(sel)}`,
                               ]) :
                            this.suggestBox();
    const picks = el('div', { cls: 'nc-picks' }, QUICK_PICKS.map(([k, label]) => el('button', {
                                                                   cls: 'nc-mini',
                                                                   text: label,
                                                                   attrs: { type: 'button' },
                                                                   on: {
                                                                     click: () => {
                                                                       const p = quickPick(k, new Date());
                                                                       f.date = p.date;
                                                                       f.time = p.time;
                                                                       date.value = p.date;
                                                                       time.value = p.time;
                                                                     }
                                                                   },
                                                                 })));
    const submit = async (e) => {
      e.preventDefault();
      const g = c.app.graph;
      let note = null;
      if (sel >= 0) note = f.link ? g.nodes[sel].p : null;
      else if (f.suggest !== null && f.suggestOn && !g.dead[f.suggest]) note = g.nodes[f.suggest].p;
      try {
        const said = await c.addReminder({ text: f.text, date: f.date, time: f.time, note, repeat: f.repeat });
        this.form = null;
        c.toast(said);
        this.render();
      } catch (err) {
        c.toast(err.message);
      }
    };
    const form = el('form', { cls: 'nc-form', attrs: { id: 'nc-rem-form' }, on: { submit } }, [
      text,
      picks,
      el('div', { cls: 'nc-row' }, [date, time]),
      rep,
      link,
      el('div', { cls: 'nc-row' },
         [
           el('button', { cls: 'btn', text: 'Set reminder', attrs: { type: 'submit' } }),
           el('button', {
             cls: 'btn ghost',
             text: 'Cancel',
             attrs: { type: 'button' },
             on: {
               click: () => {
                 this.form = null;
                 this.render();
               }
             }
           }),
         ]),
    ]);
    setTimeout(() => text.focus(), 0);
    return form;
  }

  // The suggested link's box, kept in place so a redraw while typing doesn't lose it.
  suggestBox() {
    this.suggestEl = el('div', { cls: 'nc-suggest', attrs: { id: 'nc-rem-suggest' } });
    this.drawSuggest();
    return this.suggestEl;
  }

  drawSuggest() {
    const f = this.form;
    const box = this.suggestEl;
    if (!f || !box) return;
    clear(box);
    const g = this.c.app.graph;
    if (f.suggest === null || g.dead[f.suggest]) return;
    box.append(el('label', { cls: 'nc-check-label' }, [
      el('input', {
        attrs: { id: 'nc-rem-link', type: 'checkbox', checked: f.suggestOn },
        on: {
          change: (e) => {
            f.suggestOn = e.target.checked;
          },
        },
      }),
      ' Link to ',
      el('span', { cls: 'nc-suggested', text: `${g.nodes[f.suggest].n} (suggested)` }),
    ]));
  }

  // Typing stopped: the quick kit of the text names a note to link, unless one is selected.
  suggestSoon() {
    clearTimeout(this.suggestTimer);
    this.suggestTimer = setTimeout(() => {
      const f = this.form;
      if (!f || this.c.app.selected >= 0) return;
      const i = suggestLink(this.c.app.graph, f.text);
      if (i === f.suggest) return;
      f.suggest = i;
      f.suggestOn = true; // a new suggestion comes ticked
      this.drawSuggest();
    }, SUGGEST_AFTER_MS);
  }

  async run(fn) {
    try {
      await fn();
    } catch (err) {
      this.c.toast(err.message);
    }
  }

  timerCard() {
    const c = this.c;
    const t = c.timer;
    this.clockEl = el('div', { cls: 'nc-clock', attrs: { id: 'nc-clock' } });
    this.timerLabel = el('div', { cls: 'nc-timer-label' });
    this.timerBtn = el('button', {
      cls: 'btn',
      attrs: { id: 'nc-timer-go' },
      on: {
        click: () => {
          c.timer.toggle(Date.now(), c.app.selected);
          c.tickTimer(Date.now());
          c.publish(false);
        }
      }
    });
    this.countEl = el('div', { cls: 'nc-count' });
    const presets =
        el('div', { cls: 'nc-picks' },
           PRESETS.map(([f, b]) => el('button', {
                         cls: `nc-mini${c.cfg.timer.focus === f && c.cfg.timer.brk === b ? ' on' : ''}`,
                         text: `${f}/${b}`,
                         on: {
                           click: () => {
                             t.preset(f, b);
                             c.changed();
                             this.render();
                           }
                         },
                       })));
    const card = this.section('Study timer', 'nc-timer', [
      el('div', { cls: 'nc-row' }, [this.clockEl, this.timerBtn,
        el('button', { cls: 'btn ghost', text: 'Reset', on: { click: () => { c.timer.reset(); c.tickTimer(Date.now()); c.publish(false); } } })]),
      this.timerLabel, presets, this.countEl,
    ], el('button', { cls: 'nc-link', text: 'Mini window', attrs: { id: 'nc-mini' }, on: { click: () => this.openTimer() } }));
    this.renderTimer(true); // filled now, not at the timer's next tick
    return card;
  }

  // `building`: the card isn't in the page yet.
  renderTimer(building = false) {
    if (!this.clockEl || (!building && !this.clockEl.isConnected)) return;
    const c = this.c;
    const t = c.timer;
    this.clockEl.textContent = clock(t.left);
    this.clockEl.classList.toggle('break', t.mode === 'break');
    this.timerLabel.textContent = t.label(c.app.selected, (i) => c.noteName(i));
    this.timerBtn.textContent = t.buttonLabel();
    this.countEl.textContent = countLine(todayCount(c.cfg.timerLog, isoDate(Date.now())));
  }

  prefs() {
    const c = this.c;
    const nc = c.cfg.nc;
    const sw = (key, label, { disabled = false } = {}) => el('label', { cls: 'nc-switch' }, [
      el('input', {
        attrs: { type: 'checkbox', 'data-pref': key, checked: !!nc[key], disabled },
        on: {
          change: (e) => {
            c.cfg.nc = {...c.cfg.nc, [key]: e.target.checked };
            c.changed();
            c.refresh();
          }
        }
      }),
      ` ${label}`,
    ]);
    const noPhone = !c.phone;
    const lines = [
      tokenLine(c.token) +
          (c.phone ? 'Phone alerts go to your ntfy topic.' :
                     'To get alerts on your phone, add an ntfy_topic to canvas_config.json.'),
      `Reminders live in ${
          c.remFile ? `${c.remFile}.md` : 'your reminders note'}. Alerts only go off while Mind Atlas is open.`,
    ];
    return this.section('Settings', 'nc-prefs', [
      sw('banners', 'Banners'),
      sw('sound', 'Chimes'),
      c.live ? sw('desktop', 'Desktop notifications') : null,
      sw('phone', 'Phone alerts', { disabled: noPhone }),
      sw('phoneCowork', 'Phone alert when Claude finishes', { disabled: noPhone }),
      ...lines.map((s) => el('p', { cls: 'nc-note', text: s })),
    ]);
  }
}
