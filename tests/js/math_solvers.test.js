import {test} from 'node:test';
import assert from 'node:assert/strict';
import {solveEquation, solveQuadratic, scanRoots, solveSystem, cramer, systemSteps, systemFromEquations, leastSquares, parsePoints, fmtNum, fmtExact, fraction, simplifyRadical, exactQuadRoots, parseExpr, MathError} from '../../engine/page/src/math/index.js';

// Steps as plain text, one row a line.
const text = (rows) => rows.map((r) => r.map((p) => (typeof p === 'string' ? p : p.b)).join('')).join('\n');
const close = (a, b, tol = 1e-9) => Math.abs(a - b) <= tol * Math.max(1, Math.abs(b));

test('one equation: the kind of answer, the numbers and the steps that lead there', () => {
  // [equation, kind, values, answer, step texts that must appear in order]
  const cases = [
    ['3x + 5 = 20', 'one', [5], 'x = 5', ['Subtract 5 from both sides: 3x = 15', 'Divide both sides by 3: x = 5']],
    ['20 = 3x + 5', 'one', [5], 'x = 5', ['Flip the sides so x is on the left: 3x + 5 = 20', 'Subtract 5']],
    [
      '5x - 2 = 3x + 6', 'one', [4], 'x = 4', ['Subtract 3x from both sides: 2x − 2 = 6', 'Add 2 to both sides: 2x = 8']
    ],
    ['2(x - 1) + x = 7', 'one', [3], 'x = 3', ['Simplify each side: 3x − 2 = 7']],
    ['3x = 7', 'one', [7 / 3], 'x = 7/3 ≈ 2.3333', ['Divide both sides by 3']],
    ['x^2 + x = x^2 + 4', 'one', [4], 'x = 4', ['Move everything to one side and simplify: x − 4 = 0']],
    ['2x + 3 = 2x + 3', 'all', [], 'every number works', ['Every number works (infinitely many solutions).']],
    ['2x + 3 = 2x + 4', 'none', [], 'no solution', ['No solution: that\'s never true.']],
    [
      'x^2 - 5x + 6 = 0', 'two', [2, 3], 'x = 2 or x = 3',
      ['Factor: (x − 2)(x − 3) = 0', 'Set each factor to 0: x − 2 = 0 or x − 3 = 0']
    ],
    ['2x^2 - 3x - 2 = 0', 'two', [-0.5, 2], 'x = -1/2 ≈ -0.5 or x = 2', ['Factor: (2x + 1)(x − 2) = 0']],
    ['x^2 - 6x + 9 = 0', 'one', [3], 'x = 3', ['Factor: (x − 3)² = 0']], // double root
    ['x^2 = 9', 'two', [-3, 3], 'x = -3 or x = 3', ['Get x² alone: x² = 9', 'Take ± the square root: x = ±3']],
    [
      'x^2 + x - 1 = 0', 'two', [(-1 - Math.sqrt(5)) / 2, (-1 + Math.sqrt(5)) / 2], 'x = (-1 ± √5)/2 (-1.618 or 0.618)',
      ['The discriminant: b² − 4ac = 5']
    ],
    ['x^2 + 1 = 0', 'none', [], 'no real solutions', ['The discriminant is negative, so there are no real solutions.']],
    ['x^3 = 8', 'one', [2], 'x ≈ 2', ['Search x from −100 to 100']],
    [
      '1/x = 0', 'notfound', [], 'no solution found between −100 and 100',
      ['I didn\'t find a solution between −100 and 100. Graph it to look.']
    ],
    ['2 + 2 = 4', 'true', [], 'true', []],
    ['2 + 2 = 5', 'false', [], 'false', []],
  ];
  for (const [eq, kind, values, answer, steps] of cases) {
    const r = solveEquation(eq);
    assert.equal(r.kind, kind, eq);
    assert.equal(r.values.length, values.length, eq);
    r.values.forEach((v, i) => assert.ok(close(v, values[i], 1e-6), `${eq}: ${v} vs ${values[i]}`));
    assert.equal(r.answer, answer, eq);
    const all = text(r.steps);
    let at = 0;
    for (const s of steps) {
      const k = all.indexOf(s, at);
      assert.ok(k >= 0, `${eq}: missing "${s}" in\n${all}`);
      at = k;
    }
    // Every answer found is put back in and checks out.
    assert.equal(r.check.length, values.length, eq);
    for (const c of r.check) assert.equal(c[c.length - 1], '✓', eq);
    assert.match(r.graph, /\(.+\) - \(.+\)/);
  }
});

