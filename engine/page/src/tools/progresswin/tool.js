// The progress window (M): level ring, tiles, the 20-week heatmap, this week's bars, classes,
// focus by class, achievements, the daily goal and the weekly report. Follows the study state
// live (another window, the phone).
import {el, clear, toast} from '../../ui/dom.js';
import {hubFor} from '../../study/view.js';
import {ACHIEVEMENTS, catchUpAchievements, mastery} from '../../study/log.js';
import {cardsFor} from '../cards/tool.js';
import {heatmap, ringFigures, tiles, weekBars, classScores, focusByClass, weeklyReport, reportNoteText, focusTime} from '../../nav/progress.js';
import {todayText} from '../../nav/view/compose.js';

const XP_HELP =
    'Focus session 20 · flashcard 2–3 · Test me 10 + your score / 10 · question of the day 5 · reminder done 5 · study plan 10 · achievement 30 · daily goal 25.';
const SVG = 'http://www.w3.org/2000/svg';

function ring(share) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 80 80');
  svg.setAttribute('width', '84');
  svg.setAttribute('height', '84');
  const circle = (stroke, dash) => {
    const c = document.createElementNS(SVG, 'circle');
    for (const [k, v] of Object.entries(
             { cx: 40, cy: 40, r: 32, fill: 'none', stroke, 'stroke-width': 8, transform: 'rotate(-90 40 40)' }))
      c.setAttribute(k, v);
    if (dash !== undefined) {
      c.setAttribute('stroke-dasharray', `${dash} 999`);
      c.setAttribute('stroke-linecap', 'round');
    }
    return c;
  };
  svg.append(circle('rgba(127,127,127,0.25)'));
  if (share > 0) svg.append(circle('var(--accent, #7fe7ff)', share * 2 * Math.PI * 32));
  return svg;
}

