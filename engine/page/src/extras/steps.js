// Steps of an assignment with a progress bar, an estimate and the time spent, kept in the
// settings (`steps`) by the assignment's path, else by the start of its text.

export const STEP_MAX = 120;
export const STEPS_MAX = 60;
export const EST_MAX = 1000;
export const KEYS_MAX = 200;

export function stepsKey(item) {
  if (item?.path) return String(item.path);
  return `t:${String(item?.text ?? '').toLowerCase().slice(0, 80)}`;
}

const minutes = (v, hi) => (Number.isFinite(Number(v)) ? Math.max(0, Math.min(hi, Math.round(Number(v)))) : 0);

export function cleanEntry(v) {
  const o = v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  const s = (Array.isArray(o.s) ? o.s : [])
                .filter((x) => x && typeof x.t === 'string' && x.t.trim())
                .slice(0, STEPS_MAX)
                .map((x) => ({ t: x.t.trim().slice(0, STEP_MAX), d: x.d === true }));
  return { s, est: minutes(o.est, EST_MAX), spent: minutes(o.spent, 1e6) };
}

// The whole settings key, entry by entry; at most KEYS_MAX assignments (the last ones kept).
export function cleanSteps(v) {
  const out = {};
  if (!v || typeof v !== 'object' || Array.isArray(v)) return out;
  for (const k of Object.keys(v).slice(-KEYS_MAX))
    Object.defineProperty(out, k, { value: cleanEntry(v[k]), enumerable: true, writable: true, configurable: true });
  return out;
}

export function addStep(entry, text) {
  const t = String(text ?? '').replace(/\s+/g, ' ').trim().slice(0, STEP_MAX);
  if (!t || entry.s.length >= STEPS_MAX) return false;
  entry.s.push({ t, d: false });
  return true;
}

// Ticks a step; true when that finished the last open one (10 points and confetti).
export function toggleStep(entry, k) {
  const st = entry.s[k];
  if (!st) return false;
  st.d = !st.d;
  return st.d && entry.s.every((x) => x.d);
}

export function progress(entry) {
  const total = entry.s.length;
  const done = entry.s.filter((x) => x.d).length;
  if (!total) return { pct: 0, done, total, text: 'break it into steps' };
  const pct = Math.round((100 * done) / total);
  return { pct, done, total, text: `${pct}% · ${done} of ${total} steps` };
}
