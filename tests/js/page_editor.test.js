import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as ops from '../../engine/page/src/tools/notes/edit_ops.js';

// A text with the selection marked: "|" the caret, "«" and "»" a selection.
function parse(s) {
  const a = s.indexOf('«'), c = s.indexOf('|');
  if (c >= 0) return { text: s.replace('|', ''), start: c, end: c };
  const text = s.replace('«', '').replace('»', '');
  return { text, start: a, end: s.indexOf('»') - 1 };
}
function show(r) {
  if (!r) return null;
  if (r.start === r.end) return `${r.text.slice(0, r.start)}|${r.text.slice(r.start)}`;
  return `${r.text.slice(0, r.start)}«${r.text.slice(r.start, r.end)}»${r.text.slice(r.end)}`;
}

test('toolbar operations on the selection', () => {
  const cases = [
    ['bold wraps the selection', ops.bold, 'a «word» b', 'a **«word»** b'],
    ['bold with nothing selected types a placeholder', ops.bold, 'a |', 'a **«bold text»**'],
    ['italic', ops.italic, '|', '*«italic text»*'],
    ['heading: no mark becomes level 2', ops.heading, 'Ti|tle', '## Ti|tle'],
    ['heading: level 1 goes one deeper', ops.heading, '# T|', '## T|'],
    ['heading: level 2 goes one deeper', ops.heading, '## T|', '### T|'],
    ['heading: level 3 to 5 loses its mark', ops.heading, '##### T|', 'T|'],
    ['heading on each selected line', ops.heading, '«a\n# b\n### c»', '«## a\n## b\nc»'],
    ['list on', (s) => ops.toggleList(s, false), '«a\nb»', '«- a\n- b»'],
    ['list off', (s) => ops.toggleList(s, false), '«- a\n- b»', '«a\nb»'],
    ['task on replaces a bullet', (s) => ops.toggleList(s, true), '- a|', '- [ ] a|'],
    ['task off', (s) => ops.toggleList(s, true), '«- [x] a»', '«a»'],
    ['a selection ending after a line break leaves the next line', ops.heading, '«a\n»b', '«## a»\nb'],
    ['link wraps the selection', ops.link, 'see «Cells» now', 'see [[«Cells»]] now'],
    ['link with nothing selected types [[', ops.link, 'see |', 'see [[|'],
    ['question callout on a line of its own', ops.question, 'text|', 'text\n> [!question] «Question»\n> Answer: '],
  ];
  for (const [name, op, input, want] of cases) assert.equal(show(op(parse(input))), want, name);
  const t = ops.table(parse('|'));
  assert.equal(t.text, ops.TABLE);
  assert.equal(t.text.slice(0, t.start).split('\n').length, 3);
  assert.equal(t.text[t.start - 1], ' ');
});

test('Tab indents, Shift+Tab outdents the selected lines', () => {
  const cases = [
    [false, 'a|', 'a  |'],
    [false, '«- a\n- b»', '«  - a\n  - b»'],
    [true, '«  - a\n\t- b\n- c»', '«- a\n- b\n- c»'],
    [true, '    x|', '  x|'],
  ];
  for (const [out, input, want] of cases) assert.equal(show(ops.indent(parse(input), out)), want, input);
});

test('Enter continues lists, tasks, numbers and quotes, and ends them on an empty item', () => {
  const cases = [
    ['- a|', '- a\n- |'],
    ['  * a|', '  * a\n  * |'],
    ['- [x] done|', '- [x] done\n- [ ] |'],
    ['9. nine|', '9. nine\n10. |'],
    ['1) one|', '1) one\n2) |'],
    ['> quoted|', '> quoted\n> |'],
    ['- a\n- |', '- a\n|'],
    ['3. |', '|'],
    ['plain|', null],
    ['«- a»', null],
  ];
  for (const [input, want] of cases) assert.equal(show(ops.enter(parse(input))), want, input);
});

test('[[ suggestions: starts, then word starts, then contains; each by most links; at most 8', () => {
  const notes = [
    { name: 'Membrane', links: 1 }, { name: 'Cell wall', links: 2 }, { name: 'Cells', links: 9 },
    { name: 'Plant cells', links: 5 }, { name: 'Excellent', links: 50 }, { name: 'Mitosis', links: 3 },
  ];
  assert.deepEqual(ops.suggestNotes(notes, 'cel').map((n) => n.name), ['Cells', 'Cell wall', 'Plant cells', 'Excellent']);
  const many = Array.from({ length: 20 }, (_, k) => ({ name: `Note ${k}`, links: k }));
  assert.equal(ops.suggestNotes(many, 'note').length, 8);
  assert.equal(ops.suggestNotes(many, 'note')[0].name, 'Note 19');
  assert.deepEqual(ops.linkQuery('see [[Cel', 9), { query: 'Cel', from: 6 });
  assert.equal(ops.linkQuery('see [[Cells]] x', 15), null);
  assert.equal(ops.linkQuery('[[a\nb', 5), null);
  assert.equal(show(ops.completeLink(parse('see [[Ce|'), 6, 'Cells')), 'see [[Cells]]|');
  assert.equal(show(ops.completeLink(parse('see [[Ce|]] x'), 6, 'Cells')), 'see [[Cells]]| x');
});

test('words are counted outside the front matter', () => {
  assert.equal(ops.wordCount('---\ntitle: a b c\n---\nOne two, three-four.\n'), 3);
  assert.equal(ops.wordCount(''), 0);
  assert.equal(ops.wordCount('---\nnot closed'), 2);
});

test('a change inside a sync-kept comment block is noticed, one outside is not', () => {
  const base = 'Mine\n<!-- canvas:start -->\nDue Friday\n<!-- canvas:end -->\n<!-- note -->\nEnd';
  const cases = [
    [base.replace('Mine', 'My text'), false],
    [base.replace('Due Friday', 'Due Monday'), true],
    [base.replace('<!-- note -->', '<!-- my note -->'), true],
    [base.replace('<!-- canvas:end -->\n', ''), true],
    [base, false],
  ];
  for (const [after, want] of cases) assert.equal(ops.commentsChanged(base, after), want, after);
  assert.deepEqual(ops.commentBlocks('<!-- begin -->x<!-- middle -->y<!-- END -->z'), ['<!-- begin -->x<!-- middle -->y<!-- END -->']);
  const blocks = [
    ['a begin never ended runs to the end', 'a<!-- start -->b<!-- c -->d', ['<!-- start -->b<!-- c -->d']],
    ['single comments, one after an end', '<!-- x --><!-- begin -->y<!-- end --><!-- z -->', ['<!-- x -->', '<!-- begin -->y<!-- end -->', '<!-- z -->']],
    ['unclosed openers hold no comment', `${'<!--'.repeat(30000)}`, []],
    ['the first closer ends the comment', '<!-- a <!-- b --> c -->', ['<!-- a <!-- b -->']],
  ];
  for (const [what, text, want] of blocks) assert.deepEqual(ops.commentBlocks(text), want, what);
});

test('notes the sync writes are read-only by name', () => {
  const cases = [['Canvas Tasks', true], ['School/canvas tasks', true], ['Bio Calendar', true], ['calendar.md', true], ['Calendars', false], ['Canvas tasks 2', false], ['Cells', false]];
  for (const [p, want] of cases) assert.equal(ops.isProtectedName(p), want, p);
});
