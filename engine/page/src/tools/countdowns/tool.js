// Test countdowns: pin a countdown of your own (the next three show in the Notification Center).
import {el, clear} from '../../ui/dom.js';
import {centerFor} from '../center/center.js';
import {actionToast} from '../center/toast.js';
import {addPinned, cleanPinned, removePinned, daysLeftText} from '../../month/countdowns.js';
import {shortDay, addDays, daysBetween} from '../../month/dates.js';
import {today} from '../month/shared.js';

function draw(ctx, win) {
  const { app } = ctx;
  const body = clear(win.body);
  const text = el('input', {
    cls: 'mc-input',
    attrs: { type: 'text', id: 'cd-text', maxlength: 200, placeholder: 'Bio unit 3 test', 'aria-label': 'Test' }
  });
  const date =
      el('input', { cls: 'mc-input', attrs: { type: 'date', id: 'cd-date', min: today(), 'aria-label': 'Date' } });
  date.value = addDays(today(), 7);
  const sel = app.selected;
  const form =
      el('form', { cls: 'mc-form' },
         [text, date, el('button', { cls: 'st-btn primary', text: 'Pin', attrs: { type: 'submit', id: 'cd-add' } })]);
  form.addEventListener('submit', (ev) => {
    ev.preventDefault();
    try {
      app.cfg.cd =
          addPinned(app.cfg.cd, { t: text.value, d: date.value, p: sel >= 0 ? app.graph.nodes[sel].p : '' }, today());
    } catch (err) {
      return actionToast(err.message);
    }
    app.changed();
    centerFor(ctx).refresh();
    actionToast(`Counting down to ${shortDay(date.value)}.`);
    draw(ctx, win);
  });
  body.append(
      el('div', {
        cls: 'st-muted',
        text: sel >= 0 ? `Linked to ${app.graph.nodes[sel].n}.` : 'Select a note first to link it.'
      }),
      form);
  const list = cleanPinned(app.cfg.cd).sort((a, b) => (a.d < b.d ? -1 : a.d > b.d ? 1 : 0));
  body.append(el('ul', { cls: 'mc-list', attrs: { id: 'cd-pinned' } }, list.map((c) => {
    const left = daysBetween(today(), c.d);
    return el('li', { cls: 'mc-row' }, [
      el('span', { cls: 'mc-row-title', text: c.t }),
      el('span',
         { cls: 'mc-when', text: left < 0 ? `${shortDay(c.d)} · passed` : `${shortDay(c.d)} · ${daysLeftText(left)}` }),
      el('button', {
        cls: 'nc-x',
        text: '×',
        attrs: { 'aria-label': 'Remove' },
        on: {
          click: () => {
            app.cfg.cd = removePinned(app.cfg.cd, c);
            app.changed();
            centerFor(ctx).refresh();
            draw(ctx, win);
          }
        }
      }),
    ]);
  })));
}

export default {
  id: 'countdowns',
  label: 'Test countdowns',
  open(ctx) {
    const win = ctx.wm.open('countdowns', { title: 'Test countdowns', w: 380, h: 360, resizable: true, cls: 'st-win' });
    draw(ctx, win);
  },
};
