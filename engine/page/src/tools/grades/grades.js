// The grade calculator window: what the final must be for a goal, and the weighted average of
// the categories, kept in the settings key `calc`.
import {el, clear} from '../../ui/dom.js';
import {needOnFinal, weightedAverage, cleanCalc} from '../../math/grades.js';

const calcs = new WeakMap();
export function gradesFor(ctx) {
  let g = calcs.get(ctx.app);
  if (!g) {
    g = new GradeCalc(ctx);
    calcs.set(ctx.app, g);
  }
  return g;
}

const numInput = (value, label, attrs = {}) => el(
    'input', { cls: 'mt-input mt-num', attrs: { type: 'number', step: 'any', 'aria-label': label, value, ...attrs } });

class GradeCalc {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
  }

  get st() {
    return cleanCalc(this.app.cfg.calc);
  }

  save(st) {
    this.app.cfg.calc = st;
    this.app.changed();
  }

  open() {
    this.win =
        this.ctx.wm.open('grades', { title: 'Grade calculator', w: 420, h: 560, resizable: true, cls: 'mt-win' });
    this.draw();
    return this;
  }

  draw() {
    const st = this.st;
    const body = clear(this.win.body);
    const now = numInput(st.now, 'Current grade %', { 'data-calc': 'now' });
    const w = numInput(st.w, 'Final\'s weight %', { 'data-calc': 'w', min: 0, max: 100 });
    const goal = numInput(st.goal, 'Goal %', { 'data-calc': 'goal' });
    const need = el('div', { cls: 'mt-result', attrs: { 'data-calc-need': '1', 'aria-live': 'polite' } });
    const update = () => {
      const s = this.st;
      s.now = now.value;
      s.w = w.value;
      s.goal = goal.value;
      this.save(s);
      const r = needOnFinal(now.value, w.value, goal.value);
      clear(need);
      if (r.ok) need.append(el('b', { cls: 'mt-big', text: `${r.need}%` }), el('div', { text: r.text }));
      else need.append(el('div', { cls: 'st-muted', text: r.text }));
    };
    for (const i of [now, w, goal]) i.addEventListener('input', update);
    body.append(
        el('h3', { cls: 'mt-h', text: 'What you need on the final' }),
        el('div', { cls: 'mt-grid3' },
           [
             el('label', {}, ['Current grade %', now]),
             el('label', {}, ['Final\'s weight %', w]),
             el('label', {}, ['Goal %', goal]),
           ]),
        need);
    update();
    body.append(el('h3', { cls: 'mt-h', text: 'Weighted average' }));
    const rowsBox = el('div', { cls: 'mt-cats' });
    const avg = el('div', { cls: 'mt-result', attrs: { 'data-calc-avg': '1', 'aria-live': 'polite' } });
    const use =
        el('button', { cls: 'st-btn', text: 'Use', attrs: { type: 'button', title: 'Use it as the current grade' } });
    const recompute = () => {
      const r = weightedAverage(this.st.rows);
      avg.textContent = r.text;
      use.disabled = r.avg === null;
      use.onclick = () => {
        now.value = String(r.avg);
        update();
      };
    };
    const drawRows = () => {
      clear(rowsBox);
      this.st.rows.forEach((r, k) => {
        const name = el('input', {
          cls: 'mt-input',
          attrs: { type: 'text', value: r.n, 'aria-label': 'Category', maxlength: 60, 'data-cat-n': k }
        });
        const score = numInput(r.s, 'Score %', { 'data-cat-s': k });
        const weight = numInput(r.w, 'Weight %', { 'data-cat-w': k });
        const put = () => {
          const s = this.st;
          s.rows[k] = { n: name.value.slice(0, 60), s: score.value, w: weight.value };
          this.save(s);
          recompute();
        };
        for (const i of [name, score, weight]) i.addEventListener('input', put);
        const del = el('button', {
          cls: 'st-btn',
          text: '×',
          attrs: { type: 'button', title: 'Remove', 'aria-label': 'Remove category' },
          on: {
            click: () => {
              const s = this.st;
              s.rows.splice(k, 1);
              this.save(s);
              drawRows();
              recompute();
            }
          }
        });
        rowsBox.append(el('div', { cls: 'mt-cat' }, [name, score, weight, del]));
      });
    };
    drawRows();
    const add = el('button', {
      cls: 'st-btn',
      text: 'Add a category',
      attrs: { type: 'button' },
      on: {
        click: () => {
          const s = this.st;
          if (s.rows.length >= 20) return;
          s.rows.push({ n: '', s: '', w: '' });
          this.save(s);
          drawRows();
          recompute();
        }
      }
    });
    body.append(
        el('div', { cls: 'mt-cat st-muted' },
           [
             el('span', { text: 'Category' }), el('span', { text: 'Score %' }), el('span', { text: 'Weight %' }),
             el('span')
           ]),
        rowsBox, el('div', { cls: 'mt-bar' }, [add, use]), avg);
    recompute();
  }
}
