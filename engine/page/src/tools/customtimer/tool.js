// The study timer's own lengths: focus 1-180 minutes, break 1-60.
import {el, clear, toast} from '../../ui/dom.js';
import {button} from '../../study/view.js';
import {centerFor} from '../center/center.js';
import {customTimer} from '../../extras/daily.js';

function openCustomTimer(ctx) {
  const { app, wm } = ctx;
  const win = wm.open('custom-timer', { title: 'Custom timer', w: 320, h: 200, cls: 'st-win ex-win' });
  const body = clear(win.body);
  const t = app.cfg.timer || {};
  const focus = el('input', {
    attrs: { type: 'number', min: 1, max: 180, value: t.focus ?? 25, name: 'focus', 'aria-label': 'Focus minutes' }
  });
  const brk = el(
      'input',
      { attrs: { type: 'number', min: 1, max: 60, value: t.brk ?? 5, name: 'break', 'aria-label': 'Break minutes' } });
  const set = () => {
    const r = customTimer(focus.value, brk.value);
    const c = centerFor(ctx);
    // The running timer takes the new lengths through its own preset rule.
    c.timer.preset(r.focus, r.brk);
    const t = app.cfg.timer && typeof app.cfg.timer === 'object' ? app.cfg.timer : (app.cfg.timer = {});
    t.focus = r.focus;
    t.brk = r.brk;
    app.changed();
    toast(r.text);
    wm.close('custom-timer');
  };
  body.append(
      el('label', { cls: 'st-row' }, [el('span', { text: 'Focus minutes' }), focus]),
      el('label', { cls: 'st-row' }, [el('span', { text: 'Break minutes' }), brk]),
      el('div', { cls: 'st-row' }, [button('Set timer', set, 'primary')]));
}

export default {
  id: 'custom-timer',
  label: 'Custom timer',
  open: openCustomTimer,
};
