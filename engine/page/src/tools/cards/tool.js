// Flashcards (D): pick a deck, review its due and new cards with Again / Hard / Good / Easy,
// and see what is left. Schedules, mistakes and the log go through the study hub.
import {el, clear, toast} from '../../ui/dom.js';
import {hubFor, parts, button, noteName} from '../../study/view.js';
import {cardScopeIds, classChips, buildCards, setupLine, NO_CARDS, studyKit} from '../../study/deck.js';
import {deckActions} from '../../games/deck_actions.js';
import {startCards, practiceRound, newAllowed, Session, gradeCard, srsNext, intervalLabel, finishLine, dueBy, mistakeCards, GRADES, GOOD} from '../../study/srs.js';
import {ACTS} from '../../study/log.js';
import {mask} from '../../study/quiz.js';

const HINT = {
  term: 'Say what it means.',
  reverse: 'Name the term.',
  q: 'Answer it in your head.'
};

class Cards {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.hub = hubFor(ctx);
    this.scope = null;
    this.deck = [];
    this.reverse = false;
    this.session = null;
    this.shown = false;
    this.building = 0;
  }

  open(scope = null) {
    this.win = this.ctx.wm.open('cards', {
      title: 'Flashcards',
      w: 460,
      h: 560,
      resizable: true,
      cls: 'st-win',
      onKey: (e) => this.key(e),
      onClose: () => (this.session = null),
    });
    const sel = this.app.selected;
    this.scope = scope || this.scope || (sel >= 0 ? { kind: 'note', sel } : { kind: 'all' });
    this.session = null;
    this.setup();
  }

  // The flashcards of the page's study kit.
  openKit() {
    const kit = studyKit(this.app);
    this.open(kit ? { kind: 'kit', notes: kit.notes, title: kit.title, label: 'Study kit' } : null);
  }

  scopes() {
    const g = this.app.graph;
    const out = [{ kind: 'all', label: 'Everything' }];
    for (const gi of classChips(g)) out.push({ kind: 'class', group: gi, label: g.groups[gi]?.name || 'Class' });
    const kit = studyKit(this.app);
    if (kit) out.push({ kind: 'kit', notes: kit.notes, title: kit.title, label: 'Study kit' });
    if (this.app.selected >= 0) out.push({ kind: 'note', sel: this.app.selected, label: 'This note' });
    if (this.hub.st.miss.length) out.push({ kind: 'miss', label: `Mistakes · ${this.hub.st.miss.length}` });
    return out;
  }

  same(a, b) {
    return a && b && a.kind === b.kind && a.group === b.group && a.sel === b.sel;
  }

  async setup() {
    const body = clear(this.win.body);
    const chips = el('div', { cls: 'st-row' });
    const scopes = this.scopes();
    // A kit, note or Mistakes deck that is gone (kit notes deleted, deck emptied) falls back.
    this.scope = scopes.find((s) => this.same(s, this.scope)) || (this.scope.kind === 'kit' ? scopes[0] : this.scope);
    for (const s of scopes) {
      const b = button(s.label, () => {
        this.scope = s;
        this.setup();
      }, this.same(s, this.scope) ? 'on' : '');
      chips.append(b);
    }
    const status = el('div', { cls: 'st-line st-muted', text: 'Finding cards in your notes…' });
    body.append(chips, status);
    const run = ++this.building;
    const deck = await this.loadDeck((line) => {
      if (run === this.building && line) status.textContent = line;
    });
    if (run !== this.building || !this.win || this.session) return;
    this.deck = deck;
    clear(status);
    if (!deck.length) {
      status.append(parts(NO_CARDS));
      return;
    }
    const st = this.hub.st;
    const today = this.hub.today();
    const fresh = deck.filter((c) => !Array.isArray(st.srs[c.key])).length;
    const allowed = newAllowed(fresh, st.goals, this.hub.todayRecord());
    const due = dueBy(deck, st.srs, today);
    const notes = new Set(deck.map((c) => c.p)).size;
    status.classList.remove('st-muted');
    status.append(parts(setupLine(due, allowed, deck.length, notes)));
    const sw = el(
        'input', { attrs: { type: 'checkbox', id: 'st-reverse' }, on: { change: () => (this.reverse = sw.checked) } });
    sw.checked = this.reverse;
    const label =
        el('label', { cls: 'st-row st-muted', attrs: { for: 'st-reverse' } },
           [sw, 'Show the meaning first, then name the term']);
    const n = due + allowed;
    const start = button(n ? `Start · ${n} cards` : 'Practice anyway', () => this.start(allowed), 'primary');
    const more = deckActions(this.ctx, { cards: deck, scope: this.scope })
                     .map((a) => button(a.label, () => a.run(), `st-act-${a.id}`));
    body.append(label, el('div', { cls: 'st-row' }, [start]), el('div', { cls: 'st-row st-deck-acts' }, more));
    start.focus();
  }

  async loadDeck(onProgress) {
    const s = this.scope;
    const g = this.app.graph;
    if (s.kind === 'miss') return mistakeCards(this.hub.st.miss, (p) => this.hub.indexOfPath(p));
    const ids = cardScopeIds(g, s);
    const cached = this.hub.decks.get(ids);
    if (cached) return cached;
    const cards = await buildCards(g, ids, (i) => this.hub.text(i), { cloze: this.hub.st.cloze, onProgress });
    this.hub.decks.set(ids, cards);
    return cards;
  }

  start(allowed) {
    const { queue, practice } = startCards(this.deck, this.hub.st.srs, this.hub.today(), {
      allowance: allowed,
      masteryOf: (c) => (c.src >= 0 ? this.hub.masteryOf(c.src) : 4),
      rand: this.app.rand,
    });
    this.session = new Session(queue, { practice });
    this.show();
  }

  show() {
    const s = this.session;
    if (!s) return;
    if (s.done) return this.finish();
    const c = s.card;
    this.shown = false;
    const body = clear(this.win.body);
    const rev = this.reverse && c.kind === 'term';
    const from = c.src >= 0 ? noteName(this.app, c.src) : c.quiz ? 'From a Test me quiz' : '';
    const front = rev ? mask(c.back, c.front) : c.front;
    const card = el('div', { cls: 'st-card', attrs: { 'data-card': c.key } }, [
      el('div',
         { cls: 'st-muted', text: `${from}${from ? ' · ' : ''}${s.left} left${s.practice ? ' · practice' : ''}` }),
      el('div', { cls: 'st-front', text: front }),
      el('div', { cls: 'st-muted',
                  text: HINT
                      [rev                   ? 'reverse' :
                           c.kind === 'term' ? 'term' :
                                               'q'] }),
    ]);
    this.backEl = el('div', { cls: 'st-back', text: rev ? c.front : c.back, attrs: { hidden: true } });
    card.append(this.backEl);
    this.actions =
        el('div', { cls: 'st-row' },
           [button('Show answer', () => this.reveal(), 'primary'), button('Read aloud', () => this.speak())]);
    body.append(card, this.actions);
  }

  reveal() {
    if (!this.session || this.shown) return;
    this.shown = true;
    this.backEl.hidden = false;
    const c = this.session.card;
    const today = this.hub.today();
    const row = el('div', { cls: 'st-grades' });
    for (const { g, label } of GRADES) {
      const next = srsNext(this.hub.st.srs[c.key], g, today);
      const b = button('', () => this.grade(g), `st-g${g}`);
      b.append(el('span', { text: `${g} ${label}` }), el('small', { text: intervalLabel(next[1]) }));
      b.dataset.grade = String(g);
      row.append(b);
    }
    this.actions.replaceWith(row);
    this.actions = row;
  }

  grade(g) {
    const s = this.session;
    if (!s || !this.shown) return;
    const c = s.card;
    const r = gradeCard(this.hub.st, c, g, this.hub.today(), Date.now() / 1000);
    this.hub.log(ACTS.card(r.counters, r.xp), ['srs', 'miss', 'log', 'xp', 'ach']);
    if (c.src >= 0 && c.src < this.app.graph.n)
      this.app.graph.flash[c.src] = Math.max(this.app.graph.flash[c.src], r.flash);
    s.grade(g);
    this.show();
  }

  finish() {
    const s = this.session;
    const sum = s.summary();
    const st = this.hub.st;
    const rec = this.hub.todayRecord();
    const tomorrow = dueBy(this.deck, st.srs, this.hub.today() + 1);
    const streak = this.hub.streak();
    const body = clear(this.win.body);
    body.append(
        el('div', { cls: 'st-big', text: finishLine(sum) }),
        el('div', { cls: 'st-line', text: `${tomorrow} card${tomorrow === 1 ? '' : 's'} due by tomorrow` }),
        el('div', { cls: 'st-line', text: `Today: ${rec.c || 0} of ${st.goals.cards} cards` }),
        el('div', { cls: 'st-line', text: `Streak: ${streak} day${streak === 1 ? '' : 's'}` }),
        el('div', { cls: 'st-row' }, [
          button(
              'Practice 10 more',
              () => {
                this.session = new Session(practiceRound(this.deck, 10, this.app.rand), { practice: true });
                this.show();
              },
              'primary'),
          button(
              'Back to decks',
              () => {
                this.session = null;
                this.setup();
              }),
        ]));
  }

  speak() {
    const c = this.session?.card;
    if (!c) return;
    if (typeof speechSynthesis === 'undefined') return toast("Read aloud isn't available on this computer.");
    speechSynthesis.cancel();
    speechSynthesis.speak(
        new SpeechSynthesisUtterance((this.shown ? `${c.front}. ${c.back}` : c.front).slice(0, 3000)));
  }

  key(e) {
    if (!this.session || this.session.done) return false;
    const k = e.key;
    if (k === ' ' || k === 'Enter') {
      if (this.shown) this.grade(GOOD);
      else this.reveal();
      return true;
    }
    if (this.shown && /^[1-4]$/.test(k)) {
      this.grade(Number(k));
      return true;
    }
    if (k === 's' || k === 'S') {
      this.speak();
      return true;
    }
    return false;
  }
}

let cards = null;
export function cardsFor(ctx) {
  if (!cards || cards.app !== ctx.app) cards = new Cards(ctx);
  return cards;
}

export default {
  id: 'cards',
  label: 'Flashcards',
  key: 'd',
  events: ['edit', 'delete', 'create'],
  open(ctx) {
    cardsFor(ctx).open();
  },
  onEvent(ev, ctx) {
    if (Number.isInteger(ev.i)) hubFor(ctx).noteChanged(ev.i);
  },
};
