// The math room: the expression reader, the solvers, number display and the calculators'
// rules, all free of the page so node tests and any tool can use them.
export {parseExpr, tryParse, evaluate, parseEquation, stripLead, Expr, MathError, MSG, MAX_DEPTH, FUNCTIONS} from './expr.js';
export {fmtNum, fmtExact, fmtShort, fmtFrac, fraction, reduce, gcd, whole, simplifyRadical, fmtRadical, isSquare, exactQuadRoots, fmtPoly, fmtLinear} from './format.js';
export {solveEquation, solveLinear, solveQuadratic, quadraticSteps, scanRoots, linearCoeffs, quadCoeffs, clean} from './solve.js';
export {solveSystem, eliminate, cramer, det, systemFromEquations, systemSteps, rowText} from './systems.js';
export {leastSquares, parsePoints, rSquared} from './fit.js';
export {niceStep, squareView, zoomView, panView, tracePath, zerosInView, zerosLine, valueTable, gridLines, COLORS, DEFAULT_VIEW} from './graph_math.js';
export {needOnFinal, weightedAverage, cleanCalc, DEFAULT_CALC} from './grades.js';
export {FORMULAS, GROUPS, searchFormulas, formulaLine, formulaNote} from './formulas.js';
