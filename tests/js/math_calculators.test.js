import {test} from 'node:test';
import assert from 'node:assert/strict';
import {parseExpr, niceStep, squareView, zoomView, tracePath, zerosInView, zerosLine, valueTable, gridLines, DEFAULT_VIEW, needOnFinal, weightedAverage, cleanCalc, searchFormulas, formulaNote, formulaLine, FORMULAS, GROUPS} from '../../engine/page/src/math/index.js';

const fn = (s) => parseExpr(s).fn();

test('nice steps are 1, 2 or 5 times a power of ten', () => {
  const cases =
      [[2, 2], [1.4, 1], [1.5, 2], [3.4, 2], [3.5, 5], [7.4, 5], [7.5, 10], [0.03, 0.02], [450, 500], [0, 1], [NaN, 1]];
  for (const [v, want] of cases) assert.ok(Math.abs(niceStep(v) - want) < 1e-12, `${v}: ${niceStep(v)}`);
  assert.deepEqual(gridLines(DEFAULT_VIEW).xs, [-10, -8, -6, -4, -2, 0, 2, 4, 6, 8, 10]);
});

test('the view keeps square units and zooms about a point', () => {
  assert.deepEqual(squareView(DEFAULT_VIEW, 600, 300), { x0: -10, x1: 10, y0: -5, y1: 5 });
  const z = zoomView({ x0: 0, x1: 10, y0: 0, y1: 10 }, 2, 10, 10);
  assert.deepEqual(z, { x0: -10, x1: 10, y0: -10, y1: 10 });
  const tiny = { x0: 0, x1: 1e-9, y0: 0, y1: 1e-9 };
  assert.equal(zoomView(tiny, 0.5), tiny); // past what doubles can draw the view stays
});

test('zeros in view and the y-intercept line', () => {
  const cases = [
    ['2x^2 - 3x - 2', 'zeros: x = -0.5, 2 · y-intercept: -2'],
    ['x^2 + 1', 'no zeros in view · y-intercept: 1'],
    ['1/x', 'no zeros in view'], // the pole's sign change is no zero
    ['tan(x)', 'zeros: x = -9.425, -6.283, -3.142, 0, 3.142, 6.283 · y-intercept: 0'], // at most 6, asymptotes skipped
    ['sqrt(x+4)', 'zeros: x = -4 · y-intercept: 2'],
    ['(x-1)^2', 'zeros: x = 1 · y-intercept: 1'], // touching without a sign change: an exact 0 on the grid
    ['x - 1/3', 'zeros: x = 0.333 · y-intercept: -0.3333'],
  ];
  for (const [src, want] of cases) assert.equal(zerosLine(fn(src), DEFAULT_VIEW), want, src);
  assert.deepEqual(zerosInView(fn('x - 50'), DEFAULT_VIEW), []);
});

test('the pen lifts at asymptotes and undefined stretches, not on steep curves', () => {
  const view = squareView(DEFAULT_VIEW, 400, 280);
  const tan = tracePath(fn('tan(x)'), view, 400, 280);
  assert.equal(tan.length, 7); // six asymptotes in −10…10
  for (const run of tan)
    for (let i = 1; i < run.length; i++) assert.ok(Math.abs(run[i][1] - run[i - 1][1]) <= 1.5 * 280);
  const root = tracePath(fn('sqrt(x)'), view, 400, 280);
  assert.equal(root.length, 1);
  assert.ok(root[0][0][0] >= 199 && root[0][0][0] <= 201, 'starts at x = 0');
  assert.equal(tracePath(fn('10x'), view, 400, 280).length, 1); // steep but continuous
  assert.equal(tracePath(fn('sqrt(-1 - x^2)'), view, 400, 280).length, 0);
});

test('the value table: 11 rows around the centre with a nice step', () => {
  const t = valueTable([fn('x^2'), fn('1/x')], DEFAULT_VIEW);
  assert.equal(t.step, 2);
  assert.deepEqual(t.rows.map((r) => r.x), [-10, -8, -6, -4, -2, 0, 2, 4, 6, 8, 10]);
  assert.equal(t.rows[5].ys[0], 0);
  assert.equal(t.text(t.rows[5].ys[1]), '–');
  const small = valueTable([fn('x')], { x0: 0.9, x1: 1.1, y0: 0, y1: 1 });
  assert.equal(small.step, 0.25); // never finer than 0.25
  assert.deepEqual(small.rows.map((r) => r.x), [-0.25, 0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.25]);
});

