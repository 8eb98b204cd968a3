// Splitting a homework question into its parts: labelled lines (a, ii, 3), else inline
// "(a) … (b) …" runs, else its questions. Pure: no DOM.
import {keyWords} from './kinds.js';

export const MAX_PARTS = 8;

// "a)", "(b)", "iv.", "2:", "(12)": a label at the start of a line.
const LINE_LABEL = /^\s*\(?([a-h]|[ivx]{1,4}|\d{1,2})(?:\)|\.|:)\s*(.*)$/i;
const INLINE = /\(([a-h])\)\s*/gi;

function clean(s) {
  return String(s).replace(/\s+/g, ' ').trim();
}

function byLines(text) {
  const parts = [];
  let cur = null;
  for (const line of text.split(/\r\n|\r|\n/)) {
    const m = LINE_LABEL.exec(line);
    if (m) {
      cur = { label: m[1].toLowerCase(), text: m[2] };
      parts.push(cur);
    } else if (cur && line.trim()) {
      cur.text += ` ${line}`;
    }
  }
  return parts;
}

function inline(text) {
  const hits = [...text.matchAll(INLINE)];
  if (hits.length < 2) return [];
  return hits.map((m, k) => {
    const end = k + 1 < hits.length ? hits[k + 1].index : text.length;
    return { label: m[1].toLowerCase(), text: text.slice(m.index + m[0].length, end) };
  });
}

function questions(text) {
  const out = [];
  for (const m of text.matchAll(/[^.?!\n]*\?/g)) {
    const s = clean(m[0]);
    if (s.length > 1) out.push({ label: String(out.length + 1), text: s });
  }
  return out;
}

// The parts of a question ([] when it has fewer than two): {label, text, kw}.
export function splitParts(question) {
  const text = String(question || '');
  let parts = byLines(text);
  if (parts.length < 2) parts = inline(text);
  if (parts.length < 2) parts = questions(text);
  parts = parts.map((p) => ({ label: p.label, text: clean(p.text) })).filter((p) => p.text);
  if (parts.length < 2) return [];
  return parts.slice(0, MAX_PARTS).map((p) => ({...p, kw: keyWords(p.text) }));
}
