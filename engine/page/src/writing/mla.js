// MLA-style citations built from typed fields, and the Works Cited list. A citation is data:
// parts [text, italic] the page sets as text (never markup), and the same as plain text. Pure.

export const KINDS = Object.freeze({
  web: {
    label: 'Web page',
    fields: [
      ['first', 'Author first name'], ['last', 'Author last name'], ['title', 'Title of the page'], ['site', 'Website'],
      ['publisher', 'Publisher'], ['date', 'Date published'], ['url', 'Address (URL)'], ['accessed', 'Date you read it']
    ],
  },
  book: {
    label: 'Book',
    fields: [
      ['first', 'Author first name'], ['last', 'Author last name'], ['title', 'Title'], ['publisher', 'Publisher'],
      ['year', 'Year']
    ],
  },
  article: {
    label: 'Article',
    fields: [
      ['first', 'Author first name'], ['last', 'Author last name'], ['title', 'Title of the article'],
      ['container', 'Journal or magazine'], ['vol', 'Volume'], ['no', 'Issue number'], ['year', 'Year'],
      ['pages', 'Pages']
    ],
  },
});

export const MAX_FIELD = 300;
export const MAX_CITES = 60;
export const COPIED = 'Copied. Put the website or book title in italics in your document.';

const MONTHS = ['Jan.', 'Feb.', 'Mar.', 'Apr.', 'May', 'June', 'July', 'Aug.', 'Sept.', 'Oct.', 'Nov.', 'Dec.'];

// A typed field: control characters out, blanks collapsed, trimmed, capped.
export function field(v) {
  return String(v ?? '')
      .replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g, ' ')
      .replace(/\s+/g, ' ')
      .trim()
      .slice(0, MAX_FIELD);
}

// "2024-03-03" → "3 Mar. 2024"; "2024-03" → "Mar. 2024"; anything else as typed.
export function mlaDate(v) {
  const s = field(v);
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(s);
  if (m && +m[2] >= 1 && +m[2] <= 12 && +m[3] >= 1 && +m[3] <= 31) return `${+ m[3]} ${MONTHS[+m[2] - 1]} ${m[1]}`;
  m = /^(\d{4})-(\d{1,2})$/.exec(s);
  if (m && +m[2] >= 1 && +m[2] <= 12) return `${MONTHS[+m[2] - 1]} ${m[1]}`;
  return s;
}

// A title with its full stop, unless it already ends in ".", "?" or "!".
export function titled(t) {
  return /[.?!]$/.test(t) ? t : `${t}.`;
}

export function withoutScheme(url) {
  return field(url).replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/$/, '');
}

function author(f) {
  const first = field(f.first), last = field(f.last);
  if (last && first) return `${last}, ${first}. `;
  if (last || first) return `${last || first}. `;
  return '';
}

// The citation for a kind and its fields: {parts: [[text, italic]], plain, empty}.
export function citation(kind, f = {}) {
  const parts = [];
  const push = (t, it = false) => {
    if (!t) return;
    const last = parts[parts.length - 1];
    if (last && last[1] === it) last[0] += t;
    else parts.push([t, it]);
  };
  const a = author(f);
  push(a);
  const title = field(f.title);
  if (kind === 'book') {
    if (title) push(titled(title), true);
    const rest = [field(f.publisher), field(f.year)].filter(Boolean).join(', ');
    if (rest) push(`${title ? ' ' : ''}${rest}.`);
  } else {
    if (title) push(`“${titled(title)}”`);
    const container = field(kind === 'web' ? f.site : f.container);
    const tail = [];
    if (kind === 'web') {
      tail.push(field(f.publisher), mlaDate(f.date), withoutScheme(f.url));
    } else {
      const vol = field(f.vol), no = field(f.no), pages = field(f.pages);
      tail.push(vol && `vol. ${vol}`, no && `no. ${no}`, field(f.year), pages && `pp. ${pages}`);
    }
    const rest = tail.filter(Boolean);
    if (container) {
      push(title ? ' ' : '');
      push(container, true);
      push(rest.length ? `, ${rest.join(', ')}.` : '.');
    } else if (rest.length) {
      push(`${title ? ' ' : ''}${rest.join(', ')}.`);
    }
    const accessed = kind === 'web' ? mlaDate(f.accessed) : '';
    if (accessed) push(` Accessed ${accessed}.`);
  }
  const plain = parts.map((p) => p[0]).join('').trim();
  return { parts, plain, empty: !plain };
}

// The sort key of an entry: its text without opening quotes, case-blind.
function sortKey(entry) {
  return entry.p.map((x) => x[0]).join('').replace(/^[\s“”"'‘’*_]+/, '').toLowerCase();
}

export function plainOf(entry) {
  return entry.p.map((x) => x[0]).join('');
}

// Works Cited in alphabetical order.
export function worksCited(list) {
  return [...list].sort((a, b) => sortKey(a).localeCompare(sortKey(b), 'en', { sensitivity: 'base' }));
}

// Adds an entry (a citation's parts), keeping the last 60; the same entry twice is kept once.
export function addCite(list, parts) {
  const entry = { p: parts.map(([t, it]) => [String(t), it ? 1 : 0]) };
  const text = plainOf(entry);
  const out = list.filter((e) => plainOf(e) !== text);
  out.push(entry);
  return out.slice(-MAX_CITES);
}

export function worksCitedText(list) {
  const sorted = worksCited(list);
  return sorted.length ? `Works Cited\n\n${sorted.map(plainOf).join('\n')}` : '';
}

// The saved list (`cites`) read defensively.
export function readCites(v) {
  if (!Array.isArray(v)) return [];
  const out = [];
  for (const e of v.slice(-MAX_CITES)) {
    if (!e || typeof e !== 'object' || !Array.isArray(e.p) || !e.p.length || e.p.length > 40) continue;
    const p = [];
    for (const x of e.p)
      if (Array.isArray(x) && typeof x[0] === 'string' && x[0].length <= 2000) p.push([x[0], x[1] ? 1 : 0]);
    if (p.length === e.p.length) out.push({ p });
  }
  return out;
}
