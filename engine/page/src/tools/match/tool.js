// Match: pair each term with its meaning against the clock.
import {gameWindow} from '../../games/game_window.js';

export default {
  id: 'match',
  label: 'Match game',
  open(ctx) {
    gameWindow(ctx, 'match').open();
  },
};
