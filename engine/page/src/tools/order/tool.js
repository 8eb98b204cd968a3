// Study order: the steps through a unit or a class, ticked off per unit or hub.
import {el, clear, toast} from '../../ui/dom.js';
import {button} from '../../study/view.js';
import {studyOrder, cleanOrder, isDone, toggleStep, nextStep, ALL_DONE} from '../../plan/order.js';

function openOrder(ctx) {
  const { app, wm } = ctx;
  const g = app.graph;
  const sel = app.selected;
  if (sel < 0 || g.dead[sel]) return toast('Select a unit note or a class hub first.');
  const key = g.nodes[sel].p;
  const win =
      wm.open('order', { title: `Study order · ${g.nodes[sel].n}`, w: 400, h: 480, resizable: true, cls: 'st-win' });
  const open = (i) => (app.openNote ? app.openNote(i) : app.goTo(i));
  const draw = () => {
    const body = clear(win.body);
    const steps = studyOrder(g, sel);
    const order = cleanOrder(app.cfg.order);
    const list = el('ol', { cls: 'plan-order' });
    for (const s of steps) {
      const box = el('input', { attrs: { type: 'checkbox', 'aria-label': `Done: ${g.nodes[s.i].n}` } });
      box.checked = isDone(order, key, g.nodes[s.i].p);
      box.addEventListener('change', () => {
        const o = cleanOrder(app.cfg.order);
        toggleStep(o, key, g.nodes[s.i].p);
        app.cfg.order = o;
        app.changed();
        draw();
      });
      list.append(el('li', { attrs: { 'data-i': s.i } }, [
        box,
        el('span', { cls: 'st-muted', text: `${s.label} · ` }),
        button(g.nodes[s.i].n, () => open(s.i), 'kit-note'),
      ]));
    }
    if (!steps.length) body.append(el('div', { cls: 'st-muted', text: 'No steps for this note.' }));
    body.append(list, el('div', { cls: 'st-row' }, [button('Next', () => {
                           const next = nextStep(g, steps, cleanOrder(app.cfg.order), key);
                           if (next) open(next.i);
                           else toast(ALL_DONE);
                         }, 'primary')]));
  };
  draw();
}

export default {
  id: 'order',
  label: 'Study order',
  open: openOrder,
};
