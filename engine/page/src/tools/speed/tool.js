// Speed round: sixty seconds of true or false on a deck's terms.
import {gameWindow} from '../../games/game_window.js';

export default {
  id: 'speed',
  label: 'Speed round',
  open(ctx) {
    gameWindow(ctx, 'speed').open();
  },
};
