// Ridur, the study assistant (its panel and floating button), and the two More-menu entries
// that save an AI summary or AI flashcards of the selected note as a new note.
import {toast} from '../../ui/dom.js';
import {openExternal} from '../../ui/chrome.js';
import {RidurPanel} from './panel.js';
import {AI_NOTE, SELECT_FIRST, DIDNT_WORK, NO_LUMENFOLD, savedText} from './logic.js';

let panel = null;

// The page's one panel, made on first use; the button shows from the start in the live view.
export function ridurPanel(ctx) {
  if (!panel)
    panel = new RidurPanel({ app: ctx.app, client: ctx.client, openExternal: (url) => openExternal(url, ctx.host) });
  return panel;
}

// The waiting toast stays while the service works (up to its 120-second limit).
const WAIT_MS = 120000;
const RESULT_MS = 6500;

async function aiNote(ctx, mode) {
  const app = ctx.app;
  const i = app.selected;
  const note = i >= 0 && !app.graph.dead[i] ? app.graph.nodes[i] : null;
  if (!note) {
    toast(SELECT_FIRST);
    return;
  }
  toast(AI_NOTE[mode], WAIT_MS);
  try {
    const r = await ctx.client.post('/ai', { mode, p: note.p });
    toast(savedText(r && r.name), RESULT_MS);
  } catch (err) {
    if (err && err.status === 0) toast(NO_LUMENFOLD, RESULT_MS);
    else {
      const said = err && err.body && typeof err.body.error === 'string' && err.body.error.trim();
      toast(said || DIDNT_WORK, RESULT_MS);
    }
  }
}

export const aiSummary = {
  id: 'ai-summary',
  label: 'AI summary of the selected note',
  open: (ctx) => aiNote(ctx, 'summary'),
};

export const aiFlashcards = {
  id: 'ai-flashcards',
  label: 'AI flashcards from the selected note',
  open: (ctx) => aiNote(ctx, 'flashcards'),
};

// "neuro" is the assistant's action name: opening it toggles the panel.
export default {
  id: 'neuro',
  label: 'Ridur',
  open(ctx) {
    ridurPanel(ctx).toggle();
  },
};
