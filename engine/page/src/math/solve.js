// Step-by-step solving of one equation in one variable: linear (balance steps), quadratic
// (square root, factoring or the formula) or anything else (a root scan with bisection).
// A result is data: `steps` are rows of parts (strings and {b: text}) that the page sets as
// text, `answer` the result line's text, `values` the numbers found, and `check` the rows
// putting them back in.
import {parseEquation, MathError} from './expr.js';
import {fmtShort, fmtExact, fmtNum, fmtPoly, fmtLinear, whole, fraction, reduce, isSquare, exactQuadRoots, gcd} from './format.js';

const near = (a, b, tol = 1e-7) => Math.abs(a - b) <= tol * Math.max(1, Math.abs(a), Math.abs(b));

// A coefficient cleaned of rounding noise: 2.9999999999 → 3, 0.1+0.2 → 0.3.
export function clean(v) {
  if (!Number.isFinite(v)) return v;
  const w = whole(v, 1e-9);
  if (w !== null) return w;
  return Number(v.toPrecision(12));
}

// a, b of f(v) = a·v + b when f is linear (checked at 3.7, −2.3 and 11), else null.
export function linearCoeffs(f) {
  const b = f(0), a = f(1) - b;
  if (!Number.isFinite(a) || !Number.isFinite(b)) return null;
  for (const t of [3.7, -2.3, 11]) {
    const y = f(t);
    if (!Number.isFinite(y) || !near(y, a * t + b, 1e-9)) return null;
  }
  return { a: clean(a), b: clean(b) };
}

// a, b, c of f(v) = a·v² + b·v + c from f(0), f(1) and f(−1), checked at `at`; else null.
export function quadCoeffs(f, at = [2.5, -3.7, 9]) {
  const c = f(0), p = f(1), m = f(-1);
  const a = (p + m) / 2 - c, b = (p - m) / 2;
  if (![a, b, c].every(Number.isFinite)) return null;
  for (const t of at) {
    const y = f(t);
    if (!Number.isFinite(y) || !near(y, a * t * t + b * t + c, 1e-9)) return null;
  }
  return { a: clean(a), b: clean(b), c: clean(c) };
}

