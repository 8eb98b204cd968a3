// Small helpers the study games share: clipping, first lines, shuffling with the page's seeded
// random source, plurals. Nothing here touches the page.

// A longer text is cut to n - 1 characters, a trailing partial word dropped, and "…" added.
export function clip(text, n) {
  const s = String(text ?? '');
  if (s.length <= n) return s;
  let cut = s.slice(0, n - 1);
  const blank = cut.lastIndexOf(' ');
  if (blank > 0) cut = cut.slice(0, blank);
  return `${cut.trimEnd()}…`;
}

export function firstLine(text) {
  const s = String(text ?? '').trim();
  const nl = s.search(/\r?\n/);
  return (nl < 0 ? s : s.slice(0, nl)).trim();
}

// Fisher-Yates on a copy; `rand` returns [0, 1).
export function shuffle(list, rand = Math.random) {
  const a = [...list];
  for (let i = a.length - 1; i > 0; i--) {
    const j = Math.floor(rand() * (i + 1));
    [a[i], a[j]] = [a[j], a[i]];
  }
  return a;
}

export function plural(n, one, many = `${one}s`) {
  return `${n} ${n === 1 ? one : many}`;
}

// A number from stored settings, or `fallback` when it isn't a finite one.
export function num(v, fallback = null) {
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

export function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
