// What a built deck can be used for besides review: Learn mode, the two games, and export
// (tab lines on the clipboard, CSV through the engine's /export). The flashcards' deck setup
// and the export window both come here.
import {toast} from '../ui/dom.js';
import {tabText, csvText, copiedText, deckName} from './export.js';
import {learnWindow} from './learn_window.js';
import {gameWindow} from './game_window.js';

export const CSV_FAILED = "Couldn't save the CSV file. Is Mind Atlas still running?";

// Copies text, with the page's old copy command where the clipboard API is refused.
export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const box = document.createElement('textarea');
    box.value = text;
    box.setAttribute('readonly', '');
    box.style.position = 'fixed';
    box.style.opacity = '0';
    document.body.append(box);
    box.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    box.remove();
    return ok;
  }
}

export async function copyDeck(cards) {
  if (await copyText(tabText(cards))) toast(copiedText(cards.length));
  else toast("Couldn't copy the cards.");
}

// Saves the deck as CSV (live view only); returns the saved file's path or null.
export async function saveDeckCsv(ctx, cards, name) {
  const g = ctx.app.graph;
  const noteName = (c) => (c.src >= 0 && g.nodes[c.src] ? g.nodes[c.src].n : '');
  try {
    const r = await ctx.client.post('/export', { name, ext: 'csv', text: csvText(cards, noteName) });
    const path = r && typeof r.path === 'string' ? r.path : '';
    toast(path ? `Saved ${path}` : CSV_FAILED);
    return path || null;
  } catch (err) {
    toast(err?.message ? `${CSV_FAILED} (${err.message})` : CSV_FAILED);
    return null;
  }
}

// The flashcards' scope ({kind: 'all' | 'class' (group) | 'note' (sel) | 'kit' | 'miss'}) as
// the games' scope, with its deck name.
export function gameScope(app, scope) {
  const g = app.graph;
  if (!scope || scope.kind === 'all') return { kind: 'all', name: 'Everything' };
  if (scope.kind === 'class')
    return { kind: 'group', index: scope.group, name: g.groups[scope.group]?.name || 'Class' };
  if (scope.kind === 'note' && g.nodes[scope.sel])
    return { kind: 'note', i: scope.sel, path: g.nodes[scope.sel].p, name: g.nodes[scope.sel].n };
  if (scope.kind === 'kit') return { kind: 'kit', notes: scope.notes || [], name: scope.title || 'Study kit' };
  if (scope.kind === 'miss') return { kind: 'miss', name: 'Mistakes' };
  return { kind: 'all', name: 'Everything' };
}

// The buttons a deck setup shows under its cards: [{id, label, run}]. `scope` is the
// flashcards' scope of `cards`.
export function deckActions(ctx, {cards, scope}) {
  const s = gameScope(ctx.app, scope);
  const name = deckName(s);
  const out = [
    { id: 'learn', label: 'Learn mode', run: () => learnWindow(ctx).open({ cards, name }) },
    { id: 'match', label: 'Match', run: () => gameWindow(ctx, 'match').openWith(s, cards) },
    { id: 'speed', label: 'Speed round', run: () => gameWindow(ctx, 'speed').openWith(s, cards) },
    { id: 'copy', label: 'Copy for Quizlet or Anki', run: () => copyDeck(cards) },
  ];
  if (ctx.app.mode.live) out.push({ id: 'csv', label: 'Save as CSV', run: () => saveDeckCsv(ctx, cards, name) });
  return out;
}
