import { test } from 'node:test';
import assert from 'node:assert/strict';
import { renderMd, renderInline, calloutTint, OTHER_TINT } from '../../engine/page/src/tools/notes/markdown.js';

const exists = (t) => !['Missing', 'missing'].includes(t);
const md = (src, opts = {}) => renderMd(src, { exists, ...opts });

test('the reader turns each block rule into its HTML', () => {
  const cases = [
    ['heading levels', '# One\n###### Six', '<h1>One</h1><h6>Six</h6>'],
    ['seven hashes are a paragraph', '####### no', '<p>####### no</p>'],
    ['rule with blanks between', 'a\n\n- - -\n\n***', '<p>a</p><hr><hr>'],
    ['paragraph lines joined with breaks', 'one\ntwo\n\nthree', '<p>one<br>two</p><p>three</p>'],
    ['paragraph stops at a heading', 'text\n# Head', '<p>text</p><h1>Head</h1>'],
    ['plain quote', '> a\n> b', '<blockquote><p>a<br>b</p></blockquote>'],
    ['fence with language, escaped', '```js\nif (a < b) "x"\n```', '<pre class="md-code" data-lang="js"><code>if (a &lt; b) &quot;x&quot;</code></pre>'],
    ['tilde fence runs to the same fence', '~~~\n```\n~~~\nafter', '<pre class="md-code"><code>```</code></pre><p>after</p>'],
    ['unclosed fence runs to the end', '```\ncode', '<pre class="md-code"><code>code</code></pre>'],
    ['query languages shown as a note', '```dataview\nLIST\n```\n```tasks\nx\n```', '<div class="md-query">dataview list (shows inside Obsidian)</div><div class="md-query">tasks list (shows inside Obsidian)</div>'],
    ['table', '| a | b |\n| :-- | --: |\n| 1 | 2 |', '<table class="md-table"><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>'],
    ['table line without a separator is a paragraph', '| a | b |\n| 1 | 2 |', '<p>| a | b |</p><p>| 1 | 2 |</p>'],
    ['a wiki link alias bar is no cell border', '| [[A|B]] | c |\n|---|---|', '<table class="md-table"><thead><tr><th><a class="md-wiki" data-note="A" href="#" role="link">B</a></th><th>c</th></tr></thead><tbody></tbody></table>'],
    ['nested bullets', '- a\n  - b\n- c', '<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>'],
    ['tab indents one level', '- a\n\t- b', '<ul><li>a<ul><li>b</li></ul></li></ul>'],
    ['never more than one level deeper', '- a\n      - b', '<ul><li>a<ul><li>b</li></ul></li></ul>'],
    ['dashes then numbers at one depth start a numbered list', '- a\n1. b\n2) c', '<ul><li>a</li></ul><ol><li>b</li><li>c</li></ol>'],
    ['a numbered list keeps its first number', '3. c\n4. d', '<ol start="3"><li>c</li><li>d</li></ol>'],
    ['a blank line closes lists', '- a\n\n- b', '<ul><li>a</li></ul><ul><li>b</li></ul>'],
    ['tasks: blank is open, x X / - are done', '- [ ] a\n- [x] b\n- [/] c\n* [-] d',
      '<ul><li class="md-task"><input type="checkbox" disabled> a</li><li class="md-task done"><input type="checkbox" disabled checked> b</li><li class="md-task done"><input type="checkbox" disabled checked> c</li><li class="md-task done"><input type="checkbox" disabled checked> d</li></ul>'],
  ];
  for (const [name, src, want] of cases) assert.equal(md(src), want, name);
});

test('callouts are foldable boxes titled and tinted by their kind', () => {
  assert.equal(md('> [!tip]- Remember\n> the **rule**'),
    '<details class="md-callout" data-kind="tip" style="--tint:79,214,140"><summary>Remember</summary><div class="md-callout-body"><p>the <strong>rule</strong></p></div></details>');
  assert.match(md('> [!WARNING]\n> x'), /data-kind="warning" style="--tint:255,190,90" open><summary>Warning<\/summary>/);
  assert.match(md('> [!note]+ Open'), / open><summary>Open<\/summary>/);
  const tints = [
    ['note', '99,163,255'], ['todo', '99,163,255'], ['done', '79,214,140'], ['faq', '255,190,90'],
    ['bug', '255,107,138'], ['example', '179,136,255'], ['cite', '160,170,190'], ['tldr', '95,224,224'], ['mystery', OTHER_TINT],
  ];
  for (const [kind, rgb] of tints) assert.equal(calloutTint(kind), rgb, kind);
});

