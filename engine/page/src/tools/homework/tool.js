// The homework helper: one homework question structured, worked and checked without any AI.
import {homeworkFor} from './window.js';

export default {
  id: 'homework',
  label: 'Homework helper',
  open(ctx) {
    homeworkFor(ctx).open();
  },
};
