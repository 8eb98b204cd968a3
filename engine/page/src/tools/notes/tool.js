// Note windows: opened from the network and the info panel (through `app.openNote`), they
// follow live edits and deletions; Ctrl+W closes the active note tab.
import {NoteWindows, findNote} from './windows.js';
import {openExternal} from '../../ui/chrome.js';
import {HistoryWindow} from '../history/window.js';
import {openPdfLink} from '../pdf/tool.js';

let windows = null;

// The page's one set of note windows (the history window opens notes in it too).
export function noteWindows(ctx) {
  if (!windows) {
    windows = new NoteWindows(ctx);
    windows.openExternal = (url) => openExternal(url, ctx.host);
    windows.history = new HistoryWindow({...ctx, notes: windows });
    windows.openHistory = (p) => windows.history.open(p);
    windows.openPdf = (target, sub) => openPdfLink(ctx, target, sub);
    windows.pending = new Set(); // paths to open once their note appears (a restored copy)
    windows.openPath = (p) => {
      const g = ctx.app.graph;
      const i = findNote(g.nodes, g.dead, p);
      if (i >= 0 && g.nodes[i].p.toLowerCase() === p.toLowerCase()) windows.open(i);
      else windows.pending.add(p.toLowerCase());
    };
  }
  return windows;
}

export default {
  id: 'notes',
  label: 'Close the note tab',
  key: 'ctrl+w',
  menu: false,
  events: ['edit', 'delete', 'create'],
  open(ctx) {
    noteWindows(ctx).closeActiveTab();
  },
  onEvent(ev, ctx) {
    const w = noteWindows(ctx);
    const i = Number.isInteger(ev.i) ? ev.i : -1;
    if (i < 0) return;
    if (ev.kind === 'create') {
      const rec = ctx.app.graph.nodes[i];
      if (rec && w.pending.delete(rec.p.toLowerCase())) setTimeout(() => w.open(i), 0);
      return;
    }
    w.changed(i, ev.kind);
  },
};