test('front matter becomes a property table, comments go, only for a whole note', () => {
  const src = '---\ntitle: "Cells"\ntags:\n  - bio\n  - exam\nempty:\n---\n<!-- sync:start -->kept<!-- sync:end -->\nBody<!-- a\nlong comment -->';
  assert.equal(md(src),
    '<table class="md-props"><tbody><tr><th>title</th><td><span class="md-chip">Cells</span></td></tr>'
    + '<tr><th>tags</th><td><span class="md-chip">bio</span><span class="md-chip">exam</span></td></tr>'
    + '<tr><th>empty</th><td><span class="md-empty">empty</span></td></tr></tbody></table><p>kept<br>Body</p>');
  assert.equal(md('<!-- a -->x', { whole: false }), '<p>&lt;!-- a --&gt;x</p>');
  assert.equal(md('---\nnot: closed'), '<hr><p>not: closed</p>');
});

test('inline rules in order, code spans untouched by the others', () => {
  const cases = [
    ['**b** __b__ *i* ==m== ~~s~~', '<strong>b</strong> <strong>b</strong> <em>i</em> <mark>m</mark> <del>s</del>'],
    ['`**not bold** [[x]]`', '<code>**not bold** [[x]]</code>'],
    ['_it_, snake_case_name', '<em>it</em>, snake_case_name'],
    ['2 * 3 * 4', '2 * 3 * 4'],
    ['#tag a#not #7no #a/b-c', '<span class="md-tag">#tag</span> a#not #7no <span class="md-tag">#a/b-c</span>'],
    ['![[diagram.png]]', '<span class="md-embed">diagram.png</span>'],
    ['![](x.png) ![A cell](y.png)', '<span class="md-img">image</span> <span class="md-img">A cell</span>'],
    ['[[Cells#Membrane|the wall]]', '<a class="md-wiki" data-note="Cells" data-sub="Membrane" href="#" role="link">the wall</a>'],
    ['[[Cells^b1]]', '<a class="md-wiki" data-note="Cells" data-sub="^b1" href="#" role="link">Cells</a>'],
    ['[[Missing]]', '<a class="md-wiki missing" data-note="Missing" title="This note doesn&#39;t exist yet" href="#" role="link">Missing</a>'],
    ['[site](https://ex.org/a_(b)) end', '<a class="md-ext" href="https://ex.org/a_(b)" target="_blank" rel="noopener noreferrer">site</a> end'],
    ['see https://ex.org/x?a=1&b=2.', 'see <a class="md-ext" href="https://ex.org/x?a=1&amp;b=2" target="_blank" rel="noopener noreferrer">https://ex.org/x?a=1&amp;b=2</a>.'],
  ];
  for (const [src, want] of cases) assert.equal(renderInline(src, { exists }), want, src);
});

