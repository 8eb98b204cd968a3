// Data fit: points read from text, least-squares line, quadratic (normal equations by
// elimination with partial pivoting) and exponential (a line through ln y), each with R², and
// the summary numbers of the data.
import {MathError} from './expr.js';
import {eliminate} from './systems.js';
import {fmtNum} from './format.js';

export const MAX_POINTS = 5000;

// "x, y" per line; blanks, commas, semicolons or tabs separate. Empty lines are skipped.
export function parsePoints(text) {
  const lines = String(text ?? '').split(/\r\n|\r|\n/);
  const pts = [];
  for (const [i, raw] of lines.entries()) {
    const line = raw.trim();
    if (!line) continue;
    const f = line.split(/[\s,;]+/).filter(Boolean);
    const nums = f.map((s) => (/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(s) ? Number(s) : NaN));
    if (nums.length !== 2 || !nums.every(Number.isFinite)) {
      const shown = Array.from(line).slice(0, 40).join('');
      throw new MathError(`Line ${i + 1} isn't an x and a y: “${shown}”.`);
    }
    pts.push({ x: nums[0], y: nums[1] });
    if (pts.length > MAX_POINTS) throw new MathError(`That's more than ${MAX_POINTS} points.`);
  }
  if (pts.length < 3) throw new MathError('Enter at least 3 points, one “x, y” per line.');
  return pts;
}

// R² = 1 − Σ residual² ÷ Σ (y − mean)²; flat data fitted exactly counts as 1.
export function rSquared(pts, f) {
  const mean = pts.reduce((s, p) => s + p.y, 0) / pts.length;
  let res = 0, tot = 0;
  for (const p of pts) {
    res += (p.y - f(p.x)) ** 2;
    tot += (p.y - mean) ** 2;
  }
  if (!Number.isFinite(res)) return NaN;
  if (tot <= 1e-24 * Math.max(1, mean * mean)) return res <= 1e-18 * Math.max(1, mean * mean) ? 1 : 0;
  return 1 - res / tot;
}

function fitLine(pts) {
  const n = pts.length;
  const mx = pts.reduce((s, p) => s + p.x, 0) / n, my = pts.reduce((s, p) => s + p.y, 0) / n;
  let sxy = 0, sxx = 0;
  for (const p of pts) {
    sxy += (p.x - mx) * (p.y - my);
    sxx += (p.x - mx) ** 2;
  }
  if (sxx <= 1e-24 * Math.max(1, mx * mx)) return null; // every x the same
  const m = sxy / sxx;
  return { m, b: my - m * mx };
}

function fitQuad(pts) {
  if (new Set(pts.map((p) => p.x)).size < 3) return null;
  // Centred x keeps the normal equations well-conditioned for x far from 0.
  const c = pts.reduce((s, p) => s + p.x, 0) / pts.length;
  const S = [0, 0, 0, 0, 0], T = [0, 0, 0];
  for (const p of pts) {
    const u = p.x - c;
    let k = 1;
    for (let i = 0; i <= 4; i++, k *= u) S[i] += k;
    T[0] += p.y * u * u;
    T[1] += p.y * u;
    T[2] += p.y;
  }
  const r = eliminate([[S[4], S[3], S[2]], [S[3], S[2], S[1]], [S[2], S[1], S[0]]], T);
  if (r.kind !== 'one') return null;
  const [A, B, C] = r.x;
  // Back from u = x − c: a x² + (B − 2Ac) x + (A c² − B c + C).
  return { a: A, b: B - 2 * A * c, c: A * c * c - B * c + C };
}

export function fitExp(pts) {
  if (!pts.every((p) => p.y > 0)) return null;
  const l = fitLine(pts.map((p) => ({ x: p.x, y: Math.log(p.y) })));
  if (!l) return null;
  return { A: Math.exp(l.b), B: Math.exp(l.m) };
}

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// All three fits with their R², the best marked, and the data's summary.
export function leastSquares(pts) {
  if (!Array.isArray(pts) || pts.length < 3) throw new MathError('Enter at least 3 points, one “x, y” per line.');
  const fits = [];
  const line = fitLine(pts);
  if (line) {
    const f = (x) => line.m * x + line.b;
    fits.push({
      kind: 'line',
      ...line,
      f,
      r2: rSquared(pts, f),
      text: `y = ${fmtNum(line.m)}x ${line.b < 0 ? '−' : '+'} ${fmtNum(Math.abs(line.b))}`,
      expr: `${line.m}*x + (${line.b})`
    });
  }
  const exp = fitExp(pts);
  if (exp) {
    const f = (x) => exp.A * exp.B ** x;
    fits.push({
      kind: 'exp',
      ...exp,
      f,
      r2: rSquared(pts, f),
      text: `y = ${fmtNum(exp.A)} · ${fmtNum(exp.B)}ˣ`,
      expr: `${exp.A}*(${exp.B})^x`
    });
  }
  const quad = fitQuad(pts);
  if (quad) {
    const f = (x) => quad.a * x * x + quad.b * x + quad.c;
    const sg = (v) => `${v < 0 ? '−' : '+'} ${fmtNum(Math.abs(v))}`;
    fits.push({
      kind: 'quad',
      ...quad,
      f,
      r2: rSquared(pts, f),
      text: `y = ${fmtNum(quad.a)}x² ${sg(quad.b)}x ${sg(quad.c)}`,
      expr: `${quad.a}*x^2 + (${quad.b})*x + (${quad.c})`
    });
  }
  // Highest R² wins; a tie (to 1e-9) goes to the simpler model listed first.
  let best = null;
  for (const f of fits)
    if (Number.isFinite(f.r2) && (!best || f.r2 > best.r2 + 1e-9)) best = f;
  const n = pts.length;
  const ys = pts.map((p) => p.y);
  const meanY = ys.reduce((s, y) => s + y, 0) / n;
  const sdY = Math.sqrt(ys.reduce((s, y) => s + (y - meanY) ** 2, 0) / (n - 1));
  return {
    fits,
    best: best ? best.kind : null,
    stats: { n, meanX: pts.reduce((s, p) => s + p.x, 0) / n, meanY, medianY: median(ys), sdY },
  };
}
