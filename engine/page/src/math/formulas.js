// The formula sheet: rows in three groups, search by name, formula or group, and the note
// text "Save" writes.

export const FORMULAS = Object.freeze([
  ['Algebra 2', 'Quadratic formula', 'x = (−b ± √(b² − 4ac)) / 2a'],
  ['Algebra 2', 'Discriminant', 'D = b² − 4ac (D > 0: two real roots, D = 0: one, D < 0: none)'],
  ['Algebra 2', 'Vertex form', 'y = a(x − h)² + k, vertex (h, k)'],
  ['Algebra 2', 'Vertex of y = ax² + bx + c', 'x = −b / 2a, y = c − b² / 4a'],
  ['Algebra 2', 'Slope', 'm = (y₂ − y₁) / (x₂ − x₁)'],
  ['Algebra 2', 'Point-slope form', 'y − y₁ = m(x − x₁)'],
  ['Algebra 2', 'Slope-intercept form', 'y = mx + b'],
  ['Algebra 2', 'Distance', 'd = √((x₂ − x₁)² + (y₂ − y₁)²)'],
  ['Algebra 2', 'Midpoint', 'M = ((x₁ + x₂) / 2, (y₁ + y₂) / 2)'],
  ['Algebra 2', 'Difference of squares', 'a² − b² = (a + b)(a − b)'],
  ['Algebra 2', 'Perfect square', '(a ± b)² = a² ± 2ab + b²'],
  ['Algebra 2', 'Sum and difference of cubes', 'a³ ± b³ = (a ± b)(a² ∓ ab + b²)'],
  ['Algebra 2', 'Exponent rules', 'aᵐ · aⁿ = aᵐ⁺ⁿ, aᵐ / aⁿ = aᵐ⁻ⁿ, (aᵐ)ⁿ = aᵐⁿ, a⁰ = 1, a⁻ⁿ = 1 / aⁿ'],
  ['Algebra 2', 'Rational exponents', 'a^(m/n) = ⁿ√(aᵐ) = (ⁿ√a)ᵐ'],
  ['Algebra 2', 'Log definition', 'log_b(x) = y ⇔ bʸ = x'],
  ['Algebra 2', 'Log rules', 'log(xy) = log x + log y, log(x / y) = log x − log y, log(xⁿ) = n·log x'],
  ['Algebra 2', 'Change of base', 'log_b(x) = log x / log b = ln x / ln b'],
  ['Algebra 2', 'Exponential growth or decay', 'y = a(1 ± r)ᵗ'],
  ['Algebra 2', 'Compound interest', 'A = P(1 + r/n)ⁿᵗ'],
  ['Algebra 2', 'Continuous growth', 'A = Peʳᵗ'],
  ['Algebra 2', 'Arithmetic sequence', 'aₙ = a₁ + (n − 1)d, Sₙ = n(a₁ + aₙ) / 2'],
  ['Algebra 2', 'Geometric sequence', 'aₙ = a₁ · rⁿ⁻¹, Sₙ = a₁(1 − rⁿ) / (1 − r)'],
  ['Algebra 2', 'Infinite geometric series', 'S = a₁ / (1 − r), when |r| < 1'],
  ['Algebra 2', 'Imaginary unit', 'i = √(−1), i² = −1, i³ = −i, i⁴ = 1'],
  ['Algebra 2', 'Circle', '(x − h)² + (y − k)² = r²'],
  ['Algebra 2', 'Inverse function', 'swap x and y, solve for y: f(f⁻¹(x)) = x'],
  ['Algebra 2', 'Function transformations', 'y = a·f(b(x − h)) + k: shift h right, k up; stretch by a, squeeze by b'],
  ['Algebra 2', 'Direct and inverse variation', 'y = kx (direct), y = k / x (inverse)'],
  ['Algebra 2', 'Pythagorean theorem', 'a² + b² = c²'],
  ['Algebra 2', 'Average rate of change', '(f(b) − f(a)) / (b − a)'],
  ['Business and finance', 'Simple interest', 'I = Prt'],
  ['Business and finance', 'Profit', 'Profit = Revenue − Cost'],
  ['Business and finance', 'Markup', 'Price = Cost × (1 + markup %)'],
  ['Business and finance', 'Percent change', '% change = (new − old) / old × 100'],
  ['Business and finance', 'Break-even point', 'units = Fixed costs / (Price − Variable cost per unit)'],
  ['Science', 'Percent error', '% error = |measured − actual| / actual × 100'],
  ['Science', 'Density', 'ρ = m / V'],
  ['Science', 'Speed', 'v = d / t'],
  ['Science', 'Chi-square (AP Bio)', 'χ² = Σ (o − e)² / e'],
  ['Science', 'Hardy-Weinberg (AP Bio)', 'p + q = 1, p² + 2pq + q² = 1'],
  ['Science', 'Surface area to volume', 'SA : V, cube: 6s² : s³; sphere: 4πr² : (4/3)πr³'],
  ['Science', 'Water potential (AP Bio)', 'Ψ = Ψs + Ψp, Ψs = −iCRT'],
].map(([group, name, formula]) => Object.freeze({group, name, formula})));

export const GROUPS = Object.freeze([...new Set(FORMULAS.map((f) => f.group))]);

// Rows whose name, formula or group holds every word of the query (any case).
export function searchFormulas(query) {
  const words = String(query ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return FORMULAS.slice();
  return FORMULAS.filter((f) => {
    const hay = `${f.name} ${f.formula} ${f.group}`.toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

// What clicking a row copies.
export function formulaLine(f) {
  return `${f.name}: ${f.formula}`;
}

// The "Formula Sheet" note: a heading per group and one line per row.
export function formulaNote(rows = FORMULAS) {
  const out = [];
  for (const g of GROUPS) {
    const list = rows.filter((f) => f.group === g);
    if (!list.length) continue;
    if (out.length) out.push('');
    out.push(`## ${g}`, '');
    for (const f of list) out.push(`- **${f.name}:** ${f.formula}`);
  }
  return `${out.join('\n')}\n`;
}
