// Math homework step by step: percents, percent change, two points, then the equations,
// systems and expressions found in the question, worked by the page's solvers. A result is
// data the window sets as text: `steps` and `check` are rows of parts (strings and {b}),
// `answer` the result, `values` the numbers found, `graph` what "Graph it" hands over.
import {parseExpr, parseEquation, evaluate, MathError} from '../math/expr.js';
import {solveEquation} from '../math/solve.js';
import {systemSteps} from '../math/systems.js';
import {quadCoeffs, scanRoots, clean} from '../math/solve.js';
import {fmtExact, fmtNum, fmtShort, fmtPoly, simplifyRadical, fmtRadical, whole, isSquare} from '../math/format.js';
import {mathWords} from './kinds.js';

// Longest question the math reader looks at; a pasted book chapter isn't a math problem.
export const MAX_MATH_CHARS = 4000;

const b = (text) => ({ b: text });
const NUM = '[-−]?\\$?\\d[\\d,]*(?:\\.\\d+)?|[-−]?\\$?\\.\\d+';
const num = (s) => Number(String(s).replace(/[$,]/g, '').replace('−', '-'));

function result(steps, answer, values = [], extra = {}) {
  return { steps, answer, values, check: [], graph: null, ...extra };
}

function percentOf(q) {
  const m = new RegExp(`(${NUM})\\s*(?:%|percent)\\s+of\\s+(${NUM})`, 'i').exec(q);
  if (!m) return null;
  const p = num(m[1]), n = num(m[2]);
  if (!Number.isFinite(p) || !Number.isFinite(n)) return null;
  const d = clean(p / 100), r = clean(d * n);
  return result(
      [
        ['Change the percent to a decimal: ', b(`${fmtNum(p)}% = ${fmtNum(p)} ÷ 100 = ${fmtNum(d, 6)}`)],
        ['Multiply: ', b(`${fmtNum(d, 6)} × ${fmtNum(n)} = ${fmtExact(r)}`)],
      ],
      fmtExact(r), [r]);
}

function whatPercent(q) {
  let m = new RegExp(`(${NUM})\\s+is\\s+what\\s+(?:%|percent)\\s+of\\s+(${NUM})`, 'i').exec(q);
  let part, whole_;
  if (m) {
    part = num(m[1]);
    whole_ = num(m[2]);
  } else {
    m = new RegExp(`what\\s+(?:%|percent)\\s+of\\s+(${NUM})\\s+is\\s+(${NUM})`, 'i').exec(q);
    if (!m) return null;
    whole_ = num(m[1]);
    part = num(m[2]);
  }
  if (!Number.isFinite(part) || !Number.isFinite(whole_)) return null;
  if (whole_ === 0)
    return { error: ['I couldn\'t read the math: ', 'a percent of 0 is always 0, so any part is undefined.'] };
  const r = clean(part / whole_), p = clean(r * 100);
  return result(
      [
        ['Divide the part by the whole: ', b(`${fmtNum(part)} ÷ ${fmtNum(whole_)} = ${fmtNum(r, 6)}`)],
        ['Multiply by 100: ', b(`${fmtNum(r, 6)} × 100 = ${fmtNum(p)}%`)],
      ],
      `${fmtNum(p)}%`, [p]);
}

function percentChange(q) {
  let m =
      new RegExp(`(?:percent(?:age)? change|increase[sd]?|decrease[sd]?)\\D*?(${NUM})\\s*(?:to|and)\\s*(${NUM})`, 'i')
          .exec(q);
  if (!m) m = new RegExp(`percent\\b.*?\\bfrom\\s+(${NUM})\\s+to\\s+(${NUM})`, 'i').exec(q);
  if (!m) return null;
  const a = num(m[1]), c = num(m[2]);
  if (!Number.isFinite(a) || !Number.isFinite(c)) return null;
  if (a === 0) return { error: ['I couldn\'t read the math: ', 'a change from 0 has no percent.'] };
  const diff = clean(c - a), ratio = clean(diff / a), p = clean(ratio * 100);
  const way = p >= 0 ? 'increase' : 'decrease';
  return result(
      [
        ['New minus old: ', b(`${fmtNum(c)} − ${fmtNum(a)} = ${fmtNum(diff)}`)],
        ['Divide by the old amount: ', b(`${fmtNum(diff)} ÷ ${fmtNum(a)} = ${fmtNum(ratio, 6)}`)],
        ['Multiply by 100: ', b(`${fmtNum(p)}%`), ` (${p >= 0 ? 'up' : 'down'}, so an ${way})`],
      ],
      `${fmtNum(Math.abs(p))}% ${way}`, [p]);
}

const POINT = new RegExp(`\\(\\s*(${NUM})\\s*,\\s*(${NUM})\\s*\\)`, 'g');

