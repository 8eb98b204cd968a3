// The math tools window: a quadratic solver, linear systems by Cramer's rule, a data fit and
// the formula sheet, one tab each. Every answer comes from math/ and is set as text.
import {el, clear, toast} from '../../ui/dom.js';
import {tryParse, MathError} from '../../math/expr.js';
import {fmtNum} from '../../math/format.js';
import {solveQuadratic, quadCoeffs} from '../../math/solve.js';
import {cramer} from '../../math/systems.js';
import {parsePoints, leastSquares} from '../../math/fit.js';
import {searchFormulas, formulaLine, formulaNote, GROUPS} from '../../math/formulas.js';
import {graphFor} from '../graph/graph.js';
import {waitForNote, createdToast, CAPTURE_FAILED, CAPTURE_LATE} from '../capture/capture.js';

export const TABS =
    Object.freeze([['quadratic', 'Quadratic'], ['systems', 'Systems'], ['fit', 'Data fit'], ['formulas', 'Formulas']]);
const NOT_QUADRATIC = 'That isn\'t a quadratic of the form ax² + bx + c.';

const tools = new WeakMap();
export function mathToolsFor(ctx) {
  let t = tools.get(ctx.app);
  if (!t) {
    t = new MathTools(ctx);
    tools.set(ctx.app, t);
  }
  return t;
}

// a, b, c of a typed quadratic ("2x^2 - 3x - 2", optionally "= 0"), checked at 2 and −3.
export function quadraticFromText(text) {
  const s = String(text).replace(/=\s*0\s*$/, '');
  const r = tryParse(s);
  if (!r.ok) throw new MathError(r.error);
  const q = quadCoeffs(r.expr.fn('x'), [2, -3]);
  if (!q) throw new MathError(NOT_QUADRATIC);
  return q;
}

const line = (label, value, attrs = {}) => el(
    'div', { cls: 'mt-line', attrs }, [el('span', { cls: 'st-muted', text: `${label} ` }), el('b', { text: value })]);
const btn = (label, fn, attrs = {}) =>
    el('button', { cls: 'st-btn', text: label, attrs: { type: 'button', ...attrs }, on: { click: fn } });
const numField = (label, attrs = {}) => el(
    'input', { cls: 'mt-input mt-num', attrs: { type: 'text', inputmode: 'decimal', 'aria-label': label, ...attrs } });

function numberOf(input) {
  const t = input.value.trim();
  if (!t) return NaN;
  const r = tryParse(t);
  if (!r.ok || r.expr.vars.length) return NaN;
  return r.expr.eval({});
}

