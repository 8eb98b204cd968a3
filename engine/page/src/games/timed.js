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

// The limit of one of Test me's questions (its `group`, and `frq` parts for free response).
const GROUP_TYPE = {
  own: 'choice',
  mcDef: 'choice',
  mcTerm: 'choice',
  ctx: 'choice',
  tf: 'tf',
  typed: 'typed',
  cloze: 'cloze'
};
export function questionLimit(q) {
  if (q.group === 'frq')
    return /\(LEQ\)/.test(q.type || '') ? timeLimit('leq') : timeLimit('frq', (q.frq || []).length);
  return timeLimit(GROUP_TYPE[q.group] || 'short');
}

// Where a question's clock stands `elapsedMs` after it was shown: whole seconds left, whether
// the bar warns, whether time is up.
export function clockAt(limit, elapsedMs) {
  const left = Math.max(0, limit - elapsedMs / 1000);
  return { left: Math.ceil(left), share: left / limit, warn: left <= warnFrom(limit), out: left <= 0 };
}
