// Timed Test me: the limit of each kind of question and when its bar warns.

// Seconds a question gets. `type`: "choice", "tf", "typed", "cloze", "frq", "leq" or another
// short kind; `parts`: a free response's part count.
export function timeLimit(type, parts = 1) {
  switch (type) {
    case 'choice':
    case 'tf': return 30;
    case 'typed':
    case 'cloze': return 45;
    case 'frq': return 150 * Math.max(1, parts);
    case 'leq': return 25 * 60;
    default: return 60;
  }
}

// The bar warns for the last min(10 s, 20 %) of the limit.
export function warnFrom(limit) {
  return Math.min(10, 0.2 * limit);
}

export const TIMED_LABEL = 'Timed, like a real test (30–60 s a question, FRQs longer)';
