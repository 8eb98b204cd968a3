// Today's recap (Y): focus, cards, quizzes, the streak, tomorrow and the tests ahead; and the
// evening notifications: the recap at 20:30, the streak reminder in a saved page.
import {el, clear, toast} from '../../ui/dom.js';
import {button, hubFor} from '../../study/view.js';
import {dateKey} from '../../study/log.js';
import {centerFor} from '../center/center.js';
import {kitItem, kitQuick} from '../../plan/kits.js';
import {RECAP_BODY, RECAP_TITLE, recapAgenda, recapDue, recapLine, recapNumbers, streakWarning} from '../../extras/daily.js';
import {onPageReady} from '../../extras/ready.js';

const CHECK_MS = 5 * 60000;

function evening(ctx) {
  const { app } = ctx;
  const now = new Date();
  if (recapDue(app.cfg.recapDay, now)) {
    app.cfg.recapDay = dateKey(now);
    app.changed();
    centerFor(ctx).raise('digest', RECAP_TITLE, RECAP_BODY);
  }
  // The live view's engine sends the streak reminder itself.
  if (!app.mode.live) {
    const w = streakWarning(hubFor(ctx).st.log, app.cfg.streakWarn, now);
    if (w) {
      app.cfg.streakWarn = dateKey(now);
      app.changed();
      centerFor(ctx).raise('info', w.title, w.body);
    }
  }
}

onPageReady((ctx) => {
  // After the center's first load, so the notification lands in a started center.
  setTimeout(() => evening(ctx), 3000);
  setInterval(() => evening(ctx), CHECK_MS);
});

function openRecap(ctx) {
  const { app, wm } = ctx;
  const g = app.graph;
  const hub = hubFor(ctx);
  const c = centerFor(ctx);
  const win = wm.open('recap', { title: "Today's recap", w: 420, h: 520, resizable: true, cls: 'st-win ex-win' });
  const body = clear(win.body);
  const n = recapNumbers(hub.todayRecord());
  body.append(
      el('div', { cls: 'ex-recap-grid' },
         [
           el('div', {},
              [el('b', { text: `${n.minutes} min` }), el('span', { text: `focus · ${n.sessions} sessions` })]),
           el('div', {}, [el('b', { text: String(n.cards) }), el('span', { text: `cards · ${n.right}% right` })]),
           el('div', {}, [el('b', { text: String(n.quizzes) }), el('span', { text: 'quizzes' })]),
           el('div', {}, [el('b', { text: String(n.points) }), el('span', { text: 'points' })]),
         ]),
      el('p', { attrs: { 'data-part': 'streak' }, text: recapLine(hub.todayRecord(), hub.streak()) }));
  const ag = recapAgenda(c.calendar, c.rems);
  body.append(el('h3', { text: 'Tomorrow' }));
  if (!ag.due.length) body.append(el('div', { cls: 'st-muted', text: 'Nothing due tomorrow.' }));
  for (const x of ag.due)
    body.append(el('div', {
      text: `${
          x.kind === 'reminder' ? 'Reminder' :
              x.kind === 'due'  ? 'Due' :
              x.kind === 'task' ? 'Task' :
                                  'Event'}: ${x.text}`
    }));
  body.append(el('h3', { text: 'Tests this week' }));
  if (!ag.tests.length) body.append(el('div', { cls: 'st-muted', text: 'No tests in the next 7 days.' }));
  for (const t of ag.tests) body.append(el('div', { text: `${t.d} · ${t.t}` }));
  for (const t of ag.tests) {
    const kit = kitQuick(g, kitItem(t));
    if (kit.main === null) continue;
    const name = g.nodes[kit.main].n;
    body.append(el('div', { cls: 'st-row ex-start' }, [
      el('span', { text: 'Start tomorrow with ' }),
      el('b', { text: name }),
      button('Open', () => app.openNote?.(kit.main)),
      button(
          'Remind me at 4 PM',
          async () => {
            try {
              toast(await c.addReminder(
                  { text: `Study ${name}`, date: ag.tomorrow, time: '16:00', note: g.nodes[kit.main].p }));
            } catch (err) {
              toast(err.message);
            }
          }),
    ]));
    break;
  }
}

export default {
  id: 'recap',
  label: "Today's recap",
  key: 'y',
  open: openRecap,
};