function twoPoints(q) {
  const pts = [...q.matchAll(POINT)].map((m) => [num(m[1]), num(m[2])]);
  if (pts.length !== 2 || !pts.flat().every(Number.isFinite)) return null;
  const lower = q.toLowerCase();
  const askLine = /\b(?:line|equation|intercept)\b/.test(lower);
  const askSlope = askLine || /\b(?:slope|rate of change)\b/.test(lower);
  const askDist = /\bdistance\b/.test(lower);
  const askMid = /\bmidpoint\b/.test(lower);
  if (!askSlope && !askDist && !askMid) return null;
  const [[x1, y1], [x2, y2]] = pts;
  const steps = [], answers = [], values = [];
  if (askSlope) {
    const rise = clean(y2 - y1), run = clean(x2 - x1);
    if (run === 0) {
      steps.push([
        'Both points have x = ', b(fmtShort(x1)), ', so the line is vertical: ', b(`x = ${fmtShort(x1)}`),
        ' (its slope is undefined).'
      ]);
      answers.push(`x = ${fmtShort(x1)} (a vertical line)`);
    } else {
      const m = clean(rise / run);
      steps.push([
        'Slope = rise ÷ run: ',
        b(`(${fmtShort(y2)} − ${fmtShort(y1)}) ÷ (${fmtShort(x2)} − ${fmtShort(x1)}) = ${fmtShort(rise)} ÷ ${
            fmtShort(run)} = ${fmtExact(m)}`)
      ]);
      values.push(m);
      if (askLine) {
        const bb = clean(y1 - m * x1);
        steps.push([
          'Find b from y = mx + b with the first point: ',
          b(`${fmtShort(y1)} = ${fmtShort(m)} · ${fmtShort(x1)} + b, so b = ${fmtExact(bb)}`)
        ]);
        const line = `y = ${fmtPoly([m, bb])}`;
        steps.push(['The line: ', b(line)]);
        answers.push(`slope = ${fmtExact(m)}, ${line}`);
        values.push(bb);
      } else {
        answers.push(`slope = ${fmtExact(m)}`);
      }
    }
  }
  if (askDist) {
    const dx = clean(x2 - x1), dy = clean(y2 - y1), sq = clean(dx * dx + dy * dy), d = Math.sqrt(sq);
    let exact = fmtNum(d);
    const w = whole(sq);
    if (w !== null && w >= 0 && w <= 1e12) {
      const r = simplifyRadical(w);
      exact = isSquare(w) ? String(Math.round(d)) : `${fmtRadical(r)} ≈ ${fmtNum(d)}`;
    }
    steps.push(
        ['Distance = √(Δx² + Δy²): ', b(`√(${fmtShort(dx)}² + ${fmtShort(dy)}²) = √${fmtShort(sq)} = ${exact}`)]);
    answers.push(`distance = ${exact}`);
    values.push(d);
  }
  if (askMid) {
    const mx = clean((x1 + x2) / 2), my = clean((y1 + y2) / 2);
    steps.push([
      'Midpoint = the averages: ',
      b(`((${fmtShort(x1)} + ${fmtShort(x2)}) ÷ 2, (${fmtShort(y1)} + ${fmtShort(y2)}) ÷ 2) = (${fmtShort(mx)}, ${
          fmtShort(my)})`)
    ]);
    answers.push(`midpoint = (${fmtShort(mx)}, ${fmtShort(my)})`);
    values.push(mx, my);
  }
  return result(steps, answers.join('; '), values);
}

// Words that may stand inside a formula.
const FORMULA_WORDS = new Set([
  'sin', 'cos', 'tan', 'asin', 'acos', 'atan', 'sqrt', 'abs', 'log', 'ln', 'exp', 'floor', 'ceil', 'round', 'sec',
  'csc', 'cot', 'cbrt', 'pi'
]);
const TOKEN = /(\d+(?:\.\d+)?|\.\d+)|(\p{L}+)|(\s+)|([+\-−*/×÷·^()[\]=²³√%|π.])|(.)/gu;

// The math-looking stretches of one line: runs of numbers, single letters, function names,
// operators and brackets.
export function stretches(line) {
  const out = [];
  let cur = '';
  const flush = () => {
    const s = cur.trim().replace(/[.\s]+$/, '').replace(/^[.\s]+/, '');
    if (s) out.push(s);
    cur = '';
  };
  for (const m of line.matchAll(TOKEN)) {
    const [t, n, word, space, op] = m;
    if (n !== undefined || space !== undefined || op !== undefined) cur += t;
    else if (word !== undefined && (word.length === 1 || FORMULA_WORDS.has(word.toLowerCase()))) cur += t;
    else flush();
  }
  flush();
  return out;
}

const YEARS = /^(\d{4})\s*[-−–]\s*(\d{4})$/;

// A span of years (1450-1750) is history, not a subtraction.
function isYearSpan(s) {
  const m = YEARS.exec(s);
  return !!m && Number(m[1]) >= 1000 && Number(m[2]) <= 2100 && Number(m[1]) < Number(m[2]);
}

function readError(err) {
  return {
    error: [
      'I couldn\'t read the math: ', err.message.replace(/\.?$/, '.'), ' Try writing it like ', b('3x + 5 = 20'), '.'
    ]
  };
}

