// Learn mode: ten cards, choose then type, each answered right twice.
import {learnWindow} from '../../games/learn_window.js';

// For the flashcards' deck setup: Learn mode over the deck it built.
export function learnDeck(ctx, cards, name = '') {
  learnWindow(ctx).open({ cards, name });
}

export default {
  id: 'learn',
  label: 'Learn mode',
  open(ctx) {
    learnWindow(ctx).open();
  },
};
