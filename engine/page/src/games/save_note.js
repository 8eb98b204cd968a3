// Saving a generated note (cheat sheets, exam results) into the inbox: the engine writes it,
// the page waits for the watcher to report it and goes to it.
import {toast} from '../ui/dom.js';
import {waitForNote} from '../tools/capture/capture.js';

export const SAVE_FAILED = "Couldn't save the note. Is Mind Atlas still running?";
export const SAVE_LATE = 'Saved to your Inbox. It shows up in a moment.';

export async function saveGeneratedNote(ctx, title, text, notePath, {toastDone = null} = {}) {
  const { app, client } = ctx;
  let p;
  try {
    const r = await client.post('/capture', { title, text, note: notePath });
    p = r && typeof r.p === 'string' ? r.p : '';
  } catch {
    toast(SAVE_FAILED);
    return -1;
  }
  const i = p ? await waitForNote(app.graph, p) : -1;
  if (i < 0) {
    toast(SAVE_LATE);
    return -1;
  }
  app.goTo(i);
  toast(toastDone || `Saved “${app.graph.nodes[i].n}” to your Inbox.`);
  return i;
}
