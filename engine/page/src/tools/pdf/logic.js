// The PDF reader's rules, free of the DOM: highlight rectangles merged per line, the card guessed
// from a highlight, the notes a card may go with, the highlights note's text, and the checks on
// what the settings hold (they come from the server and the phone, so nothing is trusted).
import {cyrb53} from '../../study/keys.js';

export const COLORS = Object.freeze({y: '#ffd84d', g: '#7dff9b', b: '#7cc8ff', p: '#ff8fd0'});
export const MAX_TEXT = 1200;
export const MAX_LISTED = 400;
export const MAX_CLOZE = 600;
export const MAX_OFFERED = 40;
export const NOT_IN_VAULT = "Couldn't find that PDF in your vault.";
export const NEEDS_SIDES = 'A card needs a front and a back.';
export const NEEDS_NOTE = 'Pick the note this card goes with.';

// Card keys share the flashcards' hash, so a PDF card is scheduled like any other.
export {cyrb53};

export function cardKey(pdfKey, front) {
  return cyrb53(`pdf\u0001${pdfKey}\u0001${String(front).toLowerCase()}`).toString(36);
}

// Milliseconds in base 36 and three random base-36 characters.
export function highlightId(now = Date.now(), rand = Math.random) {
  let id = Math.floor(now).toString(36);
  for (let k = 0; k < 3; k++) id += Math.floor(rand() * 36).toString(36);
  return id;
}

// A vault PDF is known by its path; a file from the computer by its name and size.
export function pdfKeyOf(src) {
  return src.path ? src.path : `file:${src.name}:${src.size}`;
}

export function cleanText(t) {
  return String(t ?? '').replace(/\s+/g, ' ').trim().slice(0, MAX_TEXT);
}

const round4 = (v) => Math.round(Math.min(1, Math.max(0, v)) * 10000) / 10000;

// Client rectangles of a selection ({left, top, width, height}) merged per line and given as
// [x, y, w, h] fractions of the page box. Two runs share a line when their tops differ by less
// than half a line height and their heights are alike; runs of one line join across gaps of up
// to 2 % of the page width (a line set as several text runs is one rectangle).
export function mergeLineRects(rects, box) {
  if (!box || !(box.width > 0) || !(box.height > 0)) return [];
  const inside = [];
  for (const r of rects || []) {
    if (!r || !(r.width > 0.5) || !(r.height > 0.5)) continue;
    const left = Math.max(r.left, box.left), right = Math.min(r.left + r.width, box.left + box.width);
    const top = Math.max(r.top, box.top), bottom = Math.min(r.top + r.height, box.top + box.height);
    if (right - left < 0.5 || bottom - top < 0.5) continue;
    inside.push({ left, top, right, bottom });
  }
  inside.sort((a, b) => a.top - b.top || a.left - b.left);
  const slack = 0.02 * box.width;
  const lines = [];
  for (const r of inside) {
    const h = r.bottom - r.top;
    const line = lines.find((l) => {
      const lh = l.bottom - l.top;
      const alike = Math.min(h, lh) / Math.max(h, lh) >= 0.6;
      return alike && Math.abs(r.top - l.top) < Math.max(h, lh) / 2;
    });
    if (!line) {
      lines.push({ runs: [{...r }], top: r.top, bottom: r.bottom });
      continue;
    }
    line.top = Math.min(line.top, r.top);
    line.bottom = Math.max(line.bottom, r.bottom);
    line.runs.push({...r });
  }
  const out = [];
  for (const line of lines) {
    line.runs.sort((a, b) => a.left - b.left);
    let cur = null;
    const flush = () => cur && out.push([
      round4((cur.left - box.left) / box.width), round4((line.top - box.top) / box.height),
      round4((cur.right - cur.left) / box.width), round4((line.bottom - line.top) / box.height)
    ]);
    for (const run of line.runs) {
      if (cur && run.left <= cur.right + slack) cur.right = Math.max(cur.right, run.right);
      else {
        flush();
        cur = {...run };
      }
    }
    flush();
  }
  return out;
}