test('an equation with two letters or bad math is refused with a sentence', () => {
  assert.throws(() => solveEquation('x + y = 3'), MathError);
  assert.throws(() => solveEquation('3x + = 5'), { message: 'Check the formula.' });
  assert.throws(() => solveEquation('3x + 5'), { message: 'Check the formula.' });
});

test('the quadratic tool: roots, exact forms, vertex, factored form', () => {
  const q = solveQuadratic(2, -3, -2);
  assert.deepEqual(q.roots, [-0.5, 2]);
  assert.deepEqual(q.exact, ['-1/2', '2']);
  assert.equal(q.D, 25);
  assert.deepEqual(q.vertex, { x: 0.75, y: -3.125 });
  assert.equal(q.factored, '2(x + 0.5)(x − 2)');
  assert.equal(q.vertexForm, 'y = 2(x − 0.75)² − 3.125');
  assert.equal(q.opens, 'up (minimum)');
  assert.equal(q.yIntercept, -2);
  // [a, b, c, roots, exact, complex, factored]
  const cases = [
    [1, -6, 9, [3], ['3'], null, '(x − 3)²'], [1, 2, 5, [], ['-1 ± 2i'], { re: -1, im: 2 }, null],
    [1, 0, -8, [-Math.sqrt(8), Math.sqrt(8)], ['±2√2'], null, null],
    [2, 2, -1, [(-1 - Math.sqrt(3)) / 2, (-1 + Math.sqrt(3)) / 2], ['(-1 ± √3)/2'], null, null],
    [-1, 0, 4, [-2, 2], ['-2', '2'], null, '−(x + 2)(x − 2)'],
    [0.5, 1, 0.5, [-1], null, null, null], // not whole: no exact forms
    [1, 0, 1, [], ['±i'], { re: 0, im: 1 }, null],
    [1e-8, 1, -1, [-1e8 - 1, 1 / (1 + 1e-8)], null, null, null], // no cancellation in the small root
  ];
  for (const [a, b, c, roots, exact, complex, factored] of cases) {
    const r = solveQuadratic(a, b, c);
    assert.equal(r.roots.length, roots.length, `${a},${b},${c}`);
    r.roots.forEach((v, i) => assert.ok(close(v, roots[i], 1e-9), `${a},${b},${c}: ${v} vs ${roots[i]}`));
    assert.deepEqual(r.exact, exact, `${a},${b},${c}`);
    assert.deepEqual(r.complex, complex, `${a},${b},${c}`);
    assert.equal(r.factored, factored, `${a},${b},${c}`);
  }
  assert.deepEqual(solveQuadratic(0, 2, -4).roots, [2]); // linear
  assert.throws(() => solveQuadratic(0, 0, 3), MathError);
  assert.throws(() => solveQuadratic(NaN, 1, 1), MathError);
});

test('root scanning finds zeros by bisection and ignores poles', () => {
  const f = (x) => Math.cos(x);
  const roots = scanRoots(f, { from: -4, to: 4 });
  assert.equal(roots.length, 2);
  assert.ok(close(roots[0], -Math.PI / 2, 1e-9) && close(roots[1], Math.PI / 2, 1e-9));
  assert.deepEqual(scanRoots((x) => 1 / x, { from: -1, to: 1 }), []); // a sign change at a pole
  assert.deepEqual(scanRoots((x) => x * x + 1), []);
  assert.equal(scanRoots((x) => Math.sin(x)).length, 6); // at most 6
  assert.deepEqual(
      scanRoots((x) => x - 0.05, { from: -1, to: 1 }).map((v) => Math.round(v * 1e9) / 1e9),
      [0.05]); // a 0 on the grid, once
});

