// Reading a student's note for study material: vocabulary pairs, self-check questions,
// sections with their bullet points, fact sentences, and the fixed layout of quiz notes.
// Pure functions of the text: no DOM, no network, so the same code runs in node and in a worker.

// Label words: a "term" that is one of these is a label, not vocabulary.
export const LABEL_WORDS = new Set([
  'overview',     'key points',  'terms',
  'what to do',   'big picture', 'likely test points',
  'sources used', 'answer',      'why',
  'due',          'point',       'points',
  'note',         'notes',       'example',
  'examples',     'tip',         'status',
  'type',         'class',       'unit',
  'year',         'term',        'tags',
  'date',         'created',     'one-line meaning',
  'my note said', 'should be',   'confidence',
  'source',       'link',        'links',
  'step',         'summary',
]);

export function isLabelWord(s) {
  return LABEL_WORDS.has(String(s).trim().toLowerCase());
}

// Headings whose lines are navigation or the student's own asides, never material.
const META_HEADINGS = new Set([
  'related ideas',
  'my notes',
  'questions i still have',
  'quiz myself',
  'sources used',
  'diary entries',
  'hobbies it connects to',
  'unit notes that mention it',
  'shows up in',
  'links',
  'navigation',
  'tasks',
]);

const TABLE_HEADER_WORDS = new Set(['term', 'word', 'vocab', 'vocabulary', 'concept', 'name', 'key term']);
const QUESTION_CALLOUTS = new Set(['question', 'faq', 'help', 'quiz', 'check']);

// Clips a text to n characters: a longer one loses its last partial word and ends in "…".
export function clip(text, n) {
  const s = String(text ?? '');
  if (s.length <= n) return s;
  let cut = s.slice(0, Math.max(0, n - 1));
  const blank = cut.lastIndexOf(' ');
  if (blank > 0) cut = cut.slice(0, blank);
  return `${cut.trimEnd()}…`;
}

// One fragment of Markdown as plain text.
export function cleanMd(s) {
  let t = String(s ?? '');
  // Each rewrite only where its mark appears: most lines carry none, and this runs per line.
  if (t.includes('[[')) {
    t = t.replace(/!\[\[[^\]]*\]\]/g, '');
    t = t.replace(/\[\[([^\]|]*)(?:\|([^\]]*))?\]\]/g, (_, target, alias) => {
      if (alias !== undefined && alias.trim()) return alias;
      return target.replace(/[#^].*$/, '');
    });
  }
  if (t.includes('](')) t = t.replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1');
  if (/[*_`=]/.test(t)) {
    t = t.replace(/\*\*|__|`|==/g, '');
    t = t.replace(/(^|[^\w*])\*([^*\s][^*]*?)\*(?=\s|[.,;:!?)\]'"-]|$)/g, '$1$2');
    t = t.replace(/(^|[^\w])_([^_\s][^_]*?)_(?=\s|[.,;:!?)\]'"-]|$)/g, '$1$2');
  }
  if (t.includes('<')) t = t.replace(/<\/?[a-zA-Z][^<>]*>/g, '');
  return t.replace(/\s+/g, ' ').trim();
}

// Front matter, HTML comments and fenced code, removed; the unit number kept.
function strip(text) {
  let t = String(text ?? '').replace(/^\uFEFF+/, '').replace(/\r\n?/g, '\n');
  let unit = null;
  const u = /^\s*unit:\s*["']?(\d{1,3})["']?\s*$/im.exec(t);
  if (u) unit = Number(u[1]);
  const fm = /^---[ \t]*\n[\s\S]*?\n---[ \t]*(?:\n|$)/.exec(t);
  if (fm) t = t.slice(fm[0].length);
  t = t.replace(/<!--[\s\S]*?(?:-->|$)/g, '');
  const out = [];
  let fence = null;
  for (const line of t.split('\n')) {
    const f = /^\s*(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (f && f[1][0] === fence[0] && f[1].length >= fence.length) fence = null;
      continue;
    }
    if (f) {
      fence = f[1];
      continue;
    }
    out.push(line);
  }
  return { lines: out, unit };
}

function emptyMaterial(unit = null) {
  return { pairs: [], qa: [], sections: [], facts: [], mcq: [], frq: [], unit };
}

const UNIT_LIKE = /^(?:unit|chapter|week|day|part|module|lesson|period|section|step|question|q)\s*\d/i;
const WEAK_OPENERS = /^(?:if|when|because|and|but|so|the|this|there|it)\b/i;

// A pair as kept, or null: the rules that tell vocabulary from labels and sentences.
export function checkPair(term, def) {
  const t = String(term ?? '').replace(/^\s*\d+[.)]?\s*/, '').replace(/[*_]/g, '').trim();
  const d = String(def ?? '').trim().replace(/[.;]$/, '').trim();
  if (!t || !d) return null;
  const words = t.split(/\s+/);
  if (words.length > 7 || t.length > 70) return null;
  if (isLabelWord(t) || UNIT_LIKE.test(t) || /[.?!]$/.test(t)) return null;
  if (d.length < 6 || /^https?:/i.test(d)) return null;
  if (words.length > 3 && WEAK_OPENERS.test(t)) return null;
  return { term: t, def: d };
}

// Table cells, with a wiki link's alias bar kept inside its cell.
function cells(line) {
  const inner = line.trim().slice(1, -1);
  const out = [];
  let cur = '';
  for (let k = 0; k < inner.length; k++) {
    const ch = inner[k];
    if (ch === '\\' && inner[k + 1] === '|') {
      cur += '|';
      k++;
    } else if (ch === '[' && inner[k + 1] === '[') {
      const end = inner.indexOf(']]', k);
      const stop = end < 0 ? inner.length : end + 2;
      cur += inner.slice(k, stop);
      k = stop - 1;
    } else if (ch === '|') {
      out.push(cur);
      cur = '';
    } else {
      cur += ch;
    }
  }
  out.push(cur);
  return out.map((c) => c.trim());
}

const TERM_LINE = /^([^:—–]{2,70}?)\s*(?:\(([^()]{0,60})\))?\s*(?::|—|–|\s-\s)\s*(.{6,280})$/;
const LIST_MARK = /^\s*(?:[-*+]|\d+[.)])\s+(?:\[[ xX/-]\]\s*)?/;

