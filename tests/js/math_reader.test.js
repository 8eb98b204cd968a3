import {test} from 'node:test';
import assert from 'node:assert/strict';
import {parseExpr, tryParse, evaluate, parseEquation, MSG, MAX_DEPTH} from '../../engine/page/src/math/index.js';

const close = (a, b, msg) => assert.ok(Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b)), `${msg}: ${a} vs ${b}`);

test('valid forms read with the order of operations, implicit products and functions', () => {
  // [formula, x, value]
  const cases = [
    ['2x^2 - 3x - 2', 2, 0],
    ['1 + 2 * 3', 0, 7],
    ['(1 + 2) * 3', 0, 9],
    ['2^3^2', 0, 512], // powers group from the right
    ['-x^2', 3, -9], // the sign applies after the power
    ['2^-1', 0, 0.5],
    ['3(x+1)', 2, 9],
    ['2x', 4, 8],
    ['2sin(x)', Math.PI / 2, 2],
    ['sin(x)^2', 1, Math.sin(1) ** 2], // bracketed argument, then the power
    ['sin 2x', 1, Math.sin(2)], // a bare argument runs over the product
    ['sinx', 1, Math.sin(1)],
    ['2pix', 1, 2 * Math.PI],
    ['π', 0, Math.PI],
    ['e^x', 1, Math.E],
    ['2e', 0, 2 * Math.E],
    ['2e3', 0, 2000],
    ['1.5e-3', 0, 0.0015],
    ['.5x', 2, 1],
    ['|x - 3|', 1, 2],
    ['||x| - 4|', -1, 3],
    ['2|x|', -3, 6],
    ['√(x+4)', 5, 3],
    ['√x', 16, 4],
    ['x² + x³', 2, 12],
    ['50%', 0, 0.5],
    ['x**2', 3, 9],
    ['3 × 4 ÷ 2 · x', 1, 6],
    ['5 − 2', 0, 3],
    ['[x+1]*2', 1, 4],
    ['y = 2x + 1', 3, 7],
    ['f(x) = x^2', 3, 9],
    ['1/2x', 4, 2],
    ['log(100) + ln(e)', 0, 3],
    ['exp(0) + floor(2.7) + ceil(2.1) + round(2.5) + abs(-1) + cbrt(27)', 0, 1 + 2 + 3 + 3 + 1 + 3],
    ['sec(0) + csc(pi/2) + cot(pi/4)', 0, 3],
    ['asin(1) + acos(1) + atan(0)', 0, Math.PI / 2],
    ['(-8)^(1/3)', 0, -2],
    ['SIN(X)', 0, 0],
    ['x(x-1)(x+2)', 2, 8],
  ];
  for (const [src, x, want] of cases) {
    const r = tryParse(src);
    assert.ok(r.ok, `${src}: ${r.error}`);
    close(r.expr.fn()(x), want, src);
  }
});

test('bad input gives one sentence naming what is wrong', () => {
  const cases = [
    ['', MSG.check],
    ['   ', MSG.check],
    ['+', MSG.check],
    ['* / ^', MSG.check],
    ['x +', MSG.check],
    ['2 3', MSG.check],
    ['sin', MSG.check],
    ['x)', MSG.check],
    ['(x + 1', MSG.bracket],
    ['|x', MSG.bracket],
    ['sqrt(', MSG.bracket],
    ['foo(x)', MSG.unknown('foo')],
    ['2y', MSG.unknown('y')], // the graph reads x only
    ['x # 2', MSG.unknown('#')],
    ['x 😀', MSG.unknown('😀')],
    ['x = 3', MSG.unknown('=')],
    ['1e999', MSG.big],
    [`${'a'.repeat(80)}`, MSG.unknown(`${'a'.repeat(23)}…`)],
  ];
  for (const [src, msg] of cases) {
    const r = tryParse(src);
    assert.equal(r.ok, false, src);
    assert.equal(r.error, msg, src);
  }
  assert.equal(tryParse(null).error, MSG.check);
});

test('hostile nesting and length end in a message, never a stack overflow', () => {
  const n = 100000;
  const cases = [
    [
      '('.repeat(n) + 'x' +
          ')'.repeat(n),
      MSG.deep
    ],
    ['('.repeat(n), MSG.deep],
    ['-'.repeat(n) + 'x', MSG.deep],
    ['2^'.repeat(n) + '2', MSG.deep],
    ['|'.repeat(n), MSG.deep],
    ['sin('.repeat(n) + 'x', MSG.deep],
    [
      '('.repeat(MAX_DEPTH + 1) + '1' +
          ')'.repeat(MAX_DEPTH + 1),
      MSG.deep
    ],
  ];
  for (const [src, msg] of cases) assert.equal(tryParse(src).error, msg, src.slice(0, 12));
  // Just inside the limit still reads.
  const ok = tryParse(
      '('.repeat(MAX_DEPTH - 2) + '7' +
      ')'.repeat(MAX_DEPTH - 2));
  assert.ok(ok.ok, ok.error);
  assert.equal(ok.expr.fn()(0), 7);
  // A long flat formula is evaluated without recursion.
  const long = parseExpr(Array(n).fill('x').join('+'));
  assert.equal(long.fn()(2), 2 * n);
});

test('evaluate turns results that are not numbers into sentences', () => {
  const cases = [
    ['10^400', MSG.inf],
    ['1/0', MSG.inf],
    ['2^2^2^2^2', MSG.inf],
    ['sqrt(-1)', MSG.undefined],
    ['ln(-1)', MSG.undefined],
  ];
  for (const [src, msg] of cases) assert.throws(() => evaluate(src), { message: msg }, src);
  assert.equal(evaluate('2 + 3 * 4'), 14);
  assert.equal(evaluate('x y', { x: 2, y: 3 }, { vars: ['x', 'y'] }), 6);
  assert.equal(evaluate('a b', { a: 2, b: 5 }), 10);
  assert.throws(() => evaluate('ab', { a: 2, b: 5 }), { message: MSG.unknown('ab') });
});

test('variables: any single letter, or a list that lets them run together', () => {
  const any = parseExpr('2a + b', { vars: null });
  assert.deepEqual(any.vars, ['a', 'b']);
  assert.equal(any.eval({ a: 1, b: 3 }), 5);
  assert.equal(any.eval({ a: 1 }), NaN); // a missing variable is not a number
  assert.equal(tryParse('ab', { vars: null }).error, MSG.unknown('ab'));
  const xy = parseExpr('2xy + X', { vars: ['x', 'y'] });
  assert.equal(xy.eval({ x: 2, y: 3 }), 14);
  // Constants and names are never variables.
  assert.deepEqual(parseExpr('pi e x').vars, ['x']);
});

test('equations split at one = sign', () => {
  const e = parseEquation('2x + 3y = 12');
  assert.deepEqual(e.vars, ['x', 'y']);
  assert.equal(e.left.eval({ x: 3, y: 2 }), e.right.eval({}));
  assert.throws(() => parseEquation('x = 1 = 2'), { message: MSG.check });
  assert.throws(() => parseEquation('x + 1'), { message: MSG.check });
  assert.throws(() => parseEquation('= 3'), { message: MSG.check });
});
