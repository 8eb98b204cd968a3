// The week planner (W): Monday to Sunday, reminders dragged onto days.
import {WeekView} from './view.js';

const views = new WeakMap();

export default {
  id: 'week',
  label: 'Week planner',
  key: 'w',
  open(ctx) {
    let v = views.get(ctx.app);
    if (!v) views.set(ctx.app, v = new WeekView(ctx));
    if (v.isOpen()) ctx.wm.close('week');
    else v.open();
  },
};
