// Grade calculator: the score needed on a final, and a weighted average of categories.
import {gradesFor} from './grades.js';

export default {
  id: 'grades',
  label: 'Grade calculator',
  open(ctx) {
    gradesFor(ctx).open();
  },
};
