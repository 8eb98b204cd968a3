// Numbers as the math tools show them: rounded decimals ("–" when not finite, never −0),
// fractions in lowest terms, simplified radicals k√m and exact quadratic roots.

// Rounded to `places` decimals, trailing zeros dropped.
export function fmtNum(v, places = 4) {
  if (typeof v !== 'number' || !Number.isFinite(v)) return '–';
  const f = 10 ** places;
  let r = Math.round(v * f) / f;
  if (!Number.isFinite(r)) r = v; // too big to scale: already whole for display
  if (Object.is(r, -0) || r === 0) return '0';
  if (Math.abs(r) >= 1e15) return String(r);
  return String(Number(r.toFixed(places)));
}

export function gcd(a, b) {
  a = Math.abs(a);
  b = Math.abs(b);
  while (b) [a, b] = [b, a % b];
  return a;
}

// Whether v is (within rounding) a whole number, and that number.
export function whole(v, tol = 1e-9) {
  if (!Number.isFinite(v)) return null;
  const r = Math.round(v);
  return Math.abs(v - r) <= tol * Math.max(1, Math.abs(v)) && Math.abs(r) <= Number.MAX_SAFE_INTEGER ?
      (r === 0 ? 0 : r) :
      null;
}

// n/d in lowest terms with a positive denominator.
export function reduce(n, d) {
  if (d === 0) return null;
  const g = gcd(n, d) || 1;
  const s = d < 0 ? -1 : 1;
  return { n: (s * n) / g || 0, d: (s * d) / g };
}

// The fraction n/d (d ≤ maxDen) equal to v within rounding, or null (continued fractions).
export function fraction(v, maxDen = 400) {
  if (!Number.isFinite(v) || Math.abs(v) > 1e9) return null;
  const w = whole(v);
  if (w !== null) return { n: w, d: 1 };
  const sign = v < 0 ? -1 : 1;
  let x = Math.abs(v);
  let [h0, h1, k0, k1] = [0, 1, 1, 0];
  for (let i = 0; i < 40; i++) {
    const a = Math.floor(x);
    const [h2, k2] = [a * h1 + h0, a * k1 + k0];
    if (k2 > maxDen) break;
    [h0, h1, k0, k1] = [h1, h2, k1, k2];
    if (Math.abs(h1 / k1 - Math.abs(v)) <= 1e-9 * Math.max(1, Math.abs(v))) return reduce(sign * h1, k1);
    const rest = x - a;
    if (rest < 1e-12) break;
    x = 1 / rest;
  }
  return null;
}

export function fmtFrac({n, d}) {
  return d === 1 ? String(n) : `${n}/${d}`;
}

// A value as a whole number, a fraction with " ≈ " and its decimal, or a decimal.
export function fmtExact(v, maxDen = 400) {
  if (!Number.isFinite(v)) return '–';
  const f = fraction(v, maxDen);
  if (f && f.d === 1) return String(f.n);
  if (f) return `${f.n}/${f.d} ≈ ${fmtNum(v)}`;
  return fmtNum(v);
}

// A short form for inside steps: whole, n/d, or a decimal.
export function fmtShort(v) {
  const f = fraction(v, 400);
  return f ? fmtFrac(f) : fmtNum(v);
}

// √n as k√m with m square-free (n a non-negative whole number).
export function simplifyRadical(n) {
  let k = 1, m = n;
  for (let p = 2; p * p <= m; p++)
    while (m % (p * p) === 0) {
      m /= p * p;
      k *= p;
    }
  return { k, m };
}

export function isSquare(n) {
  if (n < 0 || !Number.isSafeInteger(n)) return false;
  const r = Math.round(Math.sqrt(n));
  return r * r === n;
}

export function fmtRadical({k, m}) {
  if (m === 1) return String(k);
  if (k === 1) return `√${m}`;
  return `${k}√${m}`;
}

// The exact roots of ax² + bx + c for whole a ≠ 0, b, c: texts like "-1/2", "(3 ± √17)/4",
// "1 ± 2i". {real, roots: [text] (one for a repeated root, two in ascending order), or
// {pm: text} for an irrational or complex pair}.
export function exactQuadRoots(a, b, c) {
  const D = b * b - 4 * a * c;
  if (!Number.isSafeInteger(D) || a === 0) return null;
  const den = 2 * a;
  if (isSquare(Math.abs(D)) && D >= 0) {
    const r = Math.round(Math.sqrt(D));
    const rs = [reduce(-b - r, den), reduce(-b + r, den)].sort((p, q) => p.n / p.d - q.n / q.d);
    const texts = rs.map(fmtFrac);
    return { real: true, roots: D === 0 ? [texts[0]] : texts };
  }
  const { k, m } = simplifyRadical(Math.abs(D));
  // (−b ± k√m [i]) / 2a, reduced by what b, k and 2a share.
  const g = gcd(gcd(b, k), den) || 1;
  let p = -b / g, q = k / g, d = den / g;
  if (d < 0) {
    p = -p;
    d = -d;
  }
  const rad =
      D < 0 ? (m === 1 ? `${q === 1 ? '' : q}i` : `${q === 1 ? '' : q}√${m} i`) : (q === 1 ? `√${m}` : `${q}√${m}`);
  const top = p === 0 ? (D < 0 ? `±${rad}` : `±${rad}`) : `${p} ± ${rad}`;
  const text = d === 1 ? top : p === 0 ? `${top}/${d}` : `(${top})/${d}`;
  return { real: D >= 0, pm: text };
}

// A polynomial a·v² + b·v + c as text ("2x² − 3x − 2"), terms with 0 left out.
export function fmtPoly(coefs, v = 'x', fmt = fmtShort) {
  const deg = coefs.length - 1;
  const sup = ['', '', '²', '³'];
  const out = [];
  coefs.forEach((c, i) => {
    const p = deg - i;
    if (c === 0 || Object.is(c, -0)) return;
    const neg = c < 0;
    const mag = Math.abs(c);
    let body = p === 0 ? fmt(mag) : `${mag === 1 ? '' : fmt(mag)}${v}${p > 1 ? sup[p] || `^${p}` : ''}`;
    if (p > 0 && mag !== 1 && /[/.]/.test(fmt(mag)) && fmt(mag).includes('/'))
      body = `(${fmt(mag)})${v}${p > 1 ? sup[p] : ''}`;
    out.push(out.length ? `${neg ? ' − ' : ' + '}${body}` : `${neg ? '−' : ''}${body}`);
  });
  return out.length ? out.join('') : '0';
}

// Linear a·v + b.
export function fmtLinear(a, b, v = 'x', fmt = fmtShort) {
  return fmtPoly([a, b], v, fmt);
}