class ProgressWindow {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.hub = hubFor(ctx);
    this.hub.on(() => {
      if (this.win && this.ctx.wm.isOpen('progress')) this.draw();
    });
  }

  open() {
    this.win = this.ctx.wm.open('progress', { title: 'Progress', w: 560, h: 680, resizable: true, cls: 'st-win' });
    if (catchUpAchievements(this.hub.st, this.hub.facts()).length) this.hub.store.save(['ach']);
    this.draw();
  }

  classes() {
    const g = this.app.graph;
    const notes = [];
    for (let i = 0; i < g.n; i++)
      if (!g.dead[i]) notes.push({ p: g.nodes[i].p, group: g.grp[i], units: g.layerName(i) === 'Units' });
    return classScores(notes, this.hub.st.quiz, (gi) => g.groups[gi]?.name ?? 'Other');
  }

  review() {
    const g = this.app.graph, quiz = this.hub.st.quiz;
    const out = [];
    for (let i = 0; i < g.n; i++) {
      if (g.dead[i] || !Object.prototype.hasOwnProperty.call(quiz, g.nodes[i].p)) continue;
      const e = quiz[g.nodes[i].p];
      if (mastery(e) === 3) out.push({ name: g.nodes[i].n, pct: Math.round((100 * e.r) / e.t) });
    }
    return out.sort((a, b) => a.pct - b.pct).slice(0, 6);
  }

  report() {
    return weeklyReport(this.hub.st, this.hub.today(), this.classes(), this.review());
  }

  draw() {
    const st = this.hub.st;
    const today = this.hub.today();
    const body = clear(this.win.body);
    const r = ringFigures(st.xp);
    body.append(el('div', { cls: 'pw-ring' }, [
      ring(r.share),
      el('div', {},
         [
           el('div', { cls: 'st-big', text: `Level ${r.level} · ${r.name}` }),
           el('div', { attrs: { 'data-xp': st.xp }, text: `${r.points} XP` }),
           el('div', { cls: 'st-muted', text: `${r.need} to level ${r.next}` }),
         ]),
    ]));
    const t = tiles(st.log, today);
    const tile = (big, small) =>
        el('div', { cls: 'st-tile' }, [el('b', { text: big }), el('span', { cls: 'st-muted', text: small })]);
    body.append(el('div', { cls: 'st-tiles' }, [
      tile(`${t.streak} day${t.streak === 1 ? '' : 's'}`, `streak · best ${t.best}`),
      tile(t.focus, `focus · ${t.sessions} session${t.sessions === 1 ? '' : 's'}`),
      tile(String(t.cards), `cards · ${t.right}% right`),
      tile(String(t.quizzes), `quizzes · ${t.games} games · ${t.reminders} reminders`),
    ]));
    const map = heatmap(st.log, today);
    body.append(el(
        'div', { cls: 'ins-sec', text: `Last 20 weeks · ${map.studied} day${map.studied === 1 ? '' : 's'} studied` }));
    const heat = el('div', { cls: 'pw-heat', attrs: { id: 'pw-heat' } });
    for (const col of map.cols) {
      heat.append(el('span', { text: col.month }));
      for (const d of col.days)
        heat.append(el('i', {
          cls: `l${d.level}${d.today ? ' today' : ''}`,
          attrs: { title: d.tip || null, 'data-day': d.key, 'data-level': d.level }
        }));
    }
    body.append(heat);
    body.append(el('div', { cls: 'ins-sec', text: 'This week' }));
    const week = el('div', { cls: 'pw-week' });
    for (const d of weekBars(st.log, today))
      week.append(el('div', { attrs: { title: `${d.label}: ${focusTime(d.focus)} focus, ${d.cards} cards` } }, [
        el('b', { style: { height: `${Math.round(d.focusShare * 100)}%` } }),
        el('b', { cls: 'c', style: { height: `${Math.round(d.cardShare * 100)}%` } }),
      ]));
    body.append(week);
    const classes = this.classes();
    if (classes.length) {
      body.append(el('div', { cls: 'ins-sec', text: 'Classes' }));
      for (const c of classes)
        body.append(
            el('div', {
              cls: 'pw-class',
              attrs: { role: 'button', tabindex: 0 },
              on: { click: () => cardsFor(this.ctx).open({ kind: 'class', group: c.group, label: c.name }) }
            },
               [
                 el('span', { text: c.name }),
                 el('span', {
                   cls: `m${c.mastery}`,
                   text: `${c.tested} of ${c.units} tested${c.avg === null ? '' : ` · ${Math.round(c.avg * 100)}%`}`
                 }),
               ]));
    }
    const fc = focusByClass(st.log, today);
    if (fc.length) {
      body.append(el('div', { cls: 'ins-sec', text: 'Focus by class · last 30 days' }));
      for (const c of fc)
        body.append(
            el('div', { cls: 'st-row' },
               [el('span', { text: c.name }), el('span', { cls: 'st-muted', text: focusTime(c.mins) })]));
    }
    const earned = ACHIEVEMENTS.filter((a) => Object.prototype.hasOwnProperty.call(st.ach, a.id));
    body.append(el('div', { cls: 'ins-sec', text: `Achievements · ${earned.length} of ${ACHIEVEMENTS.length}` }));
    const ach = el('div', { cls: 'st-ach' });
    for (const a of ACHIEVEMENTS) {
      const got = Object.prototype.hasOwnProperty.call(st.ach, a.id);
      ach.append(el('div', { cls: got ? 'got' : '', attrs: { title: a.text, 'data-ach': a.id } }, [
        el('b', { text: a.name }),
        el('span', { cls: 'st-muted', text: got ? ` · ${new Date(st.ach[a.id] * 1000).toLocaleDateString()}` : '' }),
      ]));
    }
    body.append(ach, this.goalsForm());
    body.append(el('div', { cls: 'st-row' }, [
      el('button',
         { cls: 'btn', text: 'Copy weekly report', attrs: { id: 'pw-copy' }, on: { click: () => this.copy() } }),
      el('button', {
        cls: 'btn ghost',
        text: 'Save report as a note',
        attrs: { id: 'pw-save' },
        on: { click: () => this.saveNote() }
      }),
    ]));
    body.append(el('div', { cls: 'ins-sec', text: 'How XP works' }), el('div', { cls: 'st-muted', text: XP_HELP }));
  }

  goalsForm() {
    const st = this.hub.st;
    const row = el('div', { cls: 'st-row st-muted' });
    for (const [key, label] of [['focus', 'Focus'], ['cards', 'Cards'], ['newCards', 'New cards']]) {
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
    }
    return el('div', {}, [el('div', { cls: 'ins-sec', text: 'Daily goal' }), row]);
  }

  async copy() {
    try {
      await navigator.clipboard.writeText(this.report());
      toast('Weekly report copied.');
    } catch {
      toast("Couldn't copy the report.");
    }
  }

  async saveNote() {
    if (!this.app.mode?.live) {
      toast('Saving notes works in the live view.');
      return;
    }
    const name = `Weekly Report ${todayText()}`;
    try {
      const r = await this.ctx.client.post('/create', { folder: '', name, text: reportNoteText(this.report()) });
      toast(`Saved ${r.p}.md`);
    } catch (err) {
      toast(err.message || "Couldn't save the report.");
    }
  }
}

let win = null;
export default {
  id: 'progress',
  label: 'Progress',
  key: 'm',
  open(ctx) {
    if (!win || win.app !== ctx.app) win = new ProgressWindow(ctx);
    win.open();
  },
};
