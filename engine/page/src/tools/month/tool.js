// The month calendar (C): every dated thing in a month, reminders dragged onto other days.
import {MonthView} from './view.js';
import {noteChanged} from './shared.js';

const views = new WeakMap();
export function monthFor(ctx) {
  let v = views.get(ctx.app);
  if (!v) views.set(ctx.app, v = new MonthView(ctx));
  return v;
}

export default {
  id: 'month',
  label: 'Calendar',
  key: 'c',
  events: ['edit', 'create', 'delete'],
  open(ctx) {
    const v = monthFor(ctx);
    if (v.isOpen()) ctx.wm.close('month');
    else v.open();
  },
  onEvent(ev, ctx) {
    noteChanged(ctx, ctx.wm.isOpen('month') || ctx.wm.isOpen('week'));
  },
};