test('systems by elimination and by Cramer\'s rule', () => {
  // [A, rhs, x or kind by elimination, kind by Cramer]
  const cases = [
    [[[2, 3], [1, -1]], [12, 1], [3, 2], 'one'],
    [[[1, 1, 1], [2, -1, 1], [1, 2, -1]], [6, 3, 2], [1, 2, 3], 'one'],
    [[[0, 1], [1, 0]], [5, 7], [7, 5], 'one'], // needs a row swap
    [[[1e-20, 1], [1, 1]], [1, 2], [1, 1], 'one'], // tiny pivot: partial pivoting keeps it exact
    [[[1, 1], [2, 2]], [2, 4], 'nosingle', 'many'], // the same line
    [[[1, 1], [2, 2]], [2, 5], 'nosingle', 'none'], // parallel lines
    [[[1, 1], [1, 1 + 1e-13]], [2, 2], 'nosingle', 'many'], // nearly singular
    [[[1, 2, 3], [2, 4, 6], [1, 0, 1]], [1, 2, 3], 'nosingle', 'nosingle'],
  ];
  for (const [A, rhs, want, ck] of cases) {
    const e = solveSystem(A, rhs);
    if (Array.isArray(want)) {
      assert.equal(e.kind, 'one', JSON.stringify(A));
      e.x.forEach((v, i) => assert.ok(close(v, want[i], 1e-9), `${JSON.stringify(A)}: ${e.x}`));
    } else {
      assert.equal(e.kind, want, JSON.stringify(A));
    }
    assert.equal(solveSystem(A, rhs, { method: 'cramer' }).kind, ck, JSON.stringify(A));
  }
  const c = cramer([[1, 2], [3, 4]], [1, 1]);
  assert.equal(c.D, -2);
  assert.deepEqual(c.dets, [2, -2]);
  assert.deepEqual(c.texts, ['-1', '1']);
  const f = cramer([[3, 1], [1, 2]], [1, 1]);
  assert.deepEqual(f.texts, ['1/5 ≈ 0.2', '2/5 ≈ 0.4']);
  assert.throws(
      () => solveSystem([[1, NaN], [1, 1]], [1, 1]), { message: 'Fill in every box (use 0 for a missing term).' });
  assert.throws(() => solveSystem([[1]], [1]), MathError);
});