// Zeros of f between `from` and `to`: sign changes on a grid, each refined by bisection and
// kept only when f really is (nearly) 0 there, so a pole's sign change isn't a root.
export function scanRoots(f, {from = -100, to = 100, step = 0.05, iters = 80, max = 6, tol = 1e-6} = {}) {
  const roots = [];
  const n = Math.max(1, Math.round((to - from) / step));
  let xa = from, ya = f(xa);
  const add = (x) => {
    if (roots.length < max && !roots.some((r) => Math.abs(r - x) < step / 2)) roots.push(x);
  };
  if (ya === 0) add(xa);
  for (let k = 1; k <= n && roots.length < max; k++) {
    const xb = from + (k * (to - from)) / n;
    const yb = f(xb);
    if (yb === 0) {
      add(xb);
    } else if (Number.isFinite(ya) && Number.isFinite(yb) && ya !== 0 && (ya < 0) !== (yb < 0)) {
      let lo = xa, hi = xb, flo = ya;
      for (let i = 0; i < iters; i++) {
        const mid = (lo + hi) / 2;
        const fm = f(mid);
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
      const x = (lo + hi) / 2;
      if (Math.abs(f(x)) <= tol) add(x);
    }
    xa = xb;
    ya = yb;
  }
  return roots.sort((p, q) => p - q);
}

const row = (...parts) => parts;
const b = (text) => ({ b: text });

function checkRows(left, right, v, values) {
  const out = [];
  for (const x of values) {
    const l = left.fn(v)(x), r = right.fn(v)(x);
    const ok = near(l, r, 1e-6) || Math.abs(l - r) < 1e-9;
    out.push(row(`Check ${v} = ${fmtShort(x)}: left side ${fmtNum(l)}, right side ${fmtNum(r)} `, ok ? '✓' : '✗'));
  }
  return out;
}

const squish = (s) => s.replace(/[\s*·]/g, '').replace(/−/g, '-').replace(/²/g, '^2');

// Solves left = right for v by balancing, given both sides' difference is linear.
export function solveLinear(left, right, v = 'x') {
  const fl = left.fn(v), fr = right.fn(v);
  const d = linearCoeffs((t) => fl(t) - fr(t));
  if (!d) return null;
  const steps = [];
  let L = linearCoeffs(fl), R = linearCoeffs(fr);
  let lt = left.src, rt = right.src;
  if (L && R) {
    if (L.a === 0 && R.a !== 0) {
      [L, R, lt, rt] = [R, L, rt, lt];
      steps.push(row(`Flip the sides so ${v} is on the left: `, b(`${lt} = ${rt}`)));
    }
    const simple = `${fmtLinear(L.a, L.b, v)} = ${fmtLinear(R.a, R.b, v)}`;
    if (squish(simple) !== squish(`${lt}=${rt}`)) steps.push(row('Simplify each side: ', b(simple)));
  } else {
    L = { a: d.a, b: d.b };
    R = { a: 0, b: 0 };
    steps.push(row('Move everything to one side and simplify: ', b(`${fmtLinear(L.a, L.b, v)} = 0`)));
  }
  let a = L.a, c = L.b, r = R.b;
  if (R.a !== 0) {
    const m = Math.abs(R.a);
    const term = `${m === 1 ? '' : fmtShort(m)}${v}`;
    a = clean(L.a - R.a);
    steps.push(
        row(`${R.a > 0 ? 'Subtract' : 'Add'} ${term} ${R.a > 0 ? 'from' : 'to'} both sides: `,
            b(`${fmtLinear(a, c, v)} = ${fmtShort(r)}`)));
  }
  if (a === 0) {
    const all = near(c, r, 1e-12);
    steps.push(
        all ? row(b('Every number works'), ' (infinitely many solutions).') :
              row(b('No solution'), ': that\'s never true.'));
    return {
      kind: all ? 'all' : 'none',
      v,
      steps,
      answer: all ? 'every number works' : 'no solution',
      values: [],
      check: []
    };
  }
  if (c !== 0) {
    r = clean(r - c);
    steps.push(
        row(`${c > 0 ? 'Subtract' : 'Add'} ${fmtShort(Math.abs(c))} ${c > 0 ? 'from' : 'to'} both sides: `,
            b(`${fmtLinear(a, 0, v)} = ${fmtShort(r)}`)));
  }
  const x = clean(r / a);
  if (a !== 1) steps.push(row(`Divide both sides by ${fmtShort(a)}: `, b(`${v} = ${fmtExact(x)}`)));
  return { kind: 'one', v, steps, answer: `${v} = ${fmtExact(x)}`, values: [x], check: checkRows(left, right, v, [x]) };
}

// Everything about ax² + bx + c for the quadratic tool and the steps below.
export function solveQuadratic(a, b, c) {
  if (![a, b, c].every(Number.isFinite)) throw new MathError('Enter numbers for a, b and c.');
  if (a === 0) {
    if (b === 0) throw new MathError('With a = 0 and b = 0 there is no x to solve for.');
    const x = clean(-c / b);
    return { linear: true, a, b, c, roots: [x], exact: [fmtExact(x)], text: `x = ${fmtExact(x)}` };
  }
  const D = clean(b * b - 4 * a * c);
  const h = clean(-b / (2 * a)), k = clean(c - (b * b) / (4 * a));
  const intA = [a, b, c].every(Number.isInteger);
  const exact = intA ? exactQuadRoots(a, b, c) : null;
  let roots = [], complex = null;
  if (D > 0) {
    const s = Math.sqrt(D);
    // The cancellation-free pair: q = −(b + sign(b)·√D)/2, roots q/a and c/q.
    const q = -(b + (b >= 0 ? s : -s)) / 2;
    roots = [clean(q / a), clean(c / q)].sort((p, r) => p - r);
  } else if (D === 0) {
    roots = [h];
  } else {
    complex = { re: h, im: clean(Math.sqrt(-D) / Math.abs(2 * a)) };
  }
  const count = D > 0 ? 'two real roots' : D === 0 ? 'one repeated real root' : 'no real roots (two complex roots)';
  const vx = h === 0 ? 'x²' : `(x ${h < 0 ? '+' : '−'} ${fmtNum(Math.abs(h))})²`;
  const vertexForm = `y = ${coefText(a)}${vx}${k === 0 ? '' : ` ${k < 0 ? '−' : '+'} ${fmtNum(Math.abs(k))}`}`;
  let factored = null;
  if (intA && D >= 0 && isSquare(D))
    factored = roots.length === 1 ? `${coefText(a)}(x ${sgn(-roots[0])})²` :
                                    `${coefText(a)}(x ${sgn(-roots[0])})(x ${sgn(-roots[1])})`;
  const p = (n) => (n < 0 ? `(${fmtNum(n)})` : fmtNum(n));
  return {
    linear: false,
    a,
    b,
    c,
    D,
    roots,
    complex,
    exact: exact ? (exact.roots || [exact.pm]) : null,
    exactComplex: exact && !exact.real,
    count,
    vertex: { x: h, y: k },
    axis: `x = ${fmtNum(h)}`,
    opens: a > 0 ? 'up (minimum)' : 'down (maximum)',
    vertexForm,
    factored,
    yIntercept: c,
    formula: `x = (−${p(b)} ± √(${p(b)}² − 4·${p(a)}·${p(c)})) / (2·${p(a)})`,
  };
}

const coefText = (a) => (a === 1 ? '' : a === -1 ? '−' : fmtNum(a));
const sgn = (v) => (v < 0 ? `− ${fmtNum(-v)}` : `+ ${fmtNum(v)}`);

// The real roots as the homework answer: "x = 2 or x = 3".
function rootsAnswer(v, xs) {
  return xs.map((x) => `${v} = ${fmtExact(x)}`).join(' or ');
}

// (d·v − n) for a root n/d, written with whole numbers.
function factorText(r, v) {
  const f = fraction(r, 1e6) || { n: r, d: 1 };
  const lead = f.d === 1 ? v : `${f.d}${v}`;
  return f.n === 0 ? v : `(${lead} ${f.n > 0 ? '−' : '+'} ${Math.abs(f.n)})`;
}

// Steps for left = right when its difference is quadratic in v.
export function quadraticSteps(left, right, v = 'x') {
  const fl = left.fn(v), fr = right.fn(v);
  const q = quadCoeffs((t) => fl(t) - fr(t));
  if (!q || q.a === 0) return null;
  let { a, b: bb, c } = q;
  const steps = [row('Write it in standard form: ', b(`${fmtPoly([a, bb, c], v)} = 0`))];
  const intA = [a, bb, c].every(Number.isInteger);
  if (bb === 0 && -c / a >= 0) {
    const s = clean(-c / a);
    steps.push(row(`Get ${v}² alone: `, b(`${v}² = ${fmtShort(s)}`)));
    const r = clean(Math.sqrt(s));
    const xs = r === 0 ? [0] : [-r, r];
    const root = fraction(r, 400) ? fmtShort(r) : `√${fmtShort(s)} ≈ ±${fmtNum(r)}`;
    steps.push(row('Take ± the square root: ', b(r === 0 ? `${v} = 0` : `${v} = ±${root}`)));
    return {
      kind: xs.length === 1 ? 'one' : 'two',
      v,
      steps,
      answer: rootsAnswer(v, xs),
      values: xs,
      check: checkRows(left, right, v, xs)
    };
  }
  const D = clean(bb * bb - 4 * a * c);
  if (intA && isSquare(D)) {
    const info = solveQuadratic(a, bb, c);
    const xs = info.roots;
    const fr1 = xs.map((x) => fraction(x, 1e6) || { n: x, d: 1 });
    const k = clean(a / fr1.reduce((m, f) => m * f.d, 1) / (xs.length === 1 ? fr1[0].d : 1));
    const lead = k === 1 ? '' : k === -1 ? '−' : fmtShort(k);
    const fac =
        xs.length === 1 ? `${lead}${factorText(xs[0], v)}²` : `${lead}${factorText(xs[0], v)}${factorText(xs[1], v)}`;
    steps.push(row('Factor: ', b(`${fac} = 0`)));
    if (xs.length === 2)
      steps.push(
          row('Set each factor to 0: ',
              b(xs.map((x) => `${factorText(x, v).replace(/^\((.*)\)$/, '$1')} = 0`).join(' or '))));
    return {
      kind: xs.length === 1 ? 'one' : 'two',
      v,
      steps,
      answer: rootsAnswer(v, xs),
      values: xs,
      check: checkRows(left, right, v, xs)
    };
  }
  steps.push(
      row('Use the quadratic formula: ', b(`${v} = (−b ± √(b² − 4ac)) / 2a`),
          ` with a = ${fmtShort(a)}, b = ${fmtShort(bb)}, c = ${fmtShort(c)}`));
  steps.push(row('The discriminant: ', b(`b² − 4ac = ${fmtShort(D)}`)));
  if (D < 0) {
    steps.push(row('The discriminant is negative, so there are ', b('no real solutions'), '.'));
    return { kind: 'none', v, steps, answer: 'no real solutions', values: [], check: [] };
  }
  const info = solveQuadratic(a, bb, c);
  const xs = info.roots;
  const exact = info.exact && info.exact.length === 1 && xs.length === 2 ? `${v} = ${info.exact[0]}` : null;
  steps.push(row('Put the numbers in: ', b(exact || rootsAnswer(v, xs))));
  const answer = exact ? `${exact} (${xs.map((x) => fmtNum(x)).join(' or ')})` : rootsAnswer(v, xs);
  return { kind: xs.length === 1 ? 'one' : 'two', v, steps, answer, values: xs, check: checkRows(left, right, v, xs) };
}

// One equation in one variable, solved the easiest way that fits. Accepts text or a parsed
// {left, right}. The result's `graph` is the difference of the sides, for "Graph it".
export function solveEquation(eq, v = null) {
  const e = typeof eq === 'string' ? parseEquation(eq) : eq;
  const name = v || e.vars[0] || 'x';
  if (e.vars.length > 1)
    throw new MathError('That equation has more than one letter in it; a system needs one equation per letter.');
  const graph = `(${e.left.src}) - (${e.right.src})`;
  if (!e.vars.length) {
    const l = e.left.eval({}), r = e.right.eval({});
    const ok = near(l, r, 1e-9);
    return {
      kind: ok ? 'true' : 'false',
      v: name,
      steps: [row(`Left side ${fmtNum(l)}, right side ${fmtNum(r)}: `, b(ok ? 'true' : 'false'))],
      answer: ok ? 'true' : 'false',
      values: [],
      check: [],
      graph
    };
  }
  const done = solveLinear(e.left, e.right, name) || quadraticSteps(e.left, e.right, name);
  if (done) return {...done, graph };
  const fl = e.left.fn(name), fr = e.right.fn(name);
  const xs = scanRoots((t) => fl(t) - fr(t)).map(clean);
  if (!xs.length)
    return {
      kind: 'notfound',
      v: name,
      steps: [row('I didn\'t find a solution between −100 and 100. Graph it to look.')],
      answer: 'no solution found between −100 and 100',
      values: [],
      check: [],
      graph
    };
  const steps = [
    row('Move everything to one side: ', b(`${e.left.src} − (${e.right.src}) = 0`)),
    row(`Search ${name} from −100 to 100 for sign changes and narrow each one down by halving.`),
  ];
  return {
    kind: xs.length === 1 ? 'one' : 'many',
    v: name,
    steps,
    answer: xs.map((x) => `${name} ≈ ${fmtNum(x)}`).join(' or '),
    values: xs,
    check: checkRows(e.left, e.right, name, xs),
    graph
  };
}

export {reduce, gcd};
