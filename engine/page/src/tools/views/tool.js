// Saved views (More → Saved views; Shift+1 to 9 recall the first nine) and back and forward
// through the selected notes ([ and ]).
import {toast} from '../../ui/dom.js';
import {openViews} from './views.js';

// One step back or forward through the selected notes; a hidden one is shown again.
export function stepVisit(app, dir) {
  const g = app.graph;
  const i = app.visits.step(dir, (j) => j < g.n && !g.dead[j], app.selected);
  if (i < 0) {
    toast(dir < 0 ? 'No earlier note to go back to.' : 'No later note to go forward to.');
    return -1;
  }
  app.goTo(i);
  return i;
}

export default {
  id: 'views',
  label: 'Saved views',
  open(ctx) {
    openViews(ctx);
  },
};

export const back = {
  id: 'back',
  label: 'Back to the previous note',
  key: '[',
  menu: false,
  open(ctx) {
    stepVisit(ctx.app, -1);
  },
};

export const forward = {
  id: 'forward',
  label: 'Forward to the next note',
  key: ']',
  menu: false,
  open(ctx) {
    stepVisit(ctx.app, 1);
  },
};
