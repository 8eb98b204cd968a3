// Timed Test me: every question on the clock, like a real test.
import {timedWindow} from '../../games/timed_window.js';

export default {
  id: 'timedtest',
  label: 'Timed test',
  open(ctx) {
    timedWindow(ctx).open();
  },
};