class MathTools {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.tab = 'quadratic';
  }

  open(tab = this.tab) {
    this.win = this.ctx.wm.open('mathtools', { title: 'Math tools', w: 560, h: 620, resizable: true, cls: 'mt-win' });
    this.tab = TABS.some(([k]) => k === tab) ? tab : 'quadratic';
    this.draw();
    return this;
  }

  draw() {
    const body = clear(this.win.body);
    const tabs = el(
        'div', { cls: 'mt-tabs', attrs: { role: 'tablist' } },
        TABS.map(
            ([k, label]) => el('button', {
              cls: `st-btn${k === this.tab ? ' on' : ''}`,
              text: label,
              attrs: { type: 'button', role: 'tab', 'aria-selected': k === this.tab ? 'true' : 'false', 'data-tab': k },
              on: { click: () => this.open(k) }
            })));
    const pane = el('div', { cls: 'mt-pane' });
    body.append(tabs, pane);
    ({
      quadratic: () => this.quadratic(pane),
      systems: () => this.systems(pane),
      fit: () => this.fit(pane),
      formulas: () => this.formulas(pane)
    })[this.tab]();
  }

  graph(text) {
    graphFor(this.ctx).show(text);
  }

  quadratic(pane) {
    const whole = el('input', {
      cls: 'mt-input',
      attrs: {
        type: 'text',
        placeholder: '2x^2 - 3x - 2',
        'aria-label': 'Quadratic',
        'data-q': 'expr',
        spellcheck: 'false'
      }
    });
    const a = numField('a', { 'data-q': 'a', placeholder: 'a' }),
          b = numField('b', { 'data-q': 'b', placeholder: 'b' }),
          c = numField('c', { 'data-q': 'c', placeholder: 'c' });
    const out = el('div', { cls: 'mt-out', attrs: { 'data-q-out': '1', 'aria-live': 'polite' } });
    const solve = () => {
      clear(out);
      try {
        let q;
        if (whole.value.trim()) q = quadraticFromText(whole.value);
        else {
          q = { a: numberOf(a), b: numberOf(b), c: numberOf(c) };
          if (![q.a, q.b, q.c].every(Number.isFinite)) throw new MathError('Enter a, b and c, or a whole expression.');
        }
        this.showQuadratic(out, solveQuadratic(q.a, q.b, q.c));
      } catch (e) {
        if (!(e instanceof MathError)) throw e;
        out.append(el('div', { cls: 'mt-error', text: e.message }));
      }
    };
    whole.addEventListener('keydown', (e) => e.key === 'Enter' && solve());
    pane.append(
        el('label', { cls: 'mt-label' }, ['A whole expression', whole]),
        el('div', { cls: 'mt-grid3' },
           [el('label', {}, ['a', a]), el('label', {}, ['b', b]), el('label', {}, ['c', c])]),
        el('div', { cls: 'mt-bar' }, [btn('Solve', solve, { 'data-q-solve': '1' })]), out);
  }

  showQuadratic(out, r) {
    const poly = `${r.a}*x^2 + (${r.b})*x + (${r.c})`;
    if (r.linear) {
      out.append(line('It\'s linear:', r.text));
    } else {
      const roots = r.complex ? `${fmtNum(r.complex.re)} ± ${fmtNum(r.complex.im)}i (no real roots)` :
          r.roots.length === 1 ? `x = ${fmtNum(r.roots[0])} (repeated)` :
                                 r.roots.map((x) => `x = ${fmtNum(x)}`).join(' and ');
      out.append(line('Roots:', roots, { 'data-q-roots': '1' }));
      if (r.exact) out.append(line('Exact:', r.exact.map((t) => `x = ${t}`).join(' and ')));
      out.append(
          line('Discriminant:', `${fmtNum(r.D)}, ${r.count}`),
          line('Vertex:', `(${fmtNum(r.vertex.x)}, ${fmtNum(r.vertex.y)}), axis ${r.axis}, opens ${r.opens}`),
          line('Vertex form:', r.vertexForm));
      if (r.factored) out.append(line('Factored:', r.factored));
      out.append(line('y-intercept:', fmtNum(r.yIntercept)), line('Formula:', r.formula));
    }
    out.append(el('div', { cls: 'mt-bar' }, [btn('Graph it', () => this.graph(poly))]));
  }

  systems(pane) {
    const three = el('input', { attrs: { type: 'checkbox', 'data-sys-3': '1' } });
    const grid = el('div', { cls: 'mt-sys' });
    const out = el('div', { cls: 'mt-out', attrs: { 'data-sys-out': '1', 'aria-live': 'polite' } });
    let cells = [];
    const build = () => {
      clear(grid);
      clear(out);
      const n = three.checked ? 3 : 2;
      const vars = ['x', 'y', 'z'].slice(0, n);
      cells = [];
      for (let i = 0; i < n; i++) {
        const row = [];
        const rowEl = el('div', { cls: 'mt-sysrow' });
        vars.forEach((v, j) => {
          const f = numField(`Equation ${i + 1}, ${v}`, { 'data-sys': `${i}-${j}` });
          row.push(f);
          rowEl.append(f, el('span', { text: j < n - 1 ? `${v} +` : `${v} =` }));
        });
        const k = numField(`Equation ${i + 1}, constant`, { 'data-sys': `${i}-${n}` });
        row.push(k);
        rowEl.append(k);
        cells.push(row);
        grid.append(rowEl);
      }
    };
    three.addEventListener('change', build);
    build();
    const solve = () => {
      clear(out);
      const n = cells.length;
      const vals = cells.map((r) => r.map(numberOf));
      if (vals.flat().some((v) => !Number.isFinite(v))) {
        out.append(el('div', { cls: 'mt-error', text: 'Fill in every box (use 0 for a missing term).' }));
        return;
      }
      const r = cramer(vals.map((r) => r.slice(0, n)), vals.map((r) => r[n]));
      const vars = ['x', 'y', 'z'].slice(0, n);
      if (r.kind === 'one') {
        out.append(
            line('Solution:', vars.map((v, k) => `${v} = ${r.texts[k]}`).join(', '), { 'data-sys-answer': '1' }),
            line('D =', fmtNum(r.D)), ...vars.map((v, k) => line(`D${v} =`, fmtNum(r.dets[k]))));
      } else {
        const why = r.kind === 'many' ?
            'no single answer: the equations are the same line, so there are infinitely many solutions.' :
            r.kind === 'none' ? 'no single answer: the lines are parallel, so there is no solution.' :
                                'no single answer: the planes don\'t meet in one point.';
        out.append(line('D = 0:', why, { 'data-sys-answer': '1' }));
      }
    };
    pane.append(
        el('label', { cls: 'mt-label' }, [three, ' Three equations (x, y, z)']), grid,
        el('div', { cls: 'mt-bar' }, [btn('Solve', solve, { 'data-sys-solve': '1' })]), out);
  }

  fit(pane) {
    const area = el('textarea', {
      cls: 'mt-input mt-area',
      attrs: {
        rows: 6,
        placeholder: '1, 2\n2, 4\n3, 8\n4, 16',
        'aria-label': 'Points',
        'data-fit': '1',
        spellcheck: 'false'
      }
    });
    const out = el('div', { cls: 'mt-out', attrs: { 'data-fit-out': '1', 'aria-live': 'polite' } });
    const go = () => {
      clear(out);
      let pts, r;
      try {
        pts = parsePoints(area.value);
        r = leastSquares(pts);
      } catch (e) {
        if (!(e instanceof MathError)) throw e;
        out.append(el('div', { cls: 'mt-error', text: e.message }));
        return;
      }
      const names = { line: 'Line', quad: 'Quadratic', exp: 'Exponential' };
      for (const f of r.fits)
        out.append(
            el('div', { cls: `mt-line${f.kind === r.best ? ' mt-best' : ''}`, attrs: { 'data-fit-kind': f.kind } }, [
              el('span', { cls: 'st-muted', text: `${names[f.kind]}: ` }),
              el('b', { text: f.text }),
              `  R² = ${fmtNum(f.r2, 3)}`,
              f.kind === r.best ? el('span', { cls: 'mt-tag', text: ' best fit' }) : null,
            ]));
      if (!r.fits.length) out.append(el('div', { cls: 'mt-error', text: 'Every x is the same, so no curve fits.' }));
      const s = r.stats;
      out.append(line(
          'Data:',
          `${s.n} points · mean x ${fmtNum(s.meanX)} · y mean ${fmtNum(s.meanY)}, median ${
              fmtNum(s.medianY)}, standard deviation ${fmtNum(s.sdY)}`));
      const best = r.fits.find((f) => f.kind === r.best);
      const canvas = el('canvas', { cls: 'mt-fitplot', attrs: { 'data-fit-plot': '1' } });
      out.append(canvas);
      drawFit(canvas, pts, best);
      if (best) out.append(el('div', { cls: 'mt-bar' }, [btn('Graph the best fit', () => this.graph(best.expr))]));
    };
    pane.append(
        el('label', { cls: 'mt-label' }, ['Points, one “x, y” per line', area]),
        el('div', { cls: 'mt-bar' }, [btn('Fit', go, { 'data-fit-go': '1' })]), out);
  }

  formulas(pane) {
    const q = el('input', {
      cls: 'mt-input',
      attrs: { type: 'search', placeholder: 'Search formulas', 'aria-label': 'Search formulas', 'data-formula-q': '1' }
    });
    const list = el('div', { cls: 'mt-formulas' });
    const draw = () => {
      clear(list);
      const rows = searchFormulas(q.value);
      if (!rows.length) list.append(el('div', { cls: 'st-muted', text: 'No formula matches.' }));
      for (const g of GROUPS) {
        const inGroup = rows.filter((f) => f.group === g);
        if (!inGroup.length) continue;
        list.append(el('h3', { cls: 'mt-h', text: g }));
        for (const f of inGroup)
          list.append(
              el('button', {
                cls: 'mt-formula',
                attrs: { type: 'button', title: 'Copy', 'data-formula': f.name },
                on: { click: () => copy(formulaLine(f)) }
              },
                 [el('b', { text: f.name }), el('span', { text: f.formula })]));
      }
    };
    q.addEventListener('input', draw);
    draw();
    pane.append(
        el('div', { cls: 'mt-bar' }, [q, btn('Save', () => this.saveSheet(), { 'data-formula-save': '1' })]), list);
  }

  async saveSheet() {
    const app = this.app;
    if (!app.mode.live) {
      toast('Saving a note needs Mind Atlas running on your computer.');
      return;
    }
    if (this.saving) return;
    this.saving = true;
    try {
      let p = '';
      try {
        const r = await this.ctx.client.post('/capture', { title: 'Formula Sheet', text: formulaNote(), note: null });
        p = r && typeof r.p === 'string' ? r.p : '';
      } catch {
        toast(CAPTURE_FAILED);
        return;
      }
      const i = p ? await waitForNote(app.graph, p) : -1;
      if (i >= 0) toast(createdToast(app.graph.nodes[i].n));
      else toast(CAPTURE_LATE);
    } finally {
      this.saving = false;
    }
  }
}

