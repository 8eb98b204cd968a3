// Export a deck for other flashcard programs: tab lines on the clipboard or a CSV file.
import {el, clear, button, deckScopes, deckCards, scopeChips} from '../../games/view.js';
import {copyDeck, saveDeckCsv} from '../../games/deck_actions.js';
import {deckName} from '../../games/export.js';

class ExportWindow {
  constructor(ctx) {
    this.ctx = ctx;
    this.scope = null;
  }

  open() {
    this.win =
        this.ctx.wm.open('export', { title: 'Export flashcards', w: 480, y: 100, resizable: true, cls: 'gm-win' });
    const scopes = deckScopes(this.ctx, 1);
    this.scope = (this.scope && scopes.find((s) => s.kind === this.scope.kind && s.name === this.scope.name)) ||
        scopes.find((s) => s.kind === 'note') || scopes[0];
    this.draw(scopes);
  }

  async draw(scopes) {
    const line = el('p', { cls: 'gm-line', attrs: { id: 'xp-line' }, text: 'Finding cards…' });
    const row = el('div', { cls: 'gm-row' });
    clear(this.win.body).append(el('div', { cls: 'gm' }, [
      scopeChips(
          scopes, this.scope,
          (s) => {
            this.scope = s;
            this.draw(scopes);
          }),
      line,
      row,
    ]));
    const scope = this.scope;
    let cards;
    try {
      cards = await deckCards(this.ctx, scope, line);
    } catch (err) {
      line.textContent = err.message;
      return;
    }
    if (scope !== this.scope) return;
    const name = deckName(scope);
    line.textContent =
        cards.length ? `${name}: ${cards.length} card${cards.length === 1 ? '' : 's'}` : 'No cards found here.';
    if (!cards.length) return;
    row.append(button('Copy for Quizlet or Anki', () => copyDeck(cards), { id: 'xp-copy' }));
    if (this.ctx.app.mode.live)
      row.append(button('Save as CSV', () => saveDeckCsv(this.ctx, cards, name), { id: 'xp-csv', cls: 'btn ghost' }));
  }
}

let win = null;
export default {
  id: 'export',
  label: 'Export flashcards',
  open(ctx) {
    if (!win || win.ctx.app !== ctx.app) win = new ExportWindow(ctx);
    win.open();
  },
};
