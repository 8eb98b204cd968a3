// Habits: tick today's, see the last week and the streak of each; add and remove habits.
import {el, clear, toast} from '../../ui/dom.js';
import {button, hubFor} from '../../study/view.js';
import {ACTS, dayNumber} from '../../study/log.js';
import {ALL_DONE, MAX_HABITS, cleanHabits, habitStreak, lastWeek, ticked, toggleHabit} from '../../extras/habits.js';

function openHabits(ctx) {
  const { app, wm } = ctx;
  const hub = hubFor(ctx);
  const win = wm.open('habits', { title: 'Habits', w: 420, h: 460, resizable: true, cls: 'st-win ex-win' });
  const draw = () => {
    const body = clear(win.body);
    const habits = cleanHabits(app.cfg.habits);
    const today = dayNumber();
    const log = hub.st.log;
    for (const h of habits) {
      const on = ticked(log, h, today);
      const week = lastWeek(log, h, today);
      const n = habitStreak(log, h, today);
      body.append(el('div', { cls: 'ex-habit', attrs: { 'data-habit': h } }, [
        el('label', { cls: 'st-row' },
           [
             el('input', {
               attrs: { type: 'checkbox', checked: on, 'aria-label': h },
               on: {
                 change: () => {
                   const r = toggleHabit(hub.st.log, habits, h);
                   if (r.points) hub.log(ACTS.habit());
                   else hub.store.save(['log']);
                   if (r.allDone) toast(ALL_DONE);
                   draw();
                 }
               }
             }),
             el('span', { cls: 'ex-habit-name', text: h }),
             el('span', { cls: 'st-muted', text: n ? `${n}-day streak` : '' }),
           ]),
        el('div', { cls: 'ex-week' }, week.map((d) => el('i', { cls: d ? 'on' : '' }))),
        el('button', {
          cls: 'ex-x',
          text: '×',
          attrs: { type: 'button', title: `Remove ${h}`, 'aria-label': `Remove ${h}` },
          on: {
            click: () => {
              app.cfg.habits = habits.filter((x) => x !== h);
              app.changed();
              draw();
            }
          }
        }),
      ]));
    }
    if (!habits.length) body.append(el('p', { cls: 'st-muted', text: 'Add a small thing you want to do every day.' }));
    if (habits.length < MAX_HABITS) {
      const input = el('input', {
        attrs: { type: 'text', maxlength: 40, placeholder: 'New habit', 'aria-label': 'New habit', name: 'habit' }
      });
      const add = () => {
        const next = cleanHabits([...habits, input.value]);
        if (next.length === habits.length) return;
        app.cfg.habits = next;
        app.changed();
        draw();
      };
      input.addEventListener('keydown', (e) => e.key === 'Enter' && add());
      body.append(el('div', { cls: 'st-row' }, [input, button('Add', add)]));
    }
  };
  draw();
}

export default {
  id: 'habits',
  label: 'Habits',
  open: openHabits,
};
