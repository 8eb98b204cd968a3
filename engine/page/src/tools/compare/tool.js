// Two notes side by side, rendered by the note reader, with the words they share marked in
// both and the vocabulary terms both use.
import {el, clear, toast} from '../../ui/dom.js';
import {button, hubFor} from '../../study/view.js';
import {renderMd} from '../notes/markdown.js';
import {SHARED_SHOWN, lineCounts, markRuns, pickNotes, sharedWords, vocabInBoth} from '../../extras/compare.js';

// Marks the shared words inside rendered text: text nodes are split, never re-parsed.
function markWords(root, words) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
  for (const n of nodes) {
    const runs = markRuns(n.nodeValue, words);
    if (!runs.some((r) => r.hit)) continue;
    const f = document.createDocumentFragment();
    for (const r of runs) f.append(r.hit ? el('mark', { cls: 'ex-shared', text: r.t }) : document.createTextNode(r.t));
    n.replaceWith(f);
  }
}

class Compare {
  constructor(ctx) {
    this.ctx = ctx;
    this.a = ctx.app.selected;
    this.b = -1;
  }

  open() {
    const { wm } = this.ctx;
    this.win =
        wm.open('compare', { title: 'Compare two notes', w: 980, h: 640, resizable: true, cls: 'st-win ex-win' });
    this.draw();
  }

  picker(side) {
    const g = this.ctx.app.graph;
    const input = el('input', {
      attrs:
          { type: 'search', placeholder: 'Find a note to compare', 'aria-label': 'Find a note', name: `pick-${side}` }
    });
    const list = el('div', { cls: 'ex-picks' });
    input.addEventListener('input', () => {
      clear(list);
      const skip = side === 'a' ? this.b : this.a;
      for (const i of pickNotes(g, input.value, skip))
        list.append(button(g.nodes[i].n, () => {
          this[side] = i;
          this.draw();
        }));
    });
    return el('div', { cls: 'ex-pick' }, [input, list]);
  }

  async draw() {
    const { app } = this.ctx;
    const g = app.graph;
    const body = clear(this.win.body);
    const head = el('div', { cls: 'st-row' });
    body.append(head);
    if (this.a < 0 || this.b < 0) {
      if (this.a >= 0)
        head.append(el('b', { text: g.nodes[this.a].n }), el('span', { cls: 'st-muted', text: 'and which note?' }));
      body.append(this.picker(this.a < 0 ? 'a' : 'b'));
      body.querySelector('input')?.focus();
      return;
    }
    const hub = hubFor(this.ctx);
    const [ta, tb] = await Promise.all([hub.text(this.a), hub.text(this.b)]);
    if (!this.ctx.wm.isOpen('compare')) return;
    if (ta === null || tb === null) return toast("Couldn't read one of the notes.");
    const shared = sharedWords(ta, tb, SHARED_SHOWN);
    const vocab = vocabInBoth(ta, tb);
    const lines = lineCounts(ta, tb);
    head.append(button('Swap sides', () => {
                  [this.a, this.b] = [this.b, this.a];
                  this.draw();
                }), button('Pick another note', () => {
                  this.b = -1;
                  this.draw();
                }), el('span', {
                  cls: 'st-muted ex-lines',
                  text: `${lines.same} lines the same · ${lines.onlyA} only left · ${lines.onlyB} only right`
                }));
    const words = el('div', { cls: 'ex-chips', attrs: { 'data-part': 'shared' } }, [
      el('b', { text: 'Shared words ' }),
      ...(shared.length ? shared.map((s) => el('span', { cls: 'ex-chip', text: `${s.w} ×${s.n}` })) :
                          [el('span', { cls: 'st-muted', text: 'No shared words of five letters or more.' })])
    ]);
    const both = el('div', { cls: 'ex-chips', attrs: { 'data-part': 'vocab' } }, [
      el('b', { text: 'Vocab in both ' }),
      ...(vocab.length ? vocab.map((v) => el('span', { cls: 'ex-chip', text: v.term, attrs: { title: v.def } })) :
                         [el('span', { cls: 'st-muted', text: 'None.' })])
    ]);
    const side = (i, text) => {
      const md = el('div', { cls: 'md ex-md' });
      // The reader escapes the note first: its output is the only markup set here.
      md.innerHTML = renderMd(text, { whole: true, exists: () => true });
      markWords(md, shared);
      return el('div', { cls: 'ex-side' }, [el('h3', { text: g.nodes[i].n }), md]);
    };
    body.append(words, both, el('div', { cls: 'ex-sides' }, [side(this.a, ta), side(this.b, tb)]));
  }
}

export default {
  id: 'compare',
  label: 'Compare two notes',
  open(ctx) {
    new Compare(ctx).open();
  },
};
