// The service's results, checked before anything is shown or written: only the members and
// kinds the tools use, bounded in number, so an odd answer can neither break a dialog nor fill
// a note with junk.

const MAX_ITEMS = 300;
const str = (v) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : null);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v) => (Array.isArray(v) ? v.slice(0, MAX_ITEMS) : []);

export function resultText(result) {
  const t = isObject(result) ? str(result.text) : null;
  return t ? t.trim() : '';
}

export function resultCards(result) {
  const out = [];
  for (const c of list(isObject(result) && result.cards)) {
    if (!isObject(c)) continue;
    const front = str(c.front), back = str(c.back);
    if (front && front.trim() && back && back.trim()) out.push({ front: front.trim(), back: back.trim() });
  }
  return out;
}

export function resultQuestions(result) {
  const out = [];
  for (const q of list(isObject(result) && result.questions)) {
    if (!isObject(q)) continue;
    const text = str(q.q);
    const options = list(q.options).map(str);
    if (!text || !text.trim() || options.length < 2 || options.some((o) => o === null)) continue;
    if (!Number.isInteger(q.answer) || q.answer < 0 || q.answer >= options.length) continue;
    out.push({ q: text.trim(), options, answer: q.answer, why: (str(q.why) || '').trim() });
  }
  return out;
}

export function resultPairs(result) {
  const out = [];
  for (const p of list(isObject(result) && result.pairs)) {
    if (!isObject(p)) continue;
    const term = str(p.term), definition = str(p.definition);
    if (term && term.trim() && definition && definition.trim())
      out.push({ term: term.trim(), definition: definition.trim() });
  }
  return out;
}
