// Systems of linear equations: from typed equations to standard form, Gaussian elimination
// with partial pivoting (with the elimination steps for two unknowns), and Cramer's rule with
// every determinant. Results are data, as in solve.js.
import {parseEquation, MathError} from './expr.js';
import {fmtShort, fmtNum, fmtExact, fraction, reduce, whole} from './format.js';
import {clean} from './solve.js';

// A determinant this small against its entries counts as 0.
const SINGULAR = 1e-10;

const b = (text) => ({ b: text });

// Determinant of a 2×2 or 3×3 matrix.
export function det(m) {
  if (m.length === 2) return m[0][0] * m[1][1] - m[0][1] * m[1][0];
  if (m.length === 3)
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
        m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  throw new MathError('Only 2 or 3 unknowns.');
}

// The scale a determinant is measured against: the product of the rows' largest entries.
function detScale(m) {
  return m.reduce((p, r) => p * Math.max(1e-300, ...r.map(Math.abs)), 1);
}

function checkMatrix(A, rhs) {
  const n = A.length;
  if (n < 2 || n > 3 || rhs.length !== n || A.some((r) => r.length !== n))
    throw new MathError('A system needs 2 or 3 equations in as many unknowns.');
  if (![...A.flat(), ...rhs].every(Number.isFinite))
    throw new MathError('Fill in every box (use 0 for a missing term).');
}

// Gaussian elimination with partial pivoting. {kind: 'one', x} or {kind: 'nosingle'}.
export function eliminate(A, rhs) {
  checkMatrix(A, rhs);
  const n = A.length;
  const m = A.map((r, i) => [...r, rhs[i]]);
  const scale = Math.max(1e-300, ...A.flat().map(Math.abs));
  for (let col = 0; col < n; col++) {
    let p = col;
    for (let r = col + 1; r < n; r++)
      if (Math.abs(m[r][col]) > Math.abs(m[p][col])) p = r;
    if (Math.abs(m[p][col]) <= SINGULAR * scale) return { kind: 'nosingle' };
    [m[col], m[p]] = [m[p], m[col]];
    for (let r = col + 1; r < n; r++) {
      const f = m[r][col] / m[col][col];
      for (let k = col; k <= n; k++) m[r][k] -= f * m[col][k];
    }
  }
  const x = new Array(n).fill(0);
  for (let r = n - 1; r >= 0; r--) {
    let s = m[r][n];
    for (let k = r + 1; k < n; k++) s -= m[r][k] * x[k];
    x[r] = clean(s / m[r][r]);
  }
  return { kind: 'one', x };
}

// A value as a reduced fraction when num and den are whole and it doesn't divide evenly.
function ratio(num, den) {
  const wn = whole(num), wd = whole(den);
  const v = clean(num / den);
  if (wn !== null && wd !== null && wd !== 0) {
    const f = reduce(wn, wd);
    if (f.d !== 1) return { v, text: `${f.n}/${f.d} ≈ ${fmtNum(v)}` };
  }
  return { v, text: fmtNum(v) };
}

// Cramer's rule. {kind: 'one'|'many'|'none'|'nosingle', D, dets, x, texts}.
export function cramer(A, rhs) {
  checkMatrix(A, rhs);
  const n = A.length;
  const D = det(A);
  const dets = [];
  for (let k = 0; k < n; k++) dets.push(det(A.map((r, i) => r.map((v, j) => (j === k ? rhs[i] : v)))));
  if (Math.abs(D) <= SINGULAR * detScale(A)) {
    if (n === 2) {
      // Parallel or the same line: the cross products of the coefficients with the constants.
      const zero = (v, row) => Math.abs(v) <= SINGULAR * detScale(row);
      const many = zero(dets[0], [[rhs[0], A[0][1]], [rhs[1], A[1][1]]]) &&
          zero(dets[1], [[A[0][0], rhs[0]], [A[1][0], rhs[1]]]);
      const allZero = A.every((r) => r.every((v) => v === 0));
      if (allZero && rhs.some((v) => v !== 0)) return { kind: 'none', D: 0, dets };
      return { kind: many ? 'many' : 'none', D: 0, dets };
    }
    return { kind: 'nosingle', D: 0, dets };
  }
  const sol = dets.map((d) => ratio(d, D));
  return { kind: 'one', D: clean(D), dets: dets.map(clean), x: sol.map((s) => s.v), texts: sol.map((s) => s.text) };
}

// The one entry point for a system: method 'elimination' or 'cramer'.
export function solveSystem(A, rhs, {method = 'elimination'} = {}) {
  return method === 'cramer' ? cramer(A, rhs) : eliminate(A, rhs);
}

