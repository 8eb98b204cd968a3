// The graphing calculator's arithmetic, apart from any canvas: the view and its square units,
// nice grid steps, the pen's path through a curve, zeros in view, the y-intercept and the value
// table.
import {fmtNum} from './format.js';

export const COLORS = Object.freeze(['#64d2ff', '#ff6b6b', '#30d158', '#ffd60a']);
export const DEFAULT_VIEW = Object.freeze({x0: -10, x1: 10, y0: -7, y1: 7});

// 1, 2 or 5 times a power of ten near v.
export function niceStep(v) {
  if (!(v > 0) || !Number.isFinite(v)) return 1;
  const p = 10 ** Math.floor(Math.log10(v));
  const m = v / p;
  return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * p;
}

// The y range fitted to the canvas's aspect around its centre, so units are square.
export function squareView(view, w, h) {
  const cy = (view.y0 + view.y1) / 2;
  const half = ((view.x1 - view.x0) * (h / Math.max(1, w))) / 2;
  return { x0: view.x0, x1: view.x1, y0: cy - half, y1: cy + half };
}

// Zoomed by `factor` (> 1 zooms out) about the point (px, py) in graph units.
export function zoomView(view, factor, px = (view.x0 + view.x1) / 2, py = (view.y0 + view.y1) / 2) {
  const nx0 = px - (px - view.x0) * factor, nx1 = px + (view.x1 - px) * factor;
  const ny0 = py - (py - view.y0) * factor, ny1 = py + (view.y1 - py) * factor;
  // Keep the range within what doubles can still tell apart and draw.
  if (nx1 - nx0 < 1e-9 || nx1 - nx0 > 1e12) return view;
  return { x0: nx0, x1: nx1, y0: ny0, y1: ny1 };
}

export function panView(view, dx, dy) {
  return { x0: view.x0 + dx, x1: view.x1 + dx, y0: view.y0 + dy, y1: view.y1 + dy };
}

// The pen's path through f across `cols` pixel columns: a list of runs [[px, py], ...] in
// canvas pixels. The pen lifts where f isn't finite, is more than 6 heights off the canvas,
// or jumps more than 1.5 heights between neighbours (an asymptote, not a steep curve).
export function tracePath(f, view, cols, height) {
  const runs = [];
  let run = null, prev = null;
  const sx = (view.x1 - view.x0) / Math.max(1, cols), yr = view.y1 - view.y0;
  for (let c = 0; c <= cols; c++) {
    const x = view.x0 + c * sx;
    const y = f(x);
    const py = ((view.y1 - y) / yr) * height;
    const ok = Number.isFinite(py) && py > -6 * height && py < 7 * height;
    if (!ok || (prev !== null && Math.abs(py - prev) > 1.5 * height)) {
      if (run && run.length > 1) runs.push(run);
      run = null;
    }
    if (ok) {
      if (!run) run = [];
      run.push([c, py]);
      prev = py;
    } else {
      prev = null;
    }
  }
  if (run && run.length > 1) runs.push(run);
  return runs;
}

// Zeros in view: 600 steps; a sign change (or an exact 0) whose jump is smaller than the y
// range is refined by 50 bisections; rounded to 0.001, at least a step apart, at most 6.
export function zerosInView(f, view, {steps = 600, max = 6} = {}) {
  const out = [];
  const dx = (view.x1 - view.x0) / steps, yr = Math.abs(view.y1 - view.y0);
  const add = (x) => {
    const r = Math.round(x * 1000) / 1000 || 0;
    if (out.length < max && !out.some((z) => Math.abs(z - r) < dx)) out.push(r);
  };
  let xa = view.x0, ya = f(xa);
  if (ya === 0) add(xa);
  for (let k = 1; k <= steps && out.length < max; k++) {
    const xb = view.x0 + k * dx, yb = f(xb);
    if (yb === 0) {
      add(xb);
    } else if (
        Number.isFinite(ya) && Number.isFinite(yb) && ya !== 0 && (ya < 0) !== (yb < 0) && Math.abs(yb - ya) < yr) {
      let lo = xa, hi = xb, flo = ya;
      for (let i = 0; i < 50; i++) {
        const mid = (lo + hi) / 2, fm = f(mid);
        if (fm === 0) {
          lo = hi = mid;
          break;
        }
        if ((fm < 0) === (flo < 0)) {
          lo = mid;
          flo = fm;
        } else {
          hi = mid;
        }
      }
      add((lo + hi) / 2);
    }
    xa = xb;
    ya = yb;
  }
  return out.sort((a, b) => a - b);
}

// "zeros: x = …" or "no zeros in view", then the y-intercept when finite.
export function zerosLine(f, view) {
  const z = zerosInView(f, view);
  let s = z.length ? `zeros: x = ${z.map((v) => fmtNum(v, 3)).join(', ')}` : 'no zeros in view';
  const y0 = f(0);
  if (Number.isFinite(y0)) s += ` · y-intercept: ${fmtNum(y0)}`;
  return s;
}

// 11 rows of x around the view's centre, the step max(0.25, the nice step of a tenth of the range).
export function valueTable(fs, view) {
  const step = Math.max(0.25, niceStep((view.x1 - view.x0) / 10));
  const c = Math.round((view.x0 + view.x1) / 2 / step) * step;
  const rows = [];
  for (let k = -5; k <= 5; k++) {
    const x = c + k * step;
    rows.push({ x, ys: fs.map((f) => (f ? f(x) : NaN)) });
  }
  return { step, rows, text: (v) => fmtNum(v, 3) };
}

// Grid lines in view: every nice step of a tenth of the x range.
export function gridLines(view) {
  const step = niceStep((view.x1 - view.x0) / 10);
  const xs = [], ys = [];
  for (let x = Math.ceil(view.x0 / step) * step; x <= view.x1 + 1e-9 * step && xs.length < 200; x += step) xs.push(x);
  for (let y = Math.ceil(view.y0 / step) * step; y <= view.y1 + 1e-9 * step && ys.length < 200; y += step) ys.push(y);
  return { step, xs, ys };
}
