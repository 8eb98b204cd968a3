// Layer numbers of test notes by the layer's first word ("Tasks" for "Tasks & news"), as the
// engine numbers them.
import {DEFAULT_LAYERS} from '../../engine/page/src/graph.js';

export const L = Object.freeze(Object.fromEntries(DEFAULT_LAYERS.map((name, i) => [name.split(' ')[0], i])));
