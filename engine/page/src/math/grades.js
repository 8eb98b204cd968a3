// The grade calculator's rules: what the final must be to reach a goal, and the weighted
// average of the categories that have a score.

export const DEFAULT_CALC =
    Object.freeze({now: '', w: 20, goal: 90, rows: [{n: 'Tests', s: '', w: 60}, {n: 'Daily work', s: '', w: 40}]});

const num = (v) =>
    (v === '' || v === null || v === undefined || (typeof v === 'string' && !v.trim()) ? NaN : Number(v));
const r1 = (v) => Math.round(v * 10) / 10 || 0;

// {ok, need, text}: need = (goal − now × (1 − w/100)) ÷ (w/100), rounded to 0.1.
export function needOnFinal(now, w, goal) {
  const n = num(now), ww = num(w), g = num(goal);
  if (![n, ww, g].every(Number.isFinite)) return { ok: false, need: null, text: 'Fill in all three numbers.' };
  if (!(ww > 0 && ww <= 100))
    return { ok: false, need: null, text: 'The final\'s weight must be more than 0 and at most 100.' };
  const need = r1((g - n * (1 - ww / 100)) / (ww / 100));
  if (need > 100)
    return {
      ok: true,
      need,
      over: true,
      text:
          'That\'s above 100%, so the final alone can\'t get you there. Ask your teacher about other ways to raise it.'
    };
  if (need <= 0)
    return { ok: true, need: 0, safe: true, text: `You'll keep at least ${g}% even with a 0 on the final.` };
  return { ok: true, need, text: `You need ${need}% on the final.` };
}

// Categories {n, s, w}: those with a score, weighted by their weights, or equally when none
// has a weight. {avg, used, total, text} or {avg: null} when no category has a score.
export function weightedAverage(rows) {
  const list = (Array.isArray(rows) ? rows : []).map((r) => ({ s: num(r && r.s), w: num(r && r.w) }));
  const scored = list.filter((r) => Number.isFinite(r.s));
  if (!scored.length)
    return { avg: null, used: 0, total: list.length, text: 'Enter a score for at least one category.' };
  const weighted = scored.some((r) => Number.isFinite(r.w) && r.w > 0);
  let sum = 0, wsum = 0;
  for (const r of scored) {
    const w = weighted ? (Number.isFinite(r.w) && r.w > 0 ? r.w : 0) : 1;
    sum += r.s * w;
    wsum += w;
  }
  const avg = wsum > 0 ? r1(sum / wsum) : null;
  let text = avg === null ? 'Give the categories with a score a weight.' : `${avg}% weighted average`;
  if (avg !== null && scored.length < list.length)
    text += ` of the ${scored.length} ${scored.length === 1 ? 'category' : 'categories'} with a score`;
  return { avg, used: scored.length, total: list.length, text };
}

// The stored `calc` key, cleaned: anything else of the wrong shape falls back to the default.
export function cleanCalc(v) {
  const o = v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  const field = (x, d) =>
      (typeof x === 'number' && Number.isFinite(x) ? x :
           typeof x === 'string'                   ? x.slice(0, 12) :
                                                     d);
  const rows = Array.isArray(o.rows) ? o.rows : Array.isArray(o.cats) ? o.cats : null;
  return {
    now: field(o.now, DEFAULT_CALC.now),
    w: field(o.w, DEFAULT_CALC.w),
    goal: field(o.goal, DEFAULT_CALC.goal),
    rows: rows ? rows.slice(0, 20).filter((r) => r && typeof r === 'object').map((r) => ({
                                                                                   n: typeof r.n === 'string' ?
                                                                                       r.n.slice(0, 60) :
                                                                                       '',
                                                                                   s: field(r.s, ''),
                                                                                   w: field(r.w, ''),
                                                                                 })) :
                 DEFAULT_CALC.rows.map((r) => ({...r })),
  };
}
