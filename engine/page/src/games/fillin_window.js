// Fill-in cards from a selection in an open note: a button above the selected words, then a
// small form with the sentence (the words blanked) and the answer, both editable.
import {el, clear, toast, button} from './view.js';
import {fillinDraft, fillinProblem, selectionFits, addCloze, ADDED} from './fillin.js';
import {hubOf} from './core.js';
import {clozeKey} from '../study/keys.js';

// The reader's blocks a card may come from.
const BLOCKS = 'p, li, td, th, blockquote, h1, h2, h3, h4, h5, h6, dd, dt';

const elementOf = (n) => (n && n.nodeType === 1 ? n : n?.parentElement || null);

// The selection when it lies inside one block of an open note's text: {path, block, start,
// end, rect}, else null.
export function noteSelection(doc = document) {
  const sel = doc.getSelection();
  if (!sel || sel.rangeCount !== 1 || sel.isCollapsed) return null;
  const r = sel.getRangeAt(0);
  if (!selectionFits(r.toString())) return null;
  const block = elementOf(r.startContainer)?.closest(BLOCKS);
  if (!block || block !== elementOf(r.endContainer)?.closest(BLOCKS)) return null;
  const page = block.closest('.nw-page[data-note]');
  if (!page || !block.closest('.md')) return null;
  const before = doc.createRange();
  before.selectNodeContents(block);
  before.setEnd(r.startContainer, r.startOffset);
  const start = before.toString().length;
  return {
    path: page.dataset.note,
    block: block.textContent,
    start,
    end: start + r.toString().length,
    rect: r.getBoundingClientRect()
  };
}

export class Fillin {
  constructor(ctx) {
    this.ctx = ctx;
    this.btn = null;
  }

  // The floating button follows the selection; it goes when the selection no longer fits.
  follow() {
    const s = noteSelection();
    if (!s) return this.hideButton();
    this.current = s;
    if (!this.btn) {
      this.btn = el('button', {
        cls: 'btn gm-fillin-btn',
        text: 'Make a fill-in card',
        attrs: { type: 'button', id: 'fillin-btn' },
        on: {
          // Keeps the selection where it is.
          mousedown: (e) => e.preventDefault(),
          click: () => this.form(this.current),
        },
      });
      document.body.append(this.btn);
    }
    this.btn.style.top = `${Math.max(4, s.rect.top - 36)}px`;
    this.btn.style.left = `${Math.max(4, s.rect.left)}px`;
  }

  hideButton() {
    this.btn?.remove();
    this.btn = null;
  }

  form(s) {
    this.hideButton();
    if (!s) return;
    const draft = fillinDraft(s.block, s.start, s.end);
    const win = this.ctx.wm.open('fillin', { title: 'Fill-in card', w: 440, y: 120, cls: 'gm-win' });
    const front = el('textarea', { cls: 'gm-input', attrs: { id: 'fi-front', rows: 4, 'aria-label': 'Sentence' } });
    const back = el('input', { cls: 'gm-input', attrs: { id: 'fi-back', type: 'text', 'aria-label': 'Answer' } });
    front.value = draft.front;
    back.value = draft.back;
    const said = el('p', { cls: 'gm-line', attrs: { id: 'fi-problem' } });
    const save = () => {
      const problem = fillinProblem(front.value, back.value);
      if (problem) {
        said.textContent = problem;
        return;
      }
      this.save(s.path, front.value.trim(), back.value.trim());
      this.ctx.wm.close('fillin');
    };
    clear(win.body).append(el('div', { cls: 'gm' }, [
      el('label', { cls: 'gm-line', attrs: { for: 'fi-front' }, text: 'Sentence with a blank' }),
      front,
      el('label', { cls: 'gm-line', attrs: { for: 'fi-back' }, text: 'Answer' }),
      back,
      said,
      el('div', { cls: 'gm-row' }, [button('Save card', save, { id: 'fi-save' })]),
    ]));
    back.focus();
  }

  save(path, f, b) {
    const hub = hubOf(this.ctx);
    hub.st.cloze = addCloze(hub.st.cloze, { k: clozeKey(path, f), f, b, p: path });
    hub.store.save(['cloze']);
    hub.decks.clear();
    toast(ADDED);
  }
}

let fillin = null;
export function fillinFor(ctx) {
  if (!fillin || fillin.ctx.app !== ctx.app) fillin = new Fillin(ctx);
  return fillin;
}
