// The Notification Center: notifications, banners and chimes, what is due, reminders, the study
// timer and quick capture, in one side panel (N).
import {centerFor} from './center.js';
import {panelFor} from './views.js';

export default {
  id: 'center',
  label: 'Notification Center',
  key: 'n',
  events: ['notify', 'reminders', 'timercmd'],
  open(ctx) {
    const c = centerFor(ctx);
    c.start();
    if (c.panelOpen()) ctx.wm.close('center');
    else panelFor(ctx).open();
  },
  onEvent(ev, ctx) {
    const c = centerFor(ctx);
    if (ev.kind === 'notify') c.arrive(ev.item);
    else if (ev.kind === 'reminders') c.reloadReminders();
    else if (ev.kind === 'timercmd') c.timerCmd(String(ev.cmd || ''));
  },
};
