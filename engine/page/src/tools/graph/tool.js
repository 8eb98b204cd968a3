// Graphing calculator: up to four functions with zeros, y-intercepts and a value table.
// graphFor(ctx).show(text) is how other tools hand it a function.
import {graphFor} from './graph.js';

export default {
  id: 'graph',
  label: 'Graphing calculator',
  open(ctx) {
    graphFor(ctx).open();
  },
};