const PRONOUNS = new Set([
  'it', 'this', 'that', 'they', 'these', 'those', 'he', 'she', 'we', 'you', 'i', 'there', 'which', 'who', 'what',
  'here', 'one', 'them'
]);
const COMMON = new Set(
    ('about above after again against also although among another anything around because been before being below ' +
     'between both cannot could does doing done down during each either else enough even every from further have ' +
     'having here hers herself himself however into itself just like made make many more most much must myself near ' +
     'need neither never next none only other others ought ours over same shall should since some such than that ' +
     'their theirs them themselves then there these they this those though through thus together under until upon ' +
     'very want were what when where whether which while whom whose will with within without would your yours ' +
     'yourself called using used uses example examples important different something things really often always ' +
     'usually every first second third three seven eight large small great little might still while which later')
        .split(' '));

// The card a highlight suggests: {front, back, kind}. "X is Y" gives a question, else the most
// telling word becomes a blank, else the text alone (no back).
export function guessCard(text) {
  const t = cleanText(text).replace(/^(?:[-*•·▪◦‣>]+\s*|\(?\d{1,3}[.)]\s+)+/, '').trim();
  const m = /^(.{3,70}?)\s+(is called|are called|refers to|means|is|are)\s+(.{6,})$/i.exec(t);
  if (m) {
    const x = m[1].trim().replace(/^(?:a|an|the)\s+/i, '').trim();
    const y = m[3].trim().replace(/[.;]+$/, '').trim();
    if (x.length >= 1 && !PRONOUNS.has(x.toLowerCase()) && y.length >= 6) {
      const are = /^are/i.test(m[2]);
      return { front: `What ${are ? 'are' : 'is'} ${x}?`, back: y, kind: 'question' };
    }
  }
  let best = null;
  const re = /[\p{L}][\p{L}'-]*/gu;
  let w;
  while ((w = re.exec(t))) {
    const word = w[0].replace(/['-]+$/, '');
    if ([...word].length < 5 || COMMON.has(word.toLowerCase())) continue;
    // The first word is capitalised by the sentence, not because it names something.
    const cap = w.index > 0 && /^\p{Lu}/u.test(word);
    const better = !best || (cap && !best.cap) || (cap === best.cap && word.length > best.word.length);
    if (better) best = { word, at: w.index, cap };
  }
  if (best) {
    return {
      front: t.slice(0, best.at) + '_____' + t.slice(best.at + best.word.length),
      back: best.word,
      kind: 'blank'
    };
  }
  return { front: t, back: '', kind: 'text' };
}

const longWords = (s) => new Set((String(s).toLowerCase().match(/\p{L}{5,}/gu) || []));

// The notes a card from this PDF may go with: study notes under the PDF's folder (the deepest
// first, up to three levels up but never above the second level), else every unit note; those
// sharing words with the PDF's name and the text first, then by name; the first 40.
// nodes: [{n, p, l}], dead: falsy per live note, layers: layer names by index.
export function noteChoices({nodes, dead = [], layers = [], pdfPath = '', text = ''}) {
  const layerOf = (r) => layers[r.l] ?? '';
  const study = new Set(['Units', 'Hubs', 'Concepts']);
  const live = [];
  for (let i = 0; i < nodes.length; i++)
    if (!dead[i] && nodes[i] && nodes[i].p) live.push(i);
  const parts = String(pdfPath).split('/').slice(0, -1);
  let picked = [];
  for (let up = 0; up <= 3 && parts.length - up >= 2 && !picked.length; up++) {
    const prefix = parts.slice(0, parts.length - up).join('/').toLowerCase() + '/';
    picked = live.filter((i) => study.has(layerOf(nodes[i])) && nodes[i].p.toLowerCase().startsWith(prefix));
  }
  if (!picked.length) picked = live.filter((i) => layerOf(nodes[i]) === 'Units');
  const name = String(pdfPath).split('/').pop().replace(/\.pdf$/i, '');
  const wanted = new Set([...longWords(name), ...longWords(text)]);
  const score = (i) => {
    let s = layerOf(nodes[i]) === 'Units' ? 1 : 0;
    for (const w of longWords(nodes[i].n))
      if (wanted.has(w)) s += 3;
    return s;
  };
  const scored = picked.map((i) => ({ i, s: score(i), n: String(nodes[i].n) }));
  scored.sort((a, b) => b.s - a.s || a.n.localeCompare(b.n) || a.i - b.i);
  return scored.slice(0, MAX_OFFERED).map((x) => x.i);
}

// Highlights as the settings may hold them: well-formed entries only, in a fresh list.
export function checkHighlights(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const h of list) {
    if (!h || typeof h !== 'object' || typeof h.id !== 'string' || !h.id) continue;
    if (!Number.isInteger(h.pg) || h.pg < 1 || typeof h.t !== 'string') continue;
    const r = Array.isArray(h.r) ?
        h.r.filter((q) => Array.isArray(q) && q.length === 4 && q.every((v) => Number.isFinite(v))) :
        [];
    out.push({
      id: h.id,
      pg: h.pg,
      t: h.t.slice(0, MAX_TEXT),
      c: Object.hasOwn(COLORS, h.c) ? h.c : 'y',
      r: r.map((q) => q.map(round4)),
      at: Number.isFinite(h.at) ? h.at : 0,
      ...(h.card === 1 ? { card: 1 } : {}),
    });
  }
  return out;
}

// In reading order: by page, then from the top.
export function byPage(list) {
  return [...list].sort((a, b) => a.pg - b.pg || (a.r[0]?.[1] ?? 0) - (b.r[0]?.[1] ?? 0) || a.at - b.at);
}

// The vault PDF a wiki link names: its exact path, else the shortest path with that file name.
export function resolvePdf(list, target) {
  let t = String(target ?? '').replace(/\\/g, '/').trim().replace(/^\/+|\/+$/g, '').toLowerCase();
  if (!t) return null;
  if (!/\.pdf$/.test(t)) t += '.pdf';
  const name = t.split('/').pop();
  let best = null;
  for (const item of list || []) {
    const p = String(item.p).toLowerCase();
    if (p === t) return item;
    if (p.split('/').pop() === name && (!best || item.p.length < best.p.length)) best = item;
  }
  return best;
}

// "page=3" (a link's part after "#") -> 3; anything else -> null.
export function linkPage(sub) {
  const m = /^page=(\d{1,6})$/i.exec(String(sub ?? '').trim());
  return m && Number(m[1]) > 0 ? Number(m[1]) : null;
}

export function fitScale(readerWidth, pageWidth) {
  if (!(pageWidth > 0)) return 1;
  const f = Math.max(240, readerWidth - 32) / pageWidth;
  return Math.min(2.2, Math.max(0.4, f));
}

export function viewScale(fit, zoom) {
  return Number.isFinite(zoom) && zoom > 0 ? fit * Math.min(4, Math.max(0.4, zoom)) : fit;
}

// The page being read: the last whose top is above 35 % of the view (tops relative to the
// view's top, in order).
export function currentPage(tops, viewHeight) {
  let cur = 1;
  for (let k = 0; k < tops.length; k++)
    if (tops[k] <= 0.35 * viewHeight) cur = k + 1;
  return cur;
}

// "Biology/Readings/Week 2" for "02 School/Grade 10/Biology/Readings/Week 2/x.pdf".
export function lastFolders(path, n = 3) {
  return String(path).split('/').slice(0, -1).slice(-n).join('/');
}

export function filterPdfs(list, query, max = MAX_LISTED) {
  const q = String(query ?? '').trim().toLowerCase();
  const out = [];
  for (const item of list || []) {
    if (out.length >= max) break;
    if (!q || String(item.p).toLowerCase().includes(q)) out.push(item);
  }
  return out;
}

// Up to four PDFs highlighted most recently: [{key, last}], newest first.
export function recentlyHighlighted(pdfhl, n = 4) {
  const out = [];
  for (const [key, list] of Object.entries(pdfhl || {})) {
    const hs = checkHighlights(list);
    if (hs.length) out.push({ key, last: Math.max(...hs.map((h) => h.at)) });
  }
  out.sort((a, b) => b.last - a.last || a.key.localeCompare(b.key));
  return out.slice(0, n);
}

// An own card from a PDF; null when a side is missing.
export function pdfCard({pdfKey, page, front, back, notePath}) {
  const f = String(front ?? '').trim(), b = String(back ?? '').trim();
  if (!f || !b) return null;
  return { k: cardKey(pdfKey, f), f, b, p: String(notePath), pdf: pdfKey, pg: page };
}

// The cloze list with the card added: a card with the same key is not added twice; the last
// 600 are kept. Returns {list, added}.
export function addCard(cloze, card) {
  const list = Array.isArray(cloze) ? cloze.filter((c) => c && typeof c === 'object') : [];
  if (list.some((c) => c.k === card.k)) return { list, added: false };
  list.push(card);
  return { list: list.slice(-MAX_CLOZE), added: true };
}

// Cards for every highlight without one whose guess has a back. Returns the new cloze list,
// the ids that got a card and the toast's sentence.
export function cardsFromAll({highlights, cloze, pdfKey, notePath, noteName}) {
  let list = Array.isArray(cloze) ? cloze : [];
  const made = [];
  for (const h of highlights) {
    if (h.card === 1) continue;
    const g = guessCard(h.t);
    if (!g.back) continue;
    const card = pdfCard({ pdfKey, page: h.pg, front: g.front, back: g.back, notePath });
    const r = addCard(list, card);
    list = r.list;
    if (r.added) made.push(h.id);
  }
  const n = made.length;
  const message = n ?
      `Made ${n} card${n === 1 ? '' : 's'} in the ${noteName} flashcards. Edit them anytime in Flashcards.` :
      'Every highlight already has a card.';
  return { cloze: list, made, message };
}

// The highlights note: name and text. src: {name (file name), path (vault path or empty)}.
export function highlightsNote({src, highlights, today}) {
  const base = String(src.name).replace(/\.pdf$/i, '');
  const inVault = !!src.path;
  const link = inVault ? `[[${src.path}]]` : String(src.name);
  const lines = [
    '---', 'type: highlights', `source: ${JSON.stringify(link)}`, `created: ${today}`, '---', `# ${base} highlights`,
    '', `From ${link}`
  ];
  let page = 0;
  for (const h of byPage(highlights)) {
    if (h.pg !== page) {
      page = h.pg;
      lines.push('', `## Page ${page}`, '');
    } else lines.push('');
    lines.push(`> ${cleanText(h.t)}`);
    lines.push(`> ${inVault ? `[[${src.path}#page=${h.pg}|p. ${h.pg}]]` : `p. ${h.pg}`}`);
  }
  return { name: `${base} highlights`, text: lines.join('\n') + '\n' };
}

// The name tried on the nth attempt: "x highlights", "x highlights 2", ...
export function attemptName(name, attempt) {
  return attempt <= 1 ? name : `${name} ${attempt}`;
}

// The folder a highlights note goes in: the PDF's own folder, or the inbox for a file from the
// computer (and for a PDF at the vault's top, where a note can't be created).
export function noteFolder(src, inbox = '00 Inbox') {
  if (!src.path) return inbox;
  const parts = src.path.split('/');
  return parts.length > 1 ? parts.slice(0, -1).join('/') : inbox;
}

export function localDay(d = new Date()) {
  const p = (v) => String(v).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}
