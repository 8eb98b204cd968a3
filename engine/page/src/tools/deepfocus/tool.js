// Deep focus: only the timer, the note being studied and a pause button; box breathing in the
// break. Escape leaves it.
import {el, clear} from '../../ui/dom.js';
import {button} from '../../study/view.js';
import {centerFor} from '../center/center.js';
import {clock} from '../timer/timer.js';
import {breathAt} from '../../extras/daily.js';

let active = null;

function leave() {
  if (!active) return;
  clearInterval(active.tick);
  document.removeEventListener('keydown', active.onKey, true);
  active.root.remove();
  document.body.classList.remove('ex-deep-on');
  active = null;
}

function breathing(box) {
  const t0 = performance.now();
  const label = el('div', { cls: 'ex-breath-label' });
  const round = el('div', { cls: 'st-muted' });
  const ring = el('div', { cls: 'ex-breath-ring' });
  clear(box).append(ring, label, round);
  const step = () => {
    if (!box.isConnected) return;
    const b = breathAt((performance.now() - t0) / 1000);
    label.textContent = b.done ? b.label : b.phase;
    round.textContent = b.done ? '' : b.label;
    ring.dataset.phase = b.done ? '' : b.phase;
    if (!b.done) requestAnimationFrame(step);
  };
  step();
}

function enter(ctx) {
  if (active) return leave();
  const { app } = ctx;
  const c = centerFor(ctx);
  const t = c.timer;
  const now = Date.now();
  if (!t.running) {
    // A break left over is reset first: deep focus is for focusing.
    if (t.mode === 'break') t.reset();
    t.start(now, app.selected);
    c.tickTimer(now);
  }
  if (t.note >= 0) app.goTo?.(t.note);
  const time = el('div', { cls: 'ex-deep-clock', attrs: { 'data-part': 'clock' } });
  const note = el(
      'button',
      { cls: 'ex-deep-note', attrs: { type: 'button' }, on: { click: () => t.note >= 0 && app.openNote?.(t.note) } });
  const pause = button('Pause', () => {
    t.toggle(Date.now(), app.selected);
    c.tickTimer(Date.now());
    draw();
  });
  const extra = el('div', { cls: 'ex-deep-extra' });
  const root = el('div', { cls: 'ex-deep', attrs: { role: 'dialog', 'aria-label': 'Deep focus' } }, [
    time,
    note,
    el('div', { cls: 'st-row' }, [pause, button('Leave (Esc)', leave)]),
    extra,
  ]);
  const draw = () => {
    time.textContent = `${t.mode === 'break' ? 'Break' : 'Focus'} ${clock(t.left)}`;
    note.textContent = t.note >= 0 ? app.graph.nodes[t.note]?.n ?? '' : '';
    pause.textContent = t.running ? 'Pause' : 'Resume';
    if (t.mode === 'break' && !extra.childElementCount) extra.append(button('Box breathing', () => breathing(extra)));
    if (t.mode !== 'break' && extra.childElementCount) clear(extra);
  };
  const onKey = (e) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      e.preventDefault();
      leave();
    }
  };
  document.addEventListener('keydown', onKey, true);
  document.body.append(root);
  document.body.classList.add('ex-deep-on');
  active = { root, onKey, tick: setInterval(draw, 500) };
  draw();
}

export default {
  id: 'deep-focus',
  label: 'Deep focus',
  open: enter,
};
