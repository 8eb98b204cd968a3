// Cheat sheets: every term and key point of some notes on one printable page.
import {cheatWindow} from '../../games/cheat_window.js';

export default {
  id: 'cheats',
  label: 'Cheat sheet',
  open(ctx) {
    cheatWindow(ctx).open();
  },
};
