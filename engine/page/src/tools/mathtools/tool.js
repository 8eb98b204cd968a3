// Math tools: quadratic solver, linear systems, data fit and the formula sheet.
import {mathToolsFor} from './mathtools.js';

export default {
  id: 'mathtools',
  label: 'Math tools',
  open(ctx) {
    mathToolsFor(ctx).open();
  },
};