// Typed equations → standard form rows over the sorted variables, checking each is linear.
export function systemFromEquations(texts) {
  if (!Array.isArray(texts) || texts.length < 2 || texts.length > 3)
    throw new MathError('A system needs 2 or 3 equations.');
  const eqs = texts.map((t) => parseEquation(t));
  const vars = [...new Set(eqs.flatMap((e) => e.vars))].sort();
  if (vars.length !== eqs.length)
    throw new MathError(`${eqs.length} equations need ${eqs.length} letters; these have ${vars.length}.`);
  const A = [], rhs = [];
  for (const [i, e] of eqs.entries()) {
    const f = (point) => e.left.eval(point) - e.right.eval(point);
    const at = (vals) => f(Object.fromEntries(vars.map((v, k) => [v, vals[k]])));
    const c0 = at(vars.map(() => 0));
    const row = vars.map((_, k) => at(vars.map((__, j) => (j === k ? 1 : 0))) - c0);
    // Linear means the same answer at a point the coefficients weren't taken from.
    const probe = vars.map((_, k) => [3.7, -2.3, 11][k]);
    const want = c0 + row.reduce((s, a, k) => s + a * probe[k], 0);
    const got = at(probe);
    if (![c0, ...row, got].every(Number.isFinite) || Math.abs(got - want) > 1e-7 * Math.max(1, Math.abs(got)))
      throw new MathError(`Equation ${i + 1} isn't linear, so this isn't a linear system.`);
    A.push(row.map(clean));
    rhs.push(clean(-c0));
  }
  return { A, rhs, vars, eqs };
}

// "2x + 3y = 12" from a row.
export function rowText(row, rhs, vars) {
  const parts = [];
  row.forEach((a, k) => {
    if (a === 0) return;
    const mag = Math.abs(a);
    const body = `${mag === 1 ? '' : fmtShort(mag)}${vars[k]}`;
    parts.push(parts.length ? `${a < 0 ? ' − ' : ' + '}${body}` : `${a < 0 ? '−' : ''}${body}`);
  });
  return `${parts.length ? parts.join('') : '0'} = ${fmtShort(rhs)}`;
}

// A system solved with steps: standard form, elimination (steps shown for two unknowns) and a
// check of every equation. Accepts the equations' texts.
export function systemSteps(texts) {
  const { A, rhs, vars, eqs } = systemFromEquations(texts);
  const steps = [['Write each equation in standard form:']];
  A.forEach((r, i) => steps.push([b(rowText(r, rhs[i], vars))]));
  const res = eliminate(A, rhs);
  if (res.kind !== 'one') {
    steps.push([b('No single solution'), ': the equations are parallel (no solution) or the same (infinitely many).']);
    return { kind: 'nosingle', vars, steps, answer: 'no single solution', values: [], check: [] };
  }
  if (vars.length === 2) twoBy2Steps(A, rhs, vars, res.x, steps);
  else steps.push([`Eliminate one unknown at a time (largest coefficient first), then substitute back.`]);
  const answer = vars.map((v, k) => `${v} = ${fmtExact(res.x[k])}`).join(', ');
  steps.push([b(answer)]);
  const point = Object.fromEntries(vars.map((v, k) => [v, res.x[k]]));
  const check = eqs.map((e, i) => {
    const l = e.left.eval(point), r = e.right.eval(point);
    const ok = Math.abs(l - r) <= 1e-6 * Math.max(1, Math.abs(l), Math.abs(r));
    return [`Check equation ${i + 1}: ${fmtNum(l)} = ${fmtNum(r)} `, ok ? '✓' : '✗'];
  });
  return { kind: 'one', vars, steps, answer, values: res.x, check };
}

// Elimination steps for two unknowns: make the first unknown's terms match, subtract, divide,
// then substitute back.
function twoBy2Steps(A, rhs, vars, x, steps) {
  const [[a1, b1], [a2, b2]] = A;
  const [c1, c2] = rhs;
  const [u, w] = vars;
  if (a1 === 0 || a2 === 0) {
    const i = a1 === 0 ? 0 : 1;
    steps.push([`Equation ${i + 1} has no ${u}: `, b(`${w} = ${fmtExact(x[1])}`)]);
  } else {
    const m1 = a2, m2 = a1;
    const r1 = [a1 * m1, b1 * m1, c1 * m1].map(clean), r2 = [a2 * m2, b2 * m2, c2 * m2].map(clean);
    steps.push([
      `Multiply equation 1 by ${fmtShort(m1)} and equation 2 by ${fmtShort(m2)} so the ${u} terms match: `,
      b(rowText(r1.slice(0, 2), r1[2], vars)), ' and ', b(rowText(r2.slice(0, 2), r2[2], vars))
    ]);
    const bw = clean(r1[1] - r2[1]), cw = clean(r1[2] - r2[2]);
    steps.push(['Subtract the second from the first: ', b(rowText([0, bw], cw, vars))]);
    steps.push([`Divide by ${fmtShort(bw)}: `, b(`${w} = ${fmtExact(x[1])}`)]);
  }
  const useRow = a1 !== 0 ? 0 : 1;
  const [a, bb] = A[useRow];
  steps.push([
    `Put ${w} = ${fmtShort(x[1])} into equation ${useRow + 1}: `,
    b(`${
        a === 1      ? '' :
            a === -1 ? '−' :
                       fmtShort(a)}${u} ${bb * x[1] < 0 ? '−' : '+'} ${fmtShort(Math.abs(clean(bb * x[1])))} = ${
        fmtShort(rhs[useRow])}`),
    ', so ', b(`${u} = ${fmtExact(x[0])}`)
  ]);
}

export {fraction};
