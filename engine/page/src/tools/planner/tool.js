// Study planner: study sessions spread before a test, each ticked one a reminder.
import {el, clear, toast} from '../../ui/dom.js';
import {button, hubFor} from '../../study/view.js';
import {centerFor} from '../center/center.js';
import {planTest, planToast, defaultTestDate, isTime, DEFAULT_PLAN_TIME} from '../../plan/planner.js';
import {ACTS} from '../../study/log.js';
import {courseKind} from '../../study/quiz.js';

function planTime(cfg) {
  return isTime(cfg.planTime) ? cfg.planTime : DEFAULT_PLAN_TIME;
}

function openPlanner(ctx) {
  const { app, wm } = ctx;
  const sel = app.selected;
  const g = app.graph;
  const win = wm.open('planner', { title: 'Study planner', w: 440, h: 520, resizable: true, cls: 'st-win' });
  const body = clear(win.body);
  const subject = el('input', { attrs: { type: 'text', id: 'plan-subject', maxlength: 120 } });
  subject.value = sel >= 0 ? g.nodes[sel].n : '';
  const date = el('input', { attrs: { type: 'date', id: 'plan-date' } });
  date.value = defaultTestDate();
  const time = el('input', { attrs: { type: 'time', id: 'plan-time' } });
  time.value = planTime(app.cfg);
  const list = el('div', { cls: 'plan-sessions' });
  const status = el('div', { cls: 'st-muted' });
  body.append(
      el('div', { cls: 'plan-form' },
         [
           el('label', { attrs: { for: 'plan-subject' }, text: 'Test on' }), subject,
           el('label', { attrs: { for: 'plan-date' }, text: 'Test date' }), date,
           el('label', { attrs: { for: 'plan-time' }, text: 'Study at' }), time
         ]),
      list, status);
  let plan = null;
  const ap = () => sel >= 0 && courseKind(g.groupName(sel), g.nodes[sel].n) !== null;
  const show = () => {
    clear(list);
    plan = planTest({ date: date.value, time: time.value, subject: subject.value, ap: ap() });
    status.textContent = plan.error || '';
    if (plan.error) return;
    for (const s of plan.sessions) {
      const box = el('input', { attrs: { type: 'checkbox' } });
      box.checked = true;
      s.box = box;
      list.append(el('label', {}, [box, el('span', { text: `${s.date} ${s.time} · ${s.label}` })]));
    }
  };
  for (const inp of [subject, date, time]) inp.addEventListener('input', show);
  const add = button('Add study reminders', async () => {
    show();
    if (plan.error) return toast(plan.error);
    const chosen = plan.sessions.filter((s) => s.box.checked);
    if (!chosen.length) return toast('Tick at least one session.');
    const c = centerFor(ctx);
    const note = sel >= 0 ? g.nodes[sel].p : null;
    try {
      for (const s of chosen) await c.remOp({ op: 'add', text: s.text, date: s.date, time: s.time, note, repeat: '' });
    } catch (err) {
      return toast(err.message);
    }
    if (isTime(time.value)) app.cfg.planTime = time.value;
    hubFor(ctx).log(ACTS.plan());
    toast(planToast(chosen.length));
    wm.close('planner');
  }, 'primary');
  body.append(el('div', { cls: 'st-row' }, [add]));
  show();
}

export default {
  id: 'planner',
  label: 'Study planner',
  open: openPlanner,
};
