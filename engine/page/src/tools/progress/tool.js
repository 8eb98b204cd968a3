// Progress (M): level and points, streak, today's goal, achievements and the last two weeks of
// the activity log. Follows the study state live (another window, the phone).
import {el, clear} from '../../ui/dom.js';
import {hubFor} from '../../study/view.js';
import {levelOf, levelName, levelPoints, bestStreak, ACHIEVEMENTS, keyOfDay, catchUpAchievements} from '../../study/log.js';

class Progress {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.hub = hubFor(ctx);
    this.hub.on(() => {
      if (this.win && this.ctx.wm.isOpen('progress')) this.draw();
    });
  }

  open() {
    this.win = this.ctx.wm.open('progress', { title: 'Progress', w: 480, h: 620, resizable: true, cls: 'st-win' });
    if (catchUpAchievements(this.hub.st, this.hub.facts()).length) this.hub.store.save(['ach']);
    this.draw();
  }

  draw() {
    const st = this.hub.st;
    const body = clear(this.win.body);
    const lvl = levelOf(st.xp);
    const from = levelPoints(lvl);
    const to = levelPoints(lvl + 1);
    const share = Math.max(0, Math.min(1, (st.xp - from) / (to - from)));
    body.append(
        el('div', { cls: 'st-row' },
           [el('span', { cls: 'st-big', text: `Level ${lvl}` }), el('span', { cls: 'st-line', text: levelName(lvl) })]),
        el('div', { cls: 'st-bar', attrs: { role: 'progressbar', 'aria-valuenow': Math.round(share * 100) } },
           [el('i', { style: { width: `${share * 100}%` } })]),
        el('div', {
          cls: 'st-muted',
          attrs: { 'data-xp': st.xp },
          text: `${Math.round(st.xp)} XP · ${Math.round(to - st.xp)} to level ${lvl + 1}`
        }));
    const rec = this.hub.todayRecord();
    const streak = this.hub.streak();
    const tile = (big, small) =>
        el('div', { cls: 'st-tile' }, [el('b', { text: big }), el('span', { cls: 'st-muted', text: small })]);
    body.append(el('div', { cls: 'st-tiles' }, [
      tile(`${streak} day${streak === 1 ? '' : 's'}`, `streak · best ${bestStreak(st.log)}`),
      tile(`${rec.c || 0} / ${st.goals.cards}`, 'cards today'),
      tile(`${rec.f || 0} / ${st.goals.focus}`, 'focus sessions today'),
    ]));
    body.append(
        el('div', { cls: 'st-line', text: rec.goal ? 'Daily goal done today.' : 'Daily goal: not yet today.' }));
    body.append(this.goalsForm());
    const earned = ACHIEVEMENTS.filter((a) => Object.prototype.hasOwnProperty.call(st.ach, a.id));
    body.append(el('div', { cls: 'st-muted', text: `Achievements · ${earned.length} of ${ACHIEVEMENTS.length}` }));
    const ach = el('div', { cls: 'st-ach' });
    for (const a of ACHIEVEMENTS) {
      const got = Object.prototype.hasOwnProperty.call(st.ach, a.id);
      const when = got ? ` · ${new Date(st.ach[a.id] * 1000).toLocaleDateString()}` : '';
      ach.append(
          el('div', { cls: got ? 'got' : '', attrs: { title: a.text, 'data-ach': a.id } },
             [el('b', { text: a.name }), el('span', { cls: 'st-muted', text: `${when}` })]));
    }
    body.append(ach);
    const table =
        el('table', { cls: 'st-table' },
           [el('tr', {}, ['Day', 'Cards', 'Quizzes', 'Focus', 'XP'].map((h) => el('th', { text: h })))]);
    const today = this.hub.today();
    for (let d = today; d > today - 14; d--) {
      const k = keyOfDay(d);
      const r = Object.prototype.hasOwnProperty.call(st.log, k) ? st.log[k] : null;
      if (!r) continue;
      table.append(
          el('tr', { attrs: { 'data-day': k } },
             [k, r.c || 0, r.q || 0, r.f || 0, Math.round(r.x || 0)].map((v) => el('td', { text: String(v) }))));
    }
    body.append(el('div', { cls: 'st-muted', text: 'Last two weeks' }), table);
    body.append(el('div', {
      cls: 'st-muted',
      text:
          'Focus session 20 · flashcard 2–3 · Test me 10 + your score / 10 · question of the day 5 · reminder done 5 · study plan 10 · achievement 30 · daily goal 25.'
    }));
  }

  goalsForm() {
    const st = this.hub.st;
    const row = el('div', { cls: 'st-row st-muted' });
    const field = (key, label) => {
      const input = el('input', {
        cls: 'st-input',
        attrs: { type: 'number', min: 0, max: 1000, value: st.goals[key], 'aria-label': label },
        style: { width: '64px' }
      });
      input.addEventListener('change', () => {
        const v = Math.floor(Number(input.value));
        if (!Number.isFinite(v) || v < 0 || v > 1000) {
          input.value = st.goals[key];
          return;
        }
        st.goals[key] = v;
        this.hub.store.save(['goals']);
      });
      row.append(el('label', { cls: 'st-row' }, [label, input]));
    };
    field('focus', 'Focus');
    field('cards', 'Cards');
    field('newCards', 'New cards');
    return el('div', {}, [el('div', { cls: 'st-muted', text: 'Daily goal' }), row]);
  }
}

let progress = null;
export default {
  id: 'progress',
  label: 'Progress',
  key: 'm',
  open(ctx) {
    if (!progress || progress.app !== ctx.app) progress = new Progress(ctx);
    progress.open();
  },
};
