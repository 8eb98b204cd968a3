// The command palette's matching: the fuzzy score, an index over the notes built once, and the
// grouped results for a query. DOM-free.

const startsWord = (s, i) => i === 0 || s[i - 1] === ' ' || s[i - 1] === '-';

// Score of query q in text s (both lower-case), or null when it doesn't match. A substring
// scores 200 − its position − 0.2 × the text's length (+40 at a word start); otherwise every
// letter must appear in order (greedily), scoring 1, or 4 right after the previous match, +3 at
// a word start, and at least 75 % of the letters must be of those two kinds. Blanks in q
// match blanks and score nothing.
export function fuzzyScore(q, s) {
  if (!q) return null;
  const at = s.indexOf(q);
  if (at >= 0) return 200 - at - 0.2 * s.length + (startsWord(s, at) ? 40 : 0);
  let prev = -1, from = 0, score = 0, letters = 0, good = 0;
  for (let k = 0; k < q.length; k++) {
    const c = q[k];
    const found = s.indexOf(c, from);
    if (found < 0) return null;
    from = found + 1;
    if (c === ' ') {
      prev = found;
      continue;
    }
    letters++;
    const follows = prev >= 0 && found === prev + 1;
    const word = startsWord(s, found);
    score += (follows ? 4 : 1) + (word ? 3 : 0);
    if (follows || word) good++;
    prev = found;
  }
  if (!letters || good < Math.ceil(0.75 * letters)) return null;
  return score;
}

// One bit per character (by its code's low five bits; blanks left out): a note can only match
// when its mask holds every bit of the query's. Shared bits only make the test weaker, never
// wrong.
export function charMask(s) {
  let m = 0;
  for (let k = 0; k < s.length; k++) {
    const c = s.charCodeAt(k);
    if (c !== 32) m |= 1 << (c & 31);
  }
  return m;
}

// Keeps the best `n` of scored items, best first (ties: lower index first).
class Top {
  constructor(n) {
    this.n = n;
    this.items = [];
  }
  add(score, i, extra) {
    const a = this.items;
    if (a.length === this.n && score <= a[a.length - 1].score) return;
    let k = a.length;
    while (k > 0 && a[k - 1].score < score) k--;
    a.splice(k, 0, { score, i, ...extra });
    if (a.length > this.n) a.pop();
  }
}

// The notes, lower-cased with their masks and link counts, made once; a query filters by mask,
// then scores only what passes. A query that extends the previous one only looks at the notes
// whose names held the previous one's letters in order (that can only shrink).
export class NoteIndex {
  // notes: [{name, links, live}] by note index.
  constructor(notes) {
    const n = notes.length;
    this.names = new Array(n);
    this.masks = new Int32Array(n);
    this.links = new Float32Array(n);
    this.live = new Uint8Array(n);
    for (let i = 0; i < n; i++) this.set(i, notes[i]);
    this.last = null;
  }

  set(i, note) {
    const name = String(note?.name ?? '').toLowerCase();
    this.names[i] = name;
    this.masks[i] = charMask(name);
    this.links[i] = Math.max(0, Number(note?.links) || 0);
    this.live[i] = note?.live === false ? 0 : 1;
    this.last = null;
  }

  get size() {
    return this.names.length;
  }

  // Indexes whose names hold q's letters in order (a superset of the notes that match).
  candidates(q) {
    const letters = q.replace(/ /g, '');
    const need = charMask(letters);
    const prev = this.last && q.startsWith(this.last.q) ? this.last.ids : null;
    const ids = [];
    const test = (i) => {
      if (!this.live[i] || (this.masks[i] & need) !== need) return;
      const s = this.names[i];
      let from = 0;
      for (let k = 0; k < q.length; k++) {
        from = s.indexOf(q[k], from);
        if (from < 0) return;
        from++;
      }
      ids.push(i);
    };
    if (prev)
      for (const i of prev) test(i);
    else
      for (let i = 0; i < this.names.length; i++) test(i);
    this.last = { q, ids };
    return ids;
  }

  // The best `n` notes for q: name score + 0.3 × min(20, links). [{i, score, name}], where
  // `name` is the score of the name alone.
  search(q, n = 7) {
    q = String(q).toLowerCase();
    if (!q.trim()) return [];
    const top = new Top(n);
    for (const i of this.candidates(q)) {
      const s = fuzzyScore(q, this.names[i]);
      if (s === null) continue;
      top.add(s + 0.3 * Math.min(20, this.links[i]), i, { name: s });
    }
    return top.items;
  }
}

// An action's score: the better of its label and its keywords − 30.
export function actionScore(q, action) {
  const a = fuzzyScore(q, action.lower || action.label.toLowerCase());
  const kw = action.keywords ? fuzzyScore(q, action.keywords.toLowerCase()) : null;
  const b = kw === null ? null : kw - 30;
  if (a === null) return b === null ? null : { score: b, label: null };
  return { score: b === null ? a : Math.max(a, b), label: a };
}

// The palette's groups for a query. `actions`: [{id, label, keywords}]; `reminders`:
// [{text, ...}] open ones; `recent`: note indexes, newest first. Returns [{title, items}],
// items being {kind: 'note'|'action'|'reminder'|'search', ...}.
export function paletteResults(query, {index, actions = [], reminders = [], recent = []}) {
  const q = String(query || '').toLowerCase();
  if (!q.trim()) {
    const groups = [{ title: 'Actions', items: actions.slice(0, 9).map((a) => ({ kind: 'action', action: a })) }];
    const seen = new Set();
    const notes = [];
    for (const i of recent) {
      if (seen.has(i) || (index && !index.live[i])) continue;
      seen.add(i);
      notes.push({ kind: 'note', i });
      if (notes.length === 6) break;
    }
    if (notes.length) groups.push({ title: 'Recent notes', items: notes });
    return groups;
  }
  const notes = index ? index.search(q, 7) : [];
  const acts = new Top(7);
  actions.forEach((a, k) => {
    const s = actionScore(q, a);
    if (s) acts.add(s.score, k, { label: s.label });
  });
  const rems = new Top(3);
  reminders.forEach((r, k) => {
    const s = fuzzyScore(q, String(r.text || '').toLowerCase());
    if (s !== null) rems.add(s, k);
  });
  const noteGroup = { title: 'Notes', items: notes.map((x) => ({ kind: 'note', i: x.i, score: x.score })) };
  const actGroup = {
    title: 'Actions',
    items: acts.items.map((x) => ({ kind: 'action', action: actions[x.i], score: x.score }))
  };
  const bestNote = notes.length ? Math.max(...notes.map((x) => x.name)) : -Infinity;
  const bestAction = Math.max(-Infinity, ...acts.items.map((x) => (x.label === null ? -Infinity : x.label)));
  const groups = bestAction > bestNote ? [actGroup, noteGroup] : [noteGroup, actGroup];
  groups.push({ title: 'Reminders', items: rems.items.map((x) => ({ kind: 'reminder', reminder: reminders[x.i] })) });
  const out = groups.filter((g) => g.items.length);
  if (q.trim().length >= 3)
    out.push({
      title: '',
      items:
          [{ kind: 'search', query: String(query).trim(), label: `Search inside notes for “${String(query).trim()}”` }]
    });
  return out;
}

// Moving the cursor with the arrow keys wraps around.
export function moveCursor(at, delta, count) {
  if (count <= 0) return -1;
  return (((at + delta) % count) + count) % count;
}
