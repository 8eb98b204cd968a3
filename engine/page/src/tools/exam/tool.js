// Practice exam: a timed test over a class's unit notes, scored per unit.
import {examWindow} from '../../games/exam_window.js';

export default {
  id: 'exam',
  label: 'Practice exam',
  open(ctx) {
    examWindow(ctx).open();
  },
};
