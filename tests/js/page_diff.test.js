import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lineOps, diffRows, wordPair, summary, diff, gapText } from '../../engine/page/src/tools/history/diff.js';

// Rows written compactly: ' x' kept, '-x' removed, '+x' added, '~old|new' a word pair, '…N' a gap.
function short(rows) {
  return rows.map((r) => {
    if (r.kind === 'gap') return `…${r.n}`;
    if (r.kind === 'pair') return `~${r.old.map(([k, v]) => (k === '-' ? `[${v}]` : v)).join('')}|${r.new.map(([k, v]) => (k === '+' ? `{${v}}` : v)).join('')}`;
    return ({ same: ' ', del: '-', add: '+' })[r.kind] + r.text;
  });
}
const L = (n, p = 'l') => Array.from({ length: n }, (_, k) => `${p}${k + 1}`).join('\n');

test('texts in, rows out', () => {
  const cases = [
    ['equal texts', 'a\nb', 'a\nb', ['…2'], 'No differences.'],
    ['one line added at the end', 'a', 'a\nb', [' a', '+b'], '+1 \u22120 lines'],
    ['removal preferred when the table ties', 'a\nx\nc', 'a\ny\nc', [' a', '~[x]|{y}', ' c'], '+1 \u22121 lines'],
    ['a run of two is no pair', 'a\nb', 'c\nd', ['-a', '-b', '+c', '+d'], '+2 \u22122 lines'],
    ['pair only when one and one', 'x\nkeep', 'y\nz\nkeep', ['-x', '+y', '+z', ' keep'], '+2 \u22121 lines'],
    ['words: only the changed word is marked', 'the cell wall', 'the plant cell wall', ['~the cell wall|the {plant }cell wall'], '+1 \u22121 lines'],
    ['CR LF counts as LF', 'a\r\nb', 'a\nb', ['…2'], 'No differences.'],
    ['empty to text', '', 'a', ['~|{a}'], '+1 \u22121 lines'],
  ];
  for (const [name, a, b, rows, sum] of cases) {
    const d = diff(a, b);
    assert.deepEqual(short(d.rows), rows, name);
    assert.equal(d.summary, sum, name);
  }
});

test('only changed lines with three lines of context; hidden runs are counted', () => {
  const a = L(20);
  const b = a.replace('l10\n', 'l10 changed\n');
  assert.deepEqual(short(diff(a, b).rows), ['…6', ' l7', ' l8', ' l9', '~l10|l10{ changed}', ' l11', ' l12', ' l13', '…7']);
  // Two changes six apart share their context; seven apart get a gap of one between.
  const six = diff(L(20), L(20).replace('l5\n', 'X\n').replace('l12\n', 'Y\n')).rows;
  assert.equal(six.filter((r) => r.kind === 'gap').length, 2);
  const seven = diff(L(20), L(20).replace('l5\n', 'X\n').replace('l13\n', 'Y\n')).rows;
  assert.deepEqual(seven.filter((r) => r.kind === 'gap').map((r) => r.n), [1, 1, 4]);
  assert.equal(gapText(1), '\u22ef 1 unchanged line');
  assert.equal(gapText(7), '\u22ef 7 unchanged lines');
});

test('line numbers follow each side', () => {
  const rows = diffRows(lineOps('a\nb\nc', 'a\nx\ny\nc'));
  assert.deepEqual(rows.map((r) => [r.kind, r.a ?? null, r.b ?? null]), [['same', 1, 1], ['del', 2, null], ['add', null, 2], ['add', null, 3], ['same', 3, 4]]);
});

test('over the line cap the middle is all removed, then all added', () => {
  // The line k is common to both middles; the LCS keeps it, the fallback does not.
  // 2,000 x 2,000 middle lines is exactly the cap: still compared.
  const a = `top\nk\n${L(1999, 'a')}\nbottom`;
  const b = `top\n${L(1999, 'b')}\nk\nbottom`;
  assert.equal(summary(lineOps(a, b)), '+1999 \u22121999 lines');
  // One line more on one side is over it: nothing in the middle is matched.
  const c = `top\nk\n${L(2000, 'a')}\nbottom`;
  const over = lineOps(c, b);
  assert.equal(summary(over), '+2000 \u22122001 lines');
  assert.match(over.map(([k]) => k).join(''), /^=-{2001}\+{2000}=$/);
  // A small cap shows the same rule on a small text.
  assert.deepEqual(lineOps('a\nb\nc', 'a\nc\nd', 1).map(([k, v]) => k + v), ['=a', '-b', '-c', '+c', '+d']);
});

test('over the word cap a lone changed line is struck out whole', () => {
  const words = (n, w) => Array.from({ length: n }, () => w).join(' ');
  // 101 words each side: 201 parts squared is over 40,000.
  const p = wordPair(words(101, 'a'), `${words(100, 'a')} b`);
  assert.deepEqual(p.old.map(([k]) => k), ['-']);
  assert.deepEqual(p.new.map(([k]) => k), ['+']);
  const q = wordPair('one two', 'one three');
  assert.deepEqual(q, { old: [['=', 'one '], ['-', 'two']], new: [['=', 'one '], ['+', 'three']] });
});