test('systems from typed equations, with the elimination steps and checks', () => {
  const r = systemSteps(['2x + 3y = 12', 'x - y = 1']);
  assert.equal(r.kind, 'one');
  assert.deepEqual(r.values, [3, 2]);
  assert.equal(r.answer, 'x = 3, y = 2');
  const t = text(r.steps);
  for (const s
           of ['2x + 3y = 12', 'x − y = 1', 'so the x terms match', 'Subtract the second from the first: 5y = 10',
               'y = 2', 'x = 3'])
    assert.ok(t.includes(s), `missing ${s} in\n${t}`);
  assert.deepEqual(r.check.map((c) => c.at(-1)), ['✓', '✓']);
  const s = systemFromEquations(['y = 2x + 1', 'x + y = 4']);
  assert.deepEqual(s.A, [[-2, 1], [1, 1]]);
  assert.deepEqual(s.rhs, [1, 4]);
  assert.equal(systemSteps(['x + y = 2', '2x + 2y = 5']).kind, 'nosingle');
  assert.throws(() => systemFromEquations(['x*y = 2', 'x + y = 3']), /isn't linear/);
  assert.throws(() => systemFromEquations(['x + y = 2', 'x + z = 3']), /2 equations need 2 letters/);
});

test('least squares: line, quadratic and exponential with R², best fit and summary', () => {
  const r = leastSquares(parsePoints('1, 2\n2 4\n3;8\n4\t16'));
  const by = Object.fromEntries(r.fits.map((f) => [f.kind, f]));
  assert.equal(r.best, 'exp');
  assert.ok(close(by.exp.A, 1) && close(by.exp.B, 2) && close(by.exp.r2, 1));
  assert.ok(by.quad.r2 < 1 && by.line.r2 < by.quad.r2);
  assert.equal(fmtNum(by.line.r2, 3), '0.92');
  assert.deepEqual(r.stats, {
    n: 4,
    meanX: 2.5,
    meanY: 7.5,
    medianY: 6,
    sdY: Math.sqrt(((5.5 ** 2) + (3.5 ** 2) + (0.5 ** 2) + (8.5 ** 2)) / 3)
  });
  // An exact line is its own best fit (a tie goes to the simpler model).
  const line = leastSquares(parsePoints('0 1\n1 3\n2 5\n3 7'));
  assert.equal(line.best, 'line');
  const l = line.fits[0];
  assert.ok(close(l.m, 2) && close(l.b, 1));
  // A quadratic far from 0 still fits exactly (centred normal equations).
  const q = leastSquares([1000, 1001, 1002, 1003].map((x) => ({ x, y: 3 * x * x - 2 * x + 1 })));
  assert.equal(q.best, 'quad');
  const qf = q.fits.find((f) => f.kind === 'quad');
  assert.ok(close(qf.r2, 1, 1e-9) && close(qf.a, 3, 1e-6));
  // No exponential with a y ≤ 0; no line or quadratic when every x is the same.
  assert.equal(leastSquares(parsePoints('1 -1\n2 0\n3 5')).fits.some((f) => f.kind === 'exp'), false);
  assert.equal(leastSquares(parsePoints('1 1\n1 2\n1 3')).fits.length, 0);
});

test('points are read line by line with a clear message for a bad one', () => {
  assert.deepEqual(parsePoints('\n1,2\n\n 3 ; 4 \r\n5\t6\n'), [{ x: 1, y: 2 }, { x: 3, y: 4 }, { x: 5, y: 6 }]);
  const cases = [
    ['1 2\n3 4', 'Enter at least 3 points, one “x, y” per line.'],
    ['1 2\n3 4\n5', 'Line 3 isn\'t an x and a y: “5”.'],
    ['1 2\n3 x\n5 6', 'Line 2 isn\'t an x and a y: “3 x”.'],
    ['1 2 3\n3 4\n5 6', 'Line 1 isn\'t an x and a y: “1 2 3”.'],
    ['1 2\n1e999 4\n5 6', 'Line 2 isn\'t an x and a y: “1e999 4”.'],
  ];
  for (const [src, msg] of cases) assert.throws(() => parsePoints(src), { message: msg }, src);
  assert.throws(() => parsePoints(Array(6000).fill('1 1').join('\n')), /more than 5000 points/);
});

test('numbers: rounding, fractions and radicals', () => {
  const nums = [
    [0.1 + 0.2, '0.3'], [-0.00001, '0'], [-0, '0'], [Infinity, '–'], [NaN, '–'], [2.5, '2.5'], [1 / 3, '0.3333'],
    [-1234.56789, '-1234.5679']
  ];
  for (const [v, s] of nums) assert.equal(fmtNum(v), s, String(v));
  const exact = [
    [5, '5'], [-0.5, '-1/2 ≈ -0.5'], [7 / 3, '7/3 ≈ 2.3333'], [1 / 401, '0.0025'], [Math.PI, '3.1416'],
    [0.1 + 0.2, '3/10 ≈ 0.3']
  ];
  for (const [v, s] of exact) assert.equal(fmtExact(v), s, String(v));
  assert.deepEqual(fraction(0.75), { n: 3, d: 4 });
  assert.equal(fraction(Math.SQRT2), null);
  assert.deepEqual(simplifyRadical(72), { k: 6, m: 2 });
  assert.deepEqual(simplifyRadical(17), { k: 1, m: 17 });
  assert.deepEqual(exactQuadRoots(1, -2, -1), { real: true, pm: '1 ± √2' });
  assert.deepEqual(exactQuadRoots(4, 4, 1), { real: true, roots: ['-1/2'] });
  assert.deepEqual(exactQuadRoots(2, 0, 1), { real: false, pm: '±√2 i/2' });
});

test('every read formula also serves as a plain function for the solvers', () => {
  const f = parseExpr('x^3 - 2x - 5').fn();
  const [r] = scanRoots(f);
  assert.ok(Math.abs(f(r)) < 1e-9);
  assert.ok(close(r, 2.0945514815423265, 1e-9));
});