test('what you need on the final', () => {
  // [now, weight, goal, need, text pattern]
  const cases = [
    [85, 20, 90, 110, /^That's above 100%, so the final alone can't get you there\. Ask your teacher/],
    [88, 20, 90, 98, /^You need 98% on the final\.$/],
    [95, 20, 70, 0, /^You'll keep at least 70% even with a 0 on the final\.$/], [90, 25, 90, 90, /^You need 90%/],
    ['85', '20', '90', 110, /above 100%/], [80, 100, 90, 90, /^You need 90%/],
    [70, 30, 80, 103.3, /above 100%/], // rounded to 0.1
  ];
  for (const [now, w, goal, need, text] of cases) {
    const r = needOnFinal(now, w, goal);
    assert.equal(r.need, need, `${now} ${w} ${goal}`);
    assert.match(r.text, text);
  }
  for (const [now, w, goal] of [['', 20, 90], [85, '', 90], [85, 20, ' '], [null, 20, 90], ['abc', 20, 90]])
    assert.equal(needOnFinal(now, w, goal).text, 'Fill in all three numbers.');
  for (const w of [0, -5, 101]) assert.equal(needOnFinal(85, w, 90).ok, false, String(w));
});

test('the weighted average of the categories with a score', () => {
  const cases = [
    [[{ s: 92, w: 60 }, { s: 80, w: 40 }], 87.2, '87.2% weighted average'],
    [[{ s: 92, w: 60 }, { s: '', w: 40 }], 92, '92% weighted average of the 1 category with a score'],
    [[{ s: 90, w: '' }, { s: 70, w: '' }], 80, '80% weighted average'], // no weights: equal
    [
      [{ s: 90, w: 50 }, { s: 70, w: '' }, { s: '', w: 10 }], 90,
      '90% weighted average of the 2 categories with a score'
    ],
    [[{ s: 100, w: 1 }, { s: 0, w: 2 }], 33.3, '33.3% weighted average'],
    [[], null, 'Enter a score for at least one category.'],
    [[{ s: '', w: 50 }], null, 'Enter a score for at least one category.'],
  ];
  for (const [rows, avg, text] of cases) {
    const r = weightedAverage(rows);
    assert.equal(r.avg, avg, JSON.stringify(rows));
    assert.equal(r.text, text, JSON.stringify(rows));
  }
});

test('the stored calc key is cleaned, never trusted', () => {
  assert.deepEqual(cleanCalc(null).rows.map((r) => r.n), ['Tests', 'Daily work']);
  const c = cleanCalc({
    now: {},
    w: 'x'.repeat(100),
    goal: 95,
    rows: [null, 5, { n: 7, s: 80, w: [1] }, ...Array(30).fill({ n: 'a', s: 1, w: 1 })]
  });
  assert.equal(c.now, '');
  assert.equal(c.w.length, 12);
  assert.equal(c.goal, 95);
  assert.deepEqual(c.rows[0], { n: '', s: 80, w: '' });
  assert.ok(c.rows.length <= 20);
});

test('the formula sheet: three groups, search, copy line and the note', () => {
  assert.deepEqual(GROUPS, ['Algebra 2', 'Business and finance', 'Science']);
  assert.equal(FORMULAS.filter((f) => f.group === 'Algebra 2').length, 30);
  const q = FORMULAS.find((f) => f.name === 'Quadratic formula');
  assert.equal(q.formula, 'x = (−b ± √(b² − 4ac)) / 2a');
  assert.equal(formulaLine(q), 'Quadratic formula: x = (−b ± √(b² − 4ac)) / 2a');
  const cases = [
    ['quadratic', ['Quadratic formula']],
    ['AP BIO', ['Chi-square (AP Bio)', 'Hardy-Weinberg (AP Bio)', 'Water potential (AP Bio)']],
    ['finance interest', ['Simple interest']], ['ρ', ['Density']], ['nothing like this', []]
  ];
  for (const [query, names] of cases) assert.deepEqual(searchFormulas(query).map((f) => f.name), names, query);
  assert.equal(searchFormulas('  ').length, FORMULAS.length);
  const note = formulaNote();
  assert.match(note, /^## Algebra 2\n\n- \*\*Quadratic formula:\*\* x = /);
  assert.ok(
      note.indexOf('## Business and finance') > 0 &&
      note.indexOf('## Science') > note.indexOf('## Business and finance'));
  assert.equal(note.split('\n').filter((l) => l.startsWith('- **')).length, FORMULAS.length);
});
