// Note history: the versions of the selected (or the front note window's) note, or the
// deleted notes when no note is chosen. The window itself belongs to the note windows, whose
// "History" button opens it too.
import {noteWindows} from '../notes/tool.js';

export default {
  id: 'history',
  label: 'Note history',
  open(ctx) {
    const notes = noteWindows(ctx);
    const g = ctx.app.graph;
    const i = ctx.app.selected >= 0 ? ctx.app.selected : notes.active?.active?.i ?? -1;
    notes.openHistory(i >= 0 && !g.dead[i] ? g.nodes[i].p : null);
  },
};