function hasOperator(s) {
  return /[+\-−*/×÷·^²³√%|=]/.test(s) || /\d\s*\(|\)\s*\(|\d\s*\p{L}/u.test(s);
}

// What the question's formulas are: equations (one "=" with both sides) and expressions.
export function findMath(question) {
  const eqs = [], exprs = [];
  for (const line of String(question).split(/\r\n|\r|\n/))
    for (const s of stretches(line)) {
      const at = s.indexOf('=');
      if (at >= 0) {
        if (s.indexOf('=', at + 1) < 0 && s.slice(0, at).trim() && s.slice(at + 1).trim()) eqs.push(s);
      } else if (/\d/.test(s) && hasOperator(s) && !isYearSpan(s)) {
        exprs.push(s);
      }
    }
  return { eqs, exprs };
}

function varsOf(text) {
  try {
    return parseEquation(text).vars;
  } catch {
    return null;
  }
}

function expression(src) {
  const e = parseExpr(src, { vars: null });
  if (e.vars.length === 0) {
    const v = evaluate(e);
    return result([['Work it out with the order of operations: ', b(`${src} = ${fmtExact(v)}`)]], fmtExact(v), [v]);
  }
  if (e.vars.length > 1) throw new MathError('That has more than one letter in it, so I can\'t work it out alone.');
  const name = e.vars[0];
  const f = e.fn(name);
  const q = quadCoeffs(f);
  if (!q) {
    return result(
        [['There\'s no = sign, so there\'s nothing to solve. You can graph it or make a table']], 'nothing to solve',
        [], { graph: src });
  }
  const poly = fmtPoly(q.a === 0 ? [q.b, q.c] : [q.a, q.b, q.c], name);
  const steps = [['Expand and collect like terms: ', b(poly)]];
  let answer = poly;
  if (q.a !== 0 && [q.a, q.b, q.c].every(Number.isInteger)) {
    const D = q.b * q.b - 4 * q.a * q.c;
    if (isSquare(D)) {
      const fac = factorQuad(q.a, q.b, q.c, name);
      if (fac) {
        steps.push(['Factor: ', b(fac)]);
        answer = fac;
      }
    } else {
      const zs = scanRoots(f).map(clean);
      steps.push(
          zs.length ? ['Its zeros are about ', b(zs.map((z) => `${name} ≈ ${fmtNum(z)}`).join(' and ')), '.'] :
                      ['It has ', b('no real zeros'), '.']);
    }
  }
  return result(steps, answer, [], { graph: src });
}

// a·x² + b·x + c with whole coefficients and a square discriminant as factors.
function factorQuad(a, bb, c, v) {
  const D = bb * bb - 4 * a * c;
  const s = Math.round(Math.sqrt(D));
  const roots = [(-bb - s) / (2 * a), (-bb + s) / (2 * a)];
  const factors = [];
  let k = a;
  for (const r of roots) {
    // (d·v − n) for r = n/d in lowest terms
    let n = -bb - (r === roots[0] ? s : -s), d = 2 * a;
    const g = gcdInt(n, d);
    n /= g;
    d /= g;
    if (d < 0) {
      n = -n;
      d = -d;
    }
    k /= d;
    const lead = d === 1 ? v : `${d}${v}`;
    factors.push(n === 0 ? v : `(${lead} ${n > 0 ? '−' : '+'} ${Math.abs(n)})`);
  }
  if (!Number.isInteger(k)) return null;
  const pre = k === 1 ? '' : k === -1 ? '−' : String(k);
  return factors[0] === factors[1] ? `${pre}${factors[0]}²` : `${pre}${factors[0]}${factors[1]}`;
}

function gcdInt(a, b_) {
  a = Math.abs(a);
  b_ = Math.abs(b_);
  while (b_) [a, b_] = [b_, a % b_];
  return a || 1;
}

// The steps for a homework question, or null when it holds no math. A formula that can't be
// read gives {error: parts}.
export function hwMath(question) {
  const q = String(question || '').slice(0, MAX_MATH_CHARS);
  if (!q.trim()) return null;
  for (const rule of [percentOf, whatPercent, percentChange, twoPoints]) {
    const r = rule(q);
    if (r) return r;
  }
  const { eqs, exprs } = findMath(q);
  try {
    if (eqs.length >= 2 && eqs.length <= 3) {
      const vars = new Set();
      let readable = true;
      for (const e of eqs) {
        const v = varsOf(e);
        if (!v) readable = false;
        else v.forEach((x) => vars.add(x));
      }
      if (readable && vars.size === eqs.length) return systemSteps(eqs);
    }
    for (const e of eqs) {
      const v = varsOf(e);
      if (v && v.length <= 1) return solveEquation(e);
    }
    if (eqs.length) {
      parseEquation(eqs[0]); // the reader's own sentence for the first one it can't read
      throw new MathError('That equation has more than one letter in it; a system needs one equation per letter.');
    }
    if (exprs.length) {
      const longest = exprs.reduce((m, e) => (e.length > m.length ? e : m));
      if (mathWords(q) || longest.length >= 0.7 * q.trim().length) return expression(longest);
    }
  } catch (err) {
    if (err instanceof MathError) return readError(err);
    throw err;
  }
  return null;
}

// Whether the helper would call this a math question: the reader found something to work.
export function readsAsMath(question) {
  const r = hwMath(question);
  return !!r && !r.error;
}
