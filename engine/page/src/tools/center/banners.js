// Banners at the top right: the kind's label, "now", title and body, and the buttons that fit
// the notification. At most four stand, newest on top; reminders stay until dismissed.
import {el} from '../../ui/dom.js';
import {KINDS, MAX_BANNERS, bannerLife, bannerActions, ACTION_LABELS} from './rules.js';

export class Banners {
  constructor(center) {
    this.center = center;
    this.shown = []; // { item, root, timer }
    this.stack = null;
  }

  layer() {
    if (!this.stack && typeof document !== 'undefined') {
      this.stack = el('div', { cls: 'nc-banners', attrs: { id: 'nc-banners', 'aria-live': 'polite' } });
      document.body.append(this.stack);
    }
    return this.stack;
  }

  show(item) {
    const stack = this.layer();
    if (!stack) return;
    this.close(item.id);
    const c = this.center;
    const kind = KINDS[item.k] || KINDS.info;
    const tools = c.app.tools;
    const acts =
        bannerActions(item, { canStudy: !!tools?.get?.('study-kit'), canTest: !!tools?.get?.('testme'), live: c.live });
    const root = el('div', {
      cls: `nc-banner kind-${item.k}`,
      attrs: { 'data-id': item.id, role: 'alert' },
      style: { '--kind': kind.color }
    });
    const buttons = acts.length ? el('div', { cls: 'nc-banner-acts' }, acts.map((a) => el('button', {
                                                                                  cls: `nc-act act-${a}`,
                                                                                  text: ACTION_LABELS[a],
                                                                                  on: {
                                                                                    click: (e) => {
                                                                                      e.stopPropagation();
                                                                                      this.act(a, item);
                                                                                    }
                                                                                  },
                                                                                }))) :
                                  null;
    // append() would write a null as the text "null".
    const parts = [
      el('div', { cls: 'nc-banner-head' },
         [
           el('span', { cls: 'nc-kind', text: kind.label }),
           el('span', { cls: 'nc-now', text: 'now' }),
           el('button', {
             cls: 'nc-x',
             text: '×',
             attrs: { title: 'Dismiss', 'aria-label': 'Dismiss' },
             on: {
               click: (e) => {
                 e.stopPropagation();
                 this.close(item.id);
               }
             }
           }),
         ]),
      el('div', { cls: 'nc-banner-title', text: item.t }),
      item.b ? el('div', { cls: 'nc-banner-body', text: item.b }) : null,
      buttons,
    ];
    root.append(...parts.filter(Boolean));
    root.addEventListener('click', () => {
      this.close(item.id);
      if (item.i != null) c.app.goTo(item.i);
      else c.openPanel();
    });
    stack.prepend(root);
    const life = bannerLife(item.k);
    const rec = { item, root, timer: life === null ? null : setTimeout(() => this.close(item.id), life) };
    this.shown.unshift(rec);
    while (this.shown.length > MAX_BANNERS) this.drop(this.shown.length - 1);
  }

  drop(k) {
    const [rec] = this.shown.splice(k, 1);
    clearTimeout(rec.timer);
    rec.root.remove();
  }

  close(id) {
    const k = this.shown.findIndex((r) => r.item.id === id);
    if (k >= 0) this.drop(k);
  }

  closeAll() {
    while (this.shown.length) this.drop(0);
  }

  async act(what, item) {
    const c = this.center;
    this.close(item.id);
    try {
      if (what === 'open' && item.i != null) c.app.goTo(item.i);
      else if (what === 'testme' || what === 'study') {
        if (item.i != null) c.app.select(item.i, { burst: false });
        c.app.tools.open(what === 'testme' ? 'testme' : 'study-kit');
      } else if (what === 'done' || what === 'snooze') {
        const rem = c.reminderFor(item);
        if (!rem) return;
        if (what === 'done') await c.done(rem);
        else {
          await c.snooze(rem, 10);
          c.toast('Snoozed for 10 minutes.');
        }
      }
    } catch (err) {
      c.toast(err.message);
    }
  }
}