function copy(text) {
  const done = () => toast(`Copied: ${text}`);
  if (navigator.clipboard && navigator.clipboard.writeText)
    navigator.clipboard.writeText(text).then(done, () => toast(text, 5000));
  else toast(text, 5000);
}

// The points and the best fit, with 10 % margin in x and 15 % in y.
function drawFit(canvas, pts, best) {
  const w = 480, h = 220;
  const dpr = Math.max(1, Math.min(4, window.devicePixelRatio || 1));
  canvas.width = w * dpr;
  canvas.height = h * dpr;
  canvas.style.width = `${w}px`;
  canvas.style.maxWidth = '100%';
  canvas.style.height = `${h}px`;
  const g = canvas.getContext('2d');
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  const xs = pts.map((p) => p.x), ys = pts.map((p) => p.y);
  let x0 = Math.min(...xs), x1 = Math.max(...xs), y0 = Math.min(...ys), y1 = Math.max(...ys);
  const mx = (x1 - x0 || 1) * 0.1, my = (y1 - y0 || 1) * 0.15;
  x0 -= mx;
  x1 += mx;
  y0 -= my;
  y1 += my;
  const X = (x) => ((x - x0) / (x1 - x0)) * w, Y = (y) => ((y1 - y) / (y1 - y0)) * h;
  g.fillStyle = '#0b1020';
  g.fillRect(0, 0, w, h);
  if (best) {
    g.strokeStyle = '#30d158';
    g.lineWidth = 2;
    g.beginPath();
    let pen = false;
    for (let c = 0; c <= w; c++) {
      const y = best.f(x0 + (c / w) * (x1 - x0));
      if (!Number.isFinite(y)) {
        pen = false;
        continue;
      }
      if (pen) g.lineTo(c, Y(y));
      else g.moveTo(c, Y(y));
      pen = true;
    }
    g.stroke();
  }
  g.fillStyle = '#64d2ff';
  for (const p of pts) {
    g.beginPath();
    g.arc(X(p.x), Y(p.y), 3.5, 0, 2 * Math.PI);
    g.fill();
  }
}