// Sentences of 30 to 240 characters from a body, its leading label word dropped.
function factsOf(body) {
  let b = body;
  const lab = /^([^:]{1,31}):\s*/.exec(b);
  if (lab && isLabelWord(lab[1])) b = b.slice(lab[0].length);
  if (b.length < 30) return [];
  return b.split(/(?<=[.!?])\s+(?=[A-Z0-9])/).map((s) => s.trim()).filter((s) => s.length >= 30 && s.length <= 240);
}

function wikiShare(raw) {
  let n = 0;
  for (const m of raw.matchAll(/!?\[\[[^\]]*\]\]/g)) n += m[0].length;
  return n / Math.max(1, raw.trim().length);
}

// Lines read between two points where a reader may hand the thread back.
export const STEP_LINES = 200;

// Runs a reader's steps to the end.
export function finish(steps) {
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

// Study material of an ordinary note. `src`: what the material points back to (a note index).
export function parseNote(text, src = null) {
  return finish(noteSteps(text, src));
}

// parseNote in steps of STEP_LINES lines (a generator), so a long note can be read in slices.
export function* noteSteps(text, src = null) {
  const { lines, unit } = strip(text);
  const m = emptyMaterial(unit);
  let read = 0;
  let section = null;
  let meta = false;
  let question = null;
  const endQuestion = () => {
    if (question && question.q && question.a.length) m.qa.push({ q: question.q, a: question.a.join(' '), src });
    question = null;
  };
  for (const raw of lines) {
    if (++read % STEP_LINES === 0) yield;
    const h = /^\s{0,3}(#{1,6})\s+(.*)$/.exec(raw);
    if (h) {
      endQuestion();
      const head = cleanMd(h[2]);
      const key = head.split(/[—–(]/)[0].trim().toLowerCase();
      meta = META_HEADINGS.has(key);
      section = meta ? null : { heading: head, items: [], src };
      if (section) m.sections.push(section);
      continue;
    }
    if (meta) continue;
    const c = /^\s*>\s*\[!([a-z]+)\][+-]?\s*(.*)$/i.exec(raw);
    if (c) {
      endQuestion();
      if (QUESTION_CALLOUTS.has(c[1].toLowerCase())) {
        const q = cleanMd(c[2]).replace(/^\d+[.)]\s*/, '');
        question = { q, a: [] };
      }
      continue;
    }
    if (question) {
      const qm = /^\s*>\s?(.*)$/.exec(raw);
      if (qm) {
        const a = cleanMd(qm[1].replace(/^\s*(?:\*\*|__)?answer(?:\s*:)?(?:\*\*|__)?\s*:?\s*/i, ''));
        if (a) question.a.push(a);
        continue;
      }
      endQuestion();
    }
    const line = raw.trim();
    if (!line) continue;
    if (line.length > 1 && line.startsWith('|') && line.endsWith('|')) {
      const cs = cells(line);
      if (cs.every((x) => /^:?-{2,}:?$/.test(x) || x === '')) continue;
      if (cs.length < 2) continue;
      const first = cleanMd(cs[0]);
      if (TABLE_HEADER_WORDS.has(first.toLowerCase())) continue;
      const rest = cs.slice(1).map(cleanMd).filter(Boolean).join(' — ');
      const p = checkPair(first, rest);
      if (p) m.pairs.push({...p, ctx: '', src });
      continue;
    }
    const lm = LIST_MARK.exec(raw);
    const isItem = !!lm;
    const rawBody = (isItem ? raw.slice(lm[0].length) : line).replace(/^>+\s*/, '');
    const body = cleanMd(rawBody);
    if (body.length < 3 || wikiShare(rawBody) > 0.5) continue;
    if (isItem) {
      if (section) section.items.push(body);
      if (!/^\s*!?\[\[/.test(rawBody)) {
        const t = TERM_LINE.exec(body);
        if (t) {
          const p = checkPair(t[1], t[3]);
          if (p) m.pairs.push({...p, ctx: (t[2] || '').trim(), src });
        }
      }
    }
    for (const f of factsOf(body)) m.facts.push({ text: f, src });
  }
  endQuestion();
  return m;
}

// Whether a note's name marks it as a quiz note.
export function isQuizName(name) {
  return /(?:^|[^a-z0-9])quiz$/i.test(String(name ?? '').trim());
}

function quizMode(heading) {
  const h = heading.toLowerCase();
  if (/multiple|mcq|choice/.test(h)) return 'mc';
  if (/free|frq|response|essay|saq|leq/.test(h)) return 'frq';
  if (/short|flash|recall|question/.test(h)) return 'short';
  return null;
}

// A quiz note: multiple choice, short answer and free response in their fixed layout.
export function parseQuizNote(text, src = null) {
  return finish(quizSteps(text, src));
}

export function* quizSteps(text, src = null) {
  const { lines, unit } = strip(text);
  let read = 0;
  const m = emptyMaterial(unit);
  let mode = null;
  let q = null; // the question being read
  let frq = null;
  let part = null;
  const endQ = () => {
    if (q) {
      if (q.kind === 'mc') {
        if (q.options.length >= 2 && q.correct >= 0)
          m.mcq.push({ q: q.q, options: q.options, correct: q.correct, why: q.why, src });
      } else if (q.answer) {
        m.qa.push({ q: q.q, a: q.answer, src });
      }
    }
    q = null;
  };
  const endFrq = () => {
    if (frq && frq.parts.length) m.frq.push({ title: frq.title, stem: frq.stem.join(' '), parts: frq.parts, src });
    frq = null;
    part = null;
  };
  for (const raw of lines) {
    if (++read % STEP_LINES === 0) yield;
    const line = raw.trim();
    const h2 = /^##\s+(.*)$/.exec(line);
    if (h2) {
      endQ();
      endFrq();
      mode = quizMode(cleanMd(h2[1]));
      continue;
    }
    if (!line || !mode) continue;
    if (mode === 'frq') {
      const h3 = /^###\s+(.*)$/.exec(line);
      if (h3) {
        endFrq();
        let title = cleanMd(h3[1]).replace(/\s*\(\s*\d+\s*points?\s*\)/i, '');
        title = title.replace(/^(?:frq|question)\s*\d*\s*[.:)\-–—]?\s*/i, '').trim();
        frq = { title: title || 'Free response', stem: [], parts: [] };
        continue;
      }
      if (!frq) continue;
      const pm = /^(?:\(([a-h])\)|([a-h])\)|([a-h])\.)\s*(.*)$/i.exec(line);
      if (pm) {
        part = { label: (pm[1] || pm[2] || pm[3]).toLowerCase(), prompt: cleanMd(pm[4]), points: [] };
        frq.parts.push(part);
        continue;
      }
      const lm = LIST_MARK.exec(raw);
      if (lm && part) {
        const pt = cleanMd(raw.slice(lm[0].length));
        if (pt) part.points.push(pt);
      } else if (!part) {
        const s = cleanMd(line);
        if (s) frq.stem.push(s);
      }
      continue;
    }
    const num = /^\d+[.)]\s+(.*)$/.exec(line);
    if (num) {
      endQ();
      q = { kind: mode, q: cleanMd(num[1]), options: [], correct: -1, why: '', answer: '' };
      continue;
    }
    if (!q) continue;
    const lm = LIST_MARK.exec(raw);
    const body = lm ? raw.slice(lm[0].length) : line;
    const expl =
        /^(?:\*\*|__)?(why|explanation|because|answer|a)(?:\*\*|__)?\s*:(?:\*\*|__)?\s*(.*)$/i.exec(body.trim());
    if (expl) {
      const what = expl[1].toLowerCase();
      if (what === 'answer' || what === 'a') q.answer = cleanMd(expl[2]);
      else q.why = cleanMd(expl[2]);
      continue;
    }
    // Options are list lines; a line that starts with an option letter counts as one too.
    if (q.kind === 'mc' && (lm || /^[A-E][.)]\s+/.test(line))) {
      const checked = !!lm && /\[[xX]\]/.test(lm[0]);
      let opt = body.trim().replace(/^[A-E][.)]\s+/, '');
      let right = checked;
      const mark = /\s*(?:✅|\(correct\))\s*$/i;
      if (mark.test(opt)) {
        right = true;
        opt = opt.replace(mark, '');
      }
      opt = cleanMd(opt);
      if (!opt) continue;
      if (right && q.correct < 0) q.correct = q.options.length;
      q.options.push(opt);
    }
  }
  endQ();
  endFrq();
  return m;
}

// Material of any note, by its name: quiz notes use their layout.
export function materialOf(name, text, src = null) {
  return finish(materialSteps(name, text, src));
}

export function materialSteps(name, text, src = null) {
  return isQuizName(name) ? quizSteps(text, src) : noteSteps(text, src);
}
