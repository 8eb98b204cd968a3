// Formula sheet: the math tools window opened on its searchable formula list.
import {mathToolsFor} from '../mathtools/mathtools.js';

export default {
  id: 'formulas',
  label: 'Formula sheet',
  open(ctx) {
    mathToolsFor(ctx).open('formulas');
  },
};
