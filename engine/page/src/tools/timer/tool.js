// The study timer: focus and break sessions, shown in the Notification Center and the mini
// window.
import {centerFor} from '../center/center.js';
import {panelFor} from '../center/views.js';

export default {
  id: 'study-timer',
  label: 'Study timer',
  open(ctx) {
    centerFor(ctx).start();
    const p = panelFor(ctx);
    p.open();
    p.win?.body.querySelector('.nc-timer')?.scrollIntoView({ block: 'start' });
  },
};
