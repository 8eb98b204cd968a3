// Draws the rows of diff.js: every text goes in as text.
import {el} from '../../ui/dom.js';

export function diffView({rows, summary}) {
  const list = el('div', { cls: 'diff-rows', attrs: { role: 'table' } });
  for (const r of rows) {
    if (r.kind === 'gap') {
      list.append(el('div', { cls: 'diff-row gap', text: r.text }));
    } else if (r.kind === 'pair') {
      const parts = (items, mark) => items.map(([k, v]) => (k === '=' ? v : el(mark, { text: v })));
      list.append(
          el('div', { cls: 'diff-row del' },
             [el('span', { cls: 'diff-n', text: String(r.a) }), el('span', { cls: 'diff-t' }, parts(r.old, 's'))]));
      list.append(
          el('div', { cls: 'diff-row add' },
             [el('span', { cls: 'diff-n', text: String(r.b) }), el('span', { cls: 'diff-t' }, parts(r.new, 'ins'))]));
    } else {
      const n = r.kind === 'add' ? r.b : r.a;
      list.append(
          el('div', { cls: `diff-row ${r.kind}` },
             [el('span', { cls: 'diff-n', text: String(n) }), el('span', { cls: 'diff-t', text: r.text || ' ' })]));
    }
  }
  return el('div', { cls: 'diff' }, [el('div', { cls: 'diff-sum', text: summary }), list]);
}
