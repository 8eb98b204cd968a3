// Study kit: the notes, assignment and practice for one reminder or dated item. Other tools
// (the Notification Center's banners, the month calendar) open it through openKit.
import {toast} from '../../ui/dom.js';
import {useKitSheet} from '../../plan/kits.js';
import {centerFor} from '../center/center.js';
import {openKitSheet} from './sheet.js';
import {dayNumber, dayOfKey, isDateKey} from '../../study/log.js';

useKitSheet(openKitSheet);

// Without an item: the selected note's nearest open dated item, else the note itself.
export function itemForNote(app, calendar, i, today = dayNumber(new Date())) {
  let best = null;
  for (const it of Array.isArray(calendar) ? calendar : []) {
    if (!it || it.i !== i || it.done || !['due', 'task', 'event'].includes(it.k) || !isDateKey(it.d)) continue;
    const d = dayOfKey(it.d) - today;
    if (d < 0) continue;
    if (!best || d < best.days) best = { it, days: d };
  }
  return best ? best.it : { t: app.graph.nodes[i].n, i, k: 'note', d: '', tm: '' };
}

export default {
  id: 'study-kit',
  label: 'Study kit',
  open(ctx) {
    const i = ctx.app.selected;
    if (i < 0) return toast('Select a note first, or open a kit from a reminder or a due date.');
    return openKitSheet(ctx, itemForNote(ctx.app, centerFor(ctx).calendar, i));
  },
};
