// The page's Markdown reader: note text in, HTML out. This is the one place markup is made
// from note text, so every piece of the note is escaped before any tag is added, generated
// elements are set aside as tokens while later rules run (a rule can never reach into an
// attribute), and outside links are made only from http: and https: addresses. No raw HTML
// of a note ever passes through.

const ESC = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;'
};
export function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (c) => ESC[c]);
}
const UNESC = {
  '&amp;': '&',
  '&lt;': '<',
  '&gt;': '>',
  '&quot;': '"',
  '&#39;': "'"
};
function unescapeHtml(s) {
  return s.replace(/&(?:amp|lt|gt|quot|#39);/g, (e) => UNESC[e]);
}

// Callout tints (red, green, blue) by kind.
const TINTS = [
  [['note', 'info', 'todo'], '99,163,255'],
  [['tip', 'hint', 'important', 'success', 'check', 'done'], '79,214,140'],
  [['question', 'help', 'faq', 'warning', 'caution', 'attention'], '255,190,90'],
  [['danger', 'error', 'failure', 'fail', 'bug'], '255,107,138'],
  [['example'], '179,136,255'],
  [['quote', 'cite'], '160,170,190'],
  [['abstract', 'summary', 'tldr'], '95,224,224'],
];
const TINT_OF = new Map(TINTS.flatMap(([kinds, rgb]) => kinds.map((k) => [k, rgb])));
export const OTHER_TINT = '127,231,255';
export function calloutTint(kind) {
  return TINT_OF.get(String(kind).toLowerCase()) || OTHER_TINT;
}

// Fenced blocks of these languages are queries that only Obsidian's plugins can run.
const QUERY_LANGS = new Set(['dataview', 'dataviewjs', 'tasks', 'query']);
// Quotes inside quotes are drawn by calling the reader again; deeper than this they are text,
// so a line of a hundred thousand ">" can't exhaust the stack.
const MAX_DEPTH = 12;

const RE = {
  fence: /^\s*(`{3,}|~{3,})\s*([\w+#.-]*)/,
  heading: /^(#{1,6})[ \t]+(.*)$/,
  rule: /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/,
  quote: /^\s*>/,
  tableLine: /^\s*\|.*\|\s*$/,
  tableSep: /^\s*\|?\s*:?-{2,}/,
  item: /^([ \t]*)([-*+]|\d{1,9}[.)])[ \t]+(.*)$/,
  task: /^\[([ xX/-])\][ \t]+(.*)$/,
  callout: /^\[!([\w-]+)\]([+-]?)[ \t]*(.*)$/,
};

function isItem(line) {
  return RE.item.test(line);
}

// A line that ends a paragraph (besides a blank one).
function startsBlock(line) {
  return RE.heading.test(line) || RE.quote.test(line) || isItem(line) || RE.fence.test(line) || RE.tableLine.test(line);
}

// Splits a table line into its cells: a bar inside a wiki link or after a backslash is text.
function cells(line) {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|') && !s.endsWith('\\|')) s = s.slice(0, -1);
  const out = [];
  let cur = '';
  let wiki = 0;
  for (let k = 0; k < s.length; k++) {
    const c = s[k];
    if (c === '\\' && s[k + 1] === '|') {
      cur += '|';
      k++;
    } else if (c === '[' && s[k + 1] === '[') {
      wiki++;
      cur += '[[';
      k++;
    } else if (c === ']' && s[k + 1] === ']' && wiki > 0) {
      wiki--;
      cur += ']]';
      k++;
    } else if (c === '|' && !wiki) {
      out.push(cur.trim());
      cur = '';
    } else {
      cur += c;
    }
  }
  out.push(cur.trim());
  return out;
}

// Front matter: "---", lines, "---" at the very start. Returns [rows, lines used] or null.
function frontMatter(lines) {
  if (lines[0] === undefined || lines[0].trim() !== '---') return null;
  let end = -1;
  for (let k = 1; k < lines.length; k++) {
    if (lines[k].trim() === '---') {
      end = k;
      break;
    }
  }
  if (end < 0) return null;
  const rows = [];
  for (let k = 1; k < end; k++) {
    const line = lines[k];
    const kv = /^([\w -]+?)\s*:\s*(.*)$/.exec(line);
    const li = /^\s*-\s+(.*)$/.exec(line);
    if (kv && !/^\s/.test(line)) {
      const v = unquote(kv[2].trim());
      rows.push({ key: kv[1].trim(), values: v ? [v] : [] });
    } else if (li && rows.length) {
      const v = unquote(li[1].trim());
      if (v) rows[rows.length - 1].values.push(v);
    }
  }
  return [rows, end + 1];
}

function unquote(v) {
  if (v.length >= 2 && ((v[0] === '"' && v.endsWith('"')) || (v[0] === "'" && v.endsWith("'")))) return v.slice(1, -1);
  return v;
}

function propsTable(rows) {
  if (!rows.length) return '';
  const body = rows.map((r) => {
                     const chips = r.values.length ?
                         r.values.map((v) => `<span class="md-chip">${escapeHtml(v)}</span>`).join('') :
                         '<span class="md-empty">empty</span>';
                     return `<tr><th>${escapeHtml(r.key)}</th><td>${chips}</td></tr>`;
                   })
                   .join('');
  return `<table class="md-props"><tbody>${body}</tbody></table>`;
}

// `exists(target)`: whether a wiki link's note is there (missing ones are marked).
export function renderInline(text, {exists = () => true} = {}) {
  const tokens = [];
  const keep = (html) => `\u0000${tokens.push(html) - 1}\u0001`;
  let s = escapeHtml(text);
  // Code spans first: nothing inside them is a rule.
  s = s.replace(/`([^`\n]+)`/g, (_, code) => keep(`<code>${code}</code>`));
  // An embed shows its name as a placeholder.
  s = s.replace(/!\[\[([^\[\]\n]+)\]\]/g, (_, name) => keep(`<span class="md-embed">${name.split('|')[0]}</span>`));
  s = s.replace(
      /\[\[([^\[\]|#^\n]*)(?:([#^])([^\[\]|\n]*))?(?:\|([^\[\]\n]*))?\]\]/g, (all, target, mark, sub, alias) => {
        const t = target.trim();
        const label = alias !== undefined && alias.trim() ? alias.trim() : t || (sub || '').trim();
        if (!label) return all;
        const there = !t || exists(unescapeHtml(t));
        const attrs = [`class="md-wiki${there ? '' : ' missing'}"`, `data-note="${t}"`];
        if (mark && sub && sub.trim()) attrs.push(`data-sub="${mark === '#' ? '' : '^'}${sub.trim()}"`);
        if (!there) attrs.push('title="This note doesn&#39;t exist yet"');
        return keep(`<a ${attrs.join(' ')} href="#" role="link">${label}</a>`);
      });
  // No part of a link's pattern runs over a bracket or parenthesis it doesn't close: from each
  // "[" the search stops at the next one, so a line of unclosed brackets costs its length, not
  // its length squared.
  s = s.replace(/!\[([^\[\]\n]*)\]\((?:[^()\n]|\([^()\n]*\))*\)/g,
                (_, alt) => keep(`<span class="md-img">${alt.trim() || 'image'}</span>`));
  s = s.replace(/\[([^\[\]\n]+)\]\(\s*((?:[^()\s]|\([^()\s]*\))+)(?:\s+[^()\n]*)?\)/g, (_, label, url) => {
    const href = webAddress(unescapeHtml(url));
    return keep(href ? outside(href, label) : `<span class="md-badlink">${label}</span>`);
  });
  s = s.replace(/\bhttps?:\/\/(?:(?!&lt;|&gt;|&quot;|&#39;)[^\s\u0000\u0001])+/g, (m) => {
    const trail = /[.,;:!?)]+$/.exec(m);
    const url = trail ? m.slice(0, -trail[0].length) : m;
    const href = webAddress(unescapeHtml(url));
    return (href ? keep(outside(href, url)) : url) + (trail ? trail[0] : '');
  });
  s = s.replace(/\*\*(?=\S)(.+?)\*\*|__(?=\S)(.+?)__/g, (_, a, b) => `<strong>${a ?? b}</strong>`);
  s = s.replace(/\*(?=\S)([^*\n]+?)\*/g, '<em>$1</em>');
  s = s.replace(/(^|[\s\p{P}])_(?=\S)([^_\n]+?)_(?=$|[\s\p{P}])/gu, '$1<em>$2</em>');
  s = s.replace(/==(?=\S)(.+?)==/g, '<mark>$1</mark>');
  s = s.replace(/~~(?=\S)(.+?)~~/g, '<del>$1</del>');
  s = s.replace(
      /(^|\s)#(\p{L}[\p{L}\p{N}_/-]*)/gu, (_, pre, tag) => `${pre}${keep(`<span class="md-tag">#${tag}</span>`)}`);
  // Tokens may hold earlier tokens (a code span in a link label): expand until none is left.
  const expand = (str) => str.replace(/\u0000(\d+)\u0001/g, (_, n) => expand(tokens[Number(n)] ?? ''));
  return expand(s);
}

function outside(href, label) {
  return `<a class="md-ext" href="${escapeHtml(href)}" target="_blank" rel="noopener noreferrer">${label}</a>`;
}

// The address when it is a web address (http or https), else null.
export function webAddress(url) {
  try {
    const u = new URL(String(url).trim());
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : null;
  } catch {
    return null;
  }
}

// opts: whole (a whole note: front matter and comments), exists (wiki link check).
export function renderMd(text, opts = {}) {
  const src = String(text ?? '').replace(/\u0000|\u0001/g, '\uFFFD').replace(/\r\n?/g, '\n');
  return renderBlocks(src, opts, 0);
}

// The HTML comments of a text, each as [start, end, inner text], found in one pass: a comment
// runs to the first "-->" after it, and once one doesn't close, no later one can.
export function htmlComments(t) {
  const out = [];
  for (let at = 0;;) {
    const open = t.indexOf('<!--', at);
    if (open < 0) break;
    const close = t.indexOf('-->', open + 4);
    if (close < 0) break;
    out.push([open, close + 3, t.slice(open + 4, close)]);
    at = close + 3;
  }
  return out;
}

function withoutComments(t) {
  let out = '';
  let at = 0;
  for (const [from, to] of htmlComments(t)) {
    out += t.slice(at, from);
    at = to;
  }
  return out + t.slice(at);
}

function renderBlocks(src, opts, depth) {
  const whole = opts.whole !== false && depth === 0;
  let body = src;
  let out = '';
  if (whole) {
    const lines0 = body.split('\n');
    const fm = frontMatter(lines0);
    if (fm) {
      out += propsTable(fm[0]);
      body = lines0.slice(fm[1]).join('\n');
    }
    body = withoutComments(body);
  }
  const inline = (t) => renderInline(t, opts);
  const lines = body.split('\n');
  const lists = []; // open lists, outermost first: 'ul' | 'ol'
  const closeLists = (to = 0) => {
    while (lists.length > to) out += `</li></${lists.pop()}>`;
  };
  let k = 0;
  while (k < lines.length) {
    const line = lines[k];
    if (!line.trim()) {
      closeLists();
      k++;
      continue;
    }
    const fence = RE.fence.exec(line);
    if (fence) {
      closeLists();
      const mark = fence[1].slice(0, 3);
      const lang = fence[2].toLowerCase();
      const code = [];
      k++;
      while (k < lines.length && !lines[k].trimStart().startsWith(mark)) code.push(lines[k++]);
      k++;
      if (QUERY_LANGS.has(lang)) out += `<div class="md-query">${escapeHtml(lang)} list (shows inside Obsidian)</div>`;
      else
        out += `<pre class="md-code"${lang ? ` data-lang="${escapeHtml(lang)}"` : ''}><code>${
            escapeHtml(code.join('\n'))}</code></pre>`;
      continue;
    }
    const h = RE.heading.exec(line);
    if (h) {
      closeLists();
      const n = h[1].length;
      out += `<h${n}>${inline(h[2].replace(/[ \t]+#+[ \t]*$/, '').trim())}</h${n}>`;
      k++;
      continue;
    }
    if (RE.rule.test(line)) {
      closeLists();
      out += '<hr>';
      k++;
      continue;
    }
    if (RE.quote.test(line)) {
      closeLists();
      const inner = [];
      while (k < lines.length && RE.quote.test(lines[k])) inner.push(lines[k++].replace(/^\s*> ?/, ''));
      out += quote(inner, opts, depth);
      continue;
    }
    if (RE.tableLine.test(line) && k + 1 < lines.length && RE.tableSep.test(lines[k + 1])) {
      closeLists();
      const head = cells(line);
      let html =
          `<table class="md-table"><thead><tr>${head.map((c) => `<th>${inline(c)}</th>`).join('')}</tr></thead><tbody>`;
      k += 2;
      while (k < lines.length && RE.tableLine.test(lines[k])) {
        html += `<tr>${cells(lines[k]).map((c) => `<td>${inline(c)}</td>`).join('')}</tr>`;
        k++;
      }
      out += `${html}</tbody></table>`;
      continue;
    }
    const item = RE.item.exec(line);
    if (item) {
      const width = item[1].replace(/\t/g, '  ').length;
      const want = Math.min(Math.floor(width / 2), lists.length);
      const type = /\d/.test(item[2]) ? 'ol' : 'ul';
      closeLists(want + 1);
      if (lists.length === want + 1 && lists[want] !== type) closeLists(want);
      if (lists.length === want + 1) {
        out += '</li>';
      } else {
        const start = type === 'ol' ? parseInt(item[2], 10) : 1;
        out += start !== 1 ? `<ol start="${start}">` : `<${type}>`;
        lists.push(type);
      }
      const task = RE.task.exec(item[3]);
      if (task) {
        const done = task[1] !== ' ';
        out += `<li class="md-task${done ? ' done' : ''}"><input type="checkbox" disabled${done ? ' checked' : ''}> ${
            inline(task[2])}`;
      } else {
        out += `<li>${inline(item[3])}`;
      }
      k++;
      continue;
    }
    // An indented line under a list item carries on that item.
    if (lists.length && /^[ \t]/.test(line)) {
      out += `<br>${inline(line.trim())}`;
      k++;
      continue;
    }
    closeLists();
    const para = [line];
    k++;
    while (k < lines.length && lines[k].trim() && !startsBlock(lines[k])) para.push(lines[k++]);
    out += `<p>${para.map((l) => inline(l.trim())).join('<br>')}</p>`;
  }
  closeLists();
  return out;
}

function quote(inner, opts, depth) {
  const sub = depth + 1 < MAX_DEPTH ? (t) => renderBlocks(t, opts, depth + 1) : (t) => `<p>${escapeHtml(t)}</p>`;
  const c = RE.callout.exec(inner[0] || '');
  if (!c) return `<blockquote>${sub(inner.join('\n'))}</blockquote>`;
  const kind = c[1].toLowerCase();
  const title =
      c[3].trim() ? renderInline(c[3].trim(), opts) : escapeHtml(kind.charAt(0).toUpperCase() + kind.slice(1));
  const open = c[2] === '-' ? '' : ' open';
  return `<details class="md-callout" data-kind="${escapeHtml(kind)}" style="--tint:${calloutTint(kind)}"${open}>` +
      `<summary>${title}</summary><div class="md-callout-body">${sub(inner.slice(1).join('\n'))}</div></details>`;
}
