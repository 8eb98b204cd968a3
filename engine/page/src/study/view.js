// What the study windows share on the page: rich text parts drawn as text nodes and <b>, the
// hub wired to the Notification Center, buttons and a short burst of confetti.
import {burstConfetti} from '../extras/confetti.js';
import {el} from '../ui/dom.js';
import {centerFor} from '../tools/center/center.js';
import {studyFor} from './hub.js';
import {ACTS} from './log.js';

// Parts (strings and {b}) as nodes: note text never becomes markup.
export function parts(list) {
  const f = document.createDocumentFragment();
  for (const p of typeof list === 'string' ? [list] : list || [])
    f.append(typeof p === 'string' ? document.createTextNode(p) : el('b', { text: p?.b ?? '' }));
  return f;
}

export function button(label, onClick, cls = '') {
  return el('button', { cls: `st-btn ${cls}`.trim(), text: label, attrs: { type: 'button' }, on: { click: onClick } });
}

export function confetti() {
  burstConfetti();
}

// The hub with the page's notifications.
export function hubFor(ctx) {
  return studyFor({
    ...ctx,
    notify: (k, t, b, i = null) => centerFor(ctx).raise(k, t, b, i),
    celebrate: confetti,
  });
}

// Records an activity the study tools don't see themselves (a focus session finished, a
// reminder checked off) the way theirs are: counters, points, the daily goal, achievements and
// level-ups with their notifications. `kind` names an ACTS entry; `args` are its arguments.
export function logActivity(ctx, kind, ...args) {
  if (!Object.prototype.hasOwnProperty.call(ACTS, kind)) throw new Error(`unknown study activity "${kind}"`);
  return hubFor(ctx).log(ACTS[kind](...args));
}

export function noteName(app, i) {
  return i >= 0 && app.graph.nodes[i] ? app.graph.nodes[i].n : '';
}
