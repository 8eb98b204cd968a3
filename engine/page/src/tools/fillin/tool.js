// Fill-in cards: select a few words while reading a note, and the sentence becomes a card with
// those words blanked out.
import {toast} from '../../ui/dom.js';
import {fillinFor, noteSelection} from '../../games/fillin_window.js';

export const HOW = 'Select a few words in an open note, then press the button above them.';

// The page's tools are reached through its registry once it has started.
function context() {
  return typeof window !== 'undefined' ? window.MindAtlas?.tools?.args?.() : null;
}

if (typeof document !== 'undefined') {
  let pending = 0;
  document.addEventListener('selectionchange', () => {
    // One look per frame however fast the selection moves.
    if (pending) return;
    pending = requestAnimationFrame(() => {
      pending = 0;
      const ctx = context();
      if (ctx) fillinFor(ctx).follow();
    });
  });
}

export default {
  id: 'fillin',
  label: 'Fill-in card from a selection',
  open(ctx) {
    const s = noteSelection();
    if (!s) return toast(HOW);
    fillinFor(ctx).form(s);
  },
};