test('note text never becomes markup: tags, attributes and addresses are escaped or refused', () => {
  const cases = [
    ['<img src=x onerror=alert(1)>', '<p>&lt;img src=x onerror=alert(1)&gt;</p>'],
    ['<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
    // A quote in a wiki target can't leave its attribute, and no rule reaches inside one.
    ['[["onmouseover="x]]', '<p><a class="md-wiki" data-note="&quot;onmouseover=&quot;x" href="#" role="link">&quot;onmouseover=&quot;x</a></p>'],
    ['[[a**b**c|**x**]]', '<p><a class="md-wiki" data-note="a**b**c" href="#" role="link">**x**</a></p>'],
    ['[[#x y]] and [[==m==]]', '<p><a class="md-wiki" data-note="" data-sub="x y" href="#" role="link">x y</a> and <a class="md-wiki" data-note="==m==" href="#" role="link">==m==</a></p>'],
    ['[x](javascript:alert(1))', '<p><span class="md-badlink">x</span></p>'],
    ['[x](data:text/html,<b>)', '<p><span class="md-badlink">x</span></p>'],
    ['[x](vbscript:y) [y](file:///etc/passwd) [z](obsidian://open)', '<p><span class="md-badlink">x</span> <span class="md-badlink">y</span> <span class="md-badlink">z</span></p>'],
    ['[q](https://ex.org/"onclick="a)', '<p><a class="md-ext" href="https://ex.org/%22onclick=%22a" target="_blank" rel="noopener noreferrer">q</a></p>'],
    ['https://ex.org/<b>', '<p><a class="md-ext" href="https://ex.org/" target="_blank" rel="noopener noreferrer">https://ex.org/</a>&lt;b&gt;</p>'],
    ['```"><img>\nx\n```', '<pre class="md-code"><code>x</code></pre>'],
    ['> [!x"><img src=y>] t', '<blockquote><p>[!x&quot;&gt;&lt;img src=y&gt;] t</p></blockquote>'],
    ['a\u0000 1\u0001b', '<p>a\uFFFD 1\uFFFDb</p>'],
  ];
  for (const [src, want] of cases) assert.equal(md(src), want, src);
});

test('deep quotes and long lines stay bounded', () => {
  const html = md(`${'>'.repeat(100000)} x`);
  assert.equal(html.split('<blockquote>').length - 1, 12);
  assert.ok(html.includes('&gt;'));
  const long = md(`${'**a '.repeat(20000)}`);
  assert.ok(long.startsWith('<p>'));
});

// Each of these took from a minute to hours when a pattern searched from every opener to the end
// of the line; they must take one pass. The time-out only stops a hang: a pass is milliseconds.
test('lines of unclosed brackets, links and comments are read in one pass', { timeout: 120000 }, () => {
  const cases = [
    ['unclosed wiki links', '[['.repeat(100000), (h) => h === `<p>${'[['.repeat(100000)}</p>`],
    ['unclosed embeds', `${'![['.repeat(100000)}]]`, (h) => h.startsWith('<p>![[![[') && !h.includes('md-embed')],
    ['labels never closed', '[a]('.repeat(50000), (h) => !h.includes('<a ')],
    ['images never closed', '![a](x'.repeat(50000), (h) => !h.includes('md-img')],
    ['titles never closed', '[a](x y'.repeat(40000), (h) => !h.includes('md-ext')],
    ['comments never closed', '<!--'.repeat(50000), (h) => h === `<p>${'&lt;!--'.repeat(50000)}</p>`],
    ['one comment closed at the end', `${'<!--'.repeat(50000)}-->after`, (h) => h === '<p>after</p>'],
  ];
  for (const [what, src, ok] of cases) assert.ok(ok(md(src, { whole: true })), what);
  // Links right after an unclosed bracket still work.
  assert.equal(renderInline('[see [site](https://a.example/x)', { exists }),
               '[see <a class="md-ext" href="https://a.example/x" target="_blank" rel="noopener noreferrer">site</a>');
});

test('a link finds its note: the exact path first, else the shortest path with that name', async () => {
  const { findNote } = await import('../../engine/page/src/tools/notes/windows.js');
  const nodes = [
    { n: 'Cells', p: 'Biology/Unit 1/Cells' }, { n: 'Cells', p: 'Biology/Cells' }, { n: 'Cells', p: 'Old Notes/Archive/Cells' },
    { n: 'Gone', p: 'Gone' }, { n: 'Cells', p: 'Cells Extra/Cells' },
  ];
  const dead = [0, 0, 0, 1, 0];
  const cases = [['Cells', 1], ['cells.md', 1], ['Biology/Unit 1/Cells', 0], ['old notes/archive/cells', 2], ['Gone', -1], ['Nowhere', -1], ['', -1], ['Biology\\Cells', 1]];
  for (const [target, want] of cases) assert.equal(findNote(nodes, dead, target), want, target);
});
