// AP readiness: per exam course, how ready each unit is from the unit note's last Test me score
// and its flashcards, weighted by the unit's share of the exam. Note names go in as text only.
import {el, clear, button} from './view.js';
import {readinessOf} from './core.js';
import {NO_AP_UNITS, READINESS_HINT, biggestWinText, countdownText, EXAM_COURSES} from './exam.js';
import {testmeFor} from '../tools/testme/tool.js';
import {cardsFor} from '../tools/cards/tool.js';

export const barColor = (pct) => (pct >= 90 ? '#4fffb0' : pct >= 70 ? '#7fe7ff' : pct >= 50 ? '#ffbe6b' : '#ff6b8a');

// One course's readiness as elements.
export function readinessNode(ctx, r, {brief = false} = {}) {
  const pct = (x) => Math.round(x * 100);
  const box = el('section', { cls: 'gm-ready', attrs: { 'data-course': r.kind } }, [
    el('h3', {}, [`${r.name} readiness: `, el('span', { cls: 'gm-ready-pct', text: `${r.pct}%` })]),
    el('p', { cls: 'gm-line', text: countdownText(EXAM_COURSES[r.kind]) }),
  ]);
  if (r.win) box.append(el('p', { cls: 'gm-ready-win', text: biggestWinText(r.win) }));
  if (brief) return box;
  for (const u of r.units) {
    const acts = u.note ?
        [
          button(
              'Test me',
              () => {
                ctx.app.select(u.note.i, { burst: false });
                testmeFor(ctx).open();
              },
              { cls: 'btn ghost' }),
          button('Cards', () => cardsFor(ctx).open({ kind: 'note', sel: u.note.i }), { cls: 'btn ghost' }),
        ] :
        [el('span', { cls: 'gm-line', text: 'No note yet' })];
    box.append(el('div', { cls: 'gm-unit', attrs: { 'data-unit': String(u.unit) } }, [
      el('span', { text: `Unit ${u.unit}: ${u.name} (${u.low}–${u.high}%)` }),
      el('div', { cls: 'gm-bar' },
         [el('i', { style: { width: `${pct(u.score)}%`, background: barColor(pct(u.score)) } })]),
      el('span', { text: `${pct(u.score)}%` }),
      el('span', { cls: 'gm-row' }, acts),
    ]));
  }
  return box;
}

class ReadinessWindow {
  constructor(ctx) {
    this.ctx = ctx;
    this.run = 0;
  }

  // `first`: the course kind to list first (the exam's class).
  async open(first = '') {
    this.win = this.ctx.wm.open(
        'ap-readiness', { title: 'AP readiness', w: 620, h: 620, y: 70, resizable: true, cls: 'gm-win' });
    const run = ++this.run;
    const line = el('p', { cls: 'gm-line', attrs: { id: 'ap-line' }, text: 'Reading your unit notes…' });
    const b = clear(this.win.body);
    b.append(el('div', { cls: 'gm', attrs: { id: 'ap-ready' } }, [line]));
    const all = await readinessOf(this.ctx, first);
    if (run !== this.run || !this.ctx.wm.isOpen('ap-readiness')) return;
    if (!all.length) {
      line.textContent = NO_AP_UNITS;
      return;
    }
    line.textContent = READINESS_HINT;
    b.firstChild.append(...all.map((r) => readinessNode(this.ctx, r)));
  }
}

let win = null;
export function readinessWindow(ctx) {
  if (!win || win.ctx.app !== ctx.app) win = new ReadinessWindow(ctx);
  return win;
}
