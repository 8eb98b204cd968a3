// The editor's text operations, free of the page: each takes { text, start, end } (the
// selection) and gives the new one, so the toolbar, the keys and the tests share them.

import {htmlComments} from './markdown.js';

export const PROTECTED_NOTICE =
    'This note is synced from Canvas or a calendar, so changes made here would be undone by the next sync. You can read it here, but not save it.';

// Notes the Canvas sync writes (its tasks note, calendars) would be overwritten by its next
// run, so the editor opens them read-only.
export function isProtectedName(path) {
  const name = String(path).split('/').pop().replace(/\.md$/i, '').toLowerCase();
  return /^(canvas tasks|.*calendar)$/.test(name);
}

const sel = (text, start, end = start) => ({ text, start, end });

// Start of the line holding `pos` and the end of the line holding `end`.
function lineSpan(text, start, end) {
  const a = text.lastIndexOf('\n', start - 1) + 1;
  // A selection that ends right after a line break doesn't take the next line.
  const e = end > start && text[end - 1] === '\n' ? end - 1 : end;
  let b = text.indexOf('\n', e);
  if (b < 0) b = text.length;
  return [a, b];
}

// Applies `fn` to each selected line; the selection then covers the changed lines.
function eachLine(s, fn) {
  const [a, b] = lineSpan(s.text, s.start, s.end);
  const lines = s.text.slice(a, b).split('\n');
  const changed = lines.map(fn).join('\n');
  const text = s.text.slice(0, a) + changed + s.text.slice(b);
  if (s.start === s.end && lines.length === 1) {
    const caret = Math.max(a, s.start + changed.length - (b - a));
    return sel(text, caret);
  }
  return sel(text, a, a + changed.length);
}

// Bold and italic: the selection, or a placeholder that is left selected.
export function wrap(s, mark, placeholder) {
  const inner = s.text.slice(s.start, s.end) || placeholder;
  const text = s.text.slice(0, s.start) + mark + inner + mark + s.text.slice(s.end);
  return sel(text, s.start + mark.length, s.start + mark.length + inner.length);
}
export const bold = (s) => wrap(s, '**', 'bold text');
export const italic = (s) => wrap(s, '*', 'italic text');

// No mark: level 2; level 1 or 2: one deeper; level 3 to 5: the mark goes.
export function heading(s) {
  return eachLine(s, (line) => {
    const m = /^(#{1,6})[ \t]+/.exec(line);
    if (!m) return `## ${line}`;
    const n = m[1].length;
    if (n <= 2) return `${'#'.repeat(n + 1)} ${line.slice(m[0].length)}`;
    if (n <= 5) return line.slice(m[0].length);
    return line;
  });
}

// "- " or "- [ ] " on and off for each line.
export function toggleList(s, task = false) {
  const [a, b] = lineSpan(s.text, s.start, s.end);
  const lines = s.text.slice(a, b).split('\n');
  const has = task ? (l) => /^\s*- \[[ xX/-]\] /.test(l) : (l) => /^\s*- (?!\[[ xX/-]\] )/.test(l);
  const all = lines.filter((l) => l.trim()).every(has);
  return eachLine(s, (line) => {
    if (!line.trim() && lines.length > 1) return line;
    const indent = /^\s*/.exec(line)[0];
    const rest = line.slice(indent.length);
    if (all) return indent + (task ? rest.replace(/^- \[[ xX/-]\] /, '') : rest.replace(/^- /, ''));
    const bare = rest.replace(/^(- \[[ xX/-]\] |[-*+] |\d+[.)] )/, '');
    return indent + (task ? '- [ ] ' : '- ') + bare;
  });
}

export function link(s) {
  const inner = s.text.slice(s.start, s.end);
  const text = `${s.text.slice(0, s.start)}[[${inner}${inner ? ']]' : ''}${s.text.slice(s.end)}`;
  return inner ? sel(text, s.start + 2, s.start + 2 + inner.length) : sel(text, s.start + 2);
}

// Inserts a block on lines of its own, with the caret at `caretAt` inside it.
function insertBlock(s, block, caretAt) {
  const before = s.text.slice(0, s.start);
  const after = s.text.slice(s.end);
  const lead = before && !before.endsWith('\n') ? '\n' : '';
  const tail = after.startsWith('\n') || !after ? '' : '\n';
  const text = before + lead + block + tail + after;
  const base = before.length + lead.length;
  return sel(text, base + caretAt[0], base + caretAt[1]);
}

export const QUESTION = '> [!question] Question\n> Answer: ';
export function question(s) {
  return insertBlock(s, QUESTION, [QUESTION.indexOf('Question'), QUESTION.indexOf('Question') + 'Question'.length]);
}

export const TABLE = '| Term | Definition |\n| --- | --- |\n|  |  |';
export function table(s) {
  const at = TABLE.lastIndexOf('|  |') + 2;
  return insertBlock(s, TABLE, [at, at]);
}

// Tab: two blanks before each selected line; Shift+Tab takes up to two (or a tab) away.
export function indent(s, out = false) {
  if (!out && s.start === s.end) return sel(`${s.text.slice(0, s.start)}  ${s.text.slice(s.end)}`, s.start + 2);
  return eachLine(s, (line) => (out ? line.replace(/^(\t| {1,2})/, '') : `  ${line}`));
}

// Enter on a list, task, numbered or quote line: the next line carries it on (numbers count
// up, ticked boxes start unticked); on an empty item the mark goes and the list ends. Null
// when Enter should just break the line.
export function enter(s) {
  if (s.start !== s.end) return null;
  const a = s.text.lastIndexOf('\n', s.start - 1) + 1;
  const line = s.text.slice(a, s.start);
  const m = /^(\s*)(?:(- \[[ xX/-]\] |[-*+] )|(\d{1,9})([.)]) |(>+ ?))(.*)$/.exec(line);
  if (!m) return null;
  const [, ws, bullet, num, dot, q, rest] = m;
  if (!rest.trim()) {
    // An empty item: the mark goes, the line stays blank.
    const text = s.text.slice(0, a) + s.text.slice(s.start);
    return sel(text, a);
  }
  let next;
  if (bullet) next = bullet.startsWith('- [') ? '- [ ] ' : bullet;
  else if (num) next = `${Number(num) + 1}${dot} `;
  else next = q.endsWith(' ') ? q : `${q} `;
  const ins = `\n${ws}${next}`;
  return sel(s.text.slice(0, s.start) + ins + s.text.slice(s.end), s.start + ins.length);
}

// The text typed after an open "[[" on the caret's line, or null.
export function linkQuery(text, caret) {
  const a = text.lastIndexOf('\n', caret - 1) + 1;
  const line = text.slice(a, caret);
  const at = line.lastIndexOf('[[');
  if (at < 0) return null;
  const q = line.slice(at + 2);
  if (q.includes(']]') || q.includes('|') || q.length > 100) return null;
  return { query: q, from: a + at + 2 };
}

// Up to `max` notes for a typed name: names starting with it, then names with a word starting
// with it, then names containing it; each group by most links. notes: [{ name, links }].
export function suggestNotes(notes, query, max = 8) {
  const q = String(query).trim().toLowerCase();
  const groups = [[], [], []];
  for (const n of notes) {
    const name = n.name.toLowerCase();
    if (!q) groups[0].push(n);
    else if (name.startsWith(q)) groups[0].push(n);
    else if (name.split(/[^\p{L}\p{N}]+/u).some((w) => w.startsWith(q))) groups[1].push(n);
    else if (name.includes(q)) groups[2].push(n);
  }
  const out = [];
  for (const g of groups) {
    g.sort((x, y) => y.links - x.links || x.name.localeCompare(y.name));
    for (const n of g) {
      if (out.length >= max) return out;
      out.push(n);
    }
  }
  return out;
}

// Completes an open link at `from` (where its name starts) with `name` and the brackets.
export function completeLink(s, from, name) {
  const after = s.text.slice(s.start);
  const close = after.startsWith(']]') ? 2 : 0;
  const text = `${s.text.slice(0, from)}${name}]]${after.slice(close)}`;
  const caret = from + name.length + 2;
  return sel(text, caret);
}

// Words outside the front matter.
export function wordCount(text) {
  let t = String(text).replace(/\r\n?/g, '\n');
  const fm = /^---\n[\s\S]*?\n---(\n|$)/.exec(t);
  if (fm) t = t.slice(fm[0].length);
  const m = t.match(/[\p{L}\p{N}][\p{L}\p{N}'’_-]*/gu);
  return m ? m.length : 0;
}

// The text of the comment blocks a sync script keeps up to date: from a comment that says
// start or begin up to the next one that says end, and single comments.
export function commentBlocks(text) {
  const t = String(text).replace(/\r\n?/g, '\n');
  const all = htmlComments(t);
  const out = [];
  for (let k = 0; k < all.length; k++) {
    const [from, to, inner] = all[k];
    if (!/\b(start|begin)\b/i.test(inner)) {
      out.push(t.slice(from, to));
      continue;
    }
    let e = k + 1;
    while (e < all.length && !/\bend\b/i.test(all[e][2])) e++;
    out.push(t.slice(from, e < all.length ? all[e][1] : t.length));
    k = e;
  }
  return out;
}

export function commentsChanged(before, after) {
  const a = commentBlocks(before), b = commentBlocks(after);
  return a.length !== b.length || a.some((x, k) => x !== b[k]);
}
