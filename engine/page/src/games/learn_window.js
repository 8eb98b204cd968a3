// The Learn mode window: choose the cards, then each card answered right twice (choose, then
// type for short terms). Every answer is logged; a learned card is scheduled as Good, a missed
// one goes into the Mistakes deck.
import {el, clear, button, confetti, deckScopes, deckCards, scopeChips} from './view.js';
import {learnPick, LearnSession, learnTypedOk, LEARN_TOO_FEW} from './learn.js';
import {hubOf, rememberMistake, scheduleGood, logActivity, ACTS} from './core.js';
import {answerOk, closeMatch} from '../study/quiz.js';

export class LearnWindow {
  constructor(ctx) {
    this.ctx = ctx;
    this.scope = null;
    this.session = null;
  }

  // `cards` (optional): a deck the flashcards already built; `name`: its name.
  open({ cards = null, name = '' } = {}) {
    this.win = this.ctx.wm.open('learn', {
      title: 'Learn mode',
      w: 540,
      y: 80,
      resizable: true,
      cls: 'gm-win',
      onClose: () => (this.session = null),
      onKey: (e) => this.key(e),
    });
    if (cards) {
      this.given = { cards, name };
      this.begin(cards);
      return;
    }
    this.given = null;
    const scopes = deckScopes(this.ctx, 4);
    this.scope = (this.scope && scopes.find((s) => s.kind === this.scope.kind && s.name === this.scope.name)) ||
        scopes.find((s) => s.kind === 'note') || scopes[0];
    this.setup(scopes);
  }

  setup(scopes = deckScopes(this.ctx, 4)) {
    this.session = null;
    const b = clear(this.win.body);
    const line = el('p', { cls: 'gm-line', attrs: { id: 'ln-line' }, text: 'Choose which cards to learn.' });
    b.append(el('div', { cls: 'gm' }, [
      el('p', { cls: 'gm-line', text: 'Ten cards, each answered right twice: pick the meaning, then type the term.' }),
      scopeChips(
          scopes, this.scope,
          (s) => {
            this.scope = s;
            this.setup(scopes);
          }),
      line,
      el('div', { cls: 'gm-row' }, [button('Start', () => this.start(line), { id: 'ln-start' })]),
    ]));
  }

  async start(line) {
    line.textContent = 'Finding cards…';
    const scope = this.scope;
    let cards;
    try {
      cards = await deckCards(this.ctx, scope, line);
    } catch (err) {
      line.textContent = err.message;
      return;
    }
    if (this.scope !== scope || !this.win) return;
    if (!this.begin(cards)) line.textContent = LEARN_TOO_FEW;
  }

  // Starts a round over `cards`; false when there are too few.
  begin(cards) {
    let pick;
    try {
      pick = learnPick(cards, hubOf(this.ctx).st.srs, this.ctx.app.rand);
    } catch {
      if (this.given) {
        clear(this.win.body).append(el('p', { cls: 'gm-line', attrs: { id: 'ln-line' }, text: LEARN_TOO_FEW }));
      }
      return false;
    }
    this.cards = cards;
    this.finished = false;
    this.terms = pick.pool.filter((c) => c.kind === 'term').map((c) => ({ term: c.front, def: c.back }));
    this.session = new LearnSession(pick.cards, pick.pool, this.ctx.app.rand);
    this.total = pick.cards.length;
    this.ask();
    return true;
  }

  ask() {
    const s = this.session;
    if (!s) return;
    if (s.done) return this.finish();
    const q = s.q;
    this.answered = null;
    const b = clear(this.win.body);
    const head = el('p', {
      cls: 'gm-line',
      attrs: { id: 'ln-progress' },
      text: `${s.learned.length} of ${this.total} learned · ${q.prompt}`
    });
    const shown = el('p', { cls: q.mode === 'typed' ? '' : 'gm-big', attrs: { id: 'ln-shown' }, text: q.shown });
    this.feedback = el('p', { attrs: { id: 'ln-feedback', hidden: true } });
    this.nextRow = el('div', { cls: 'gm-row' });
    const parts = [head, shown];
    if (q.mode === 'choice') {
      this.opts = q.options.map((o, k) => el('button', {
                                  cls: 'gm-opt',
                                  text: `${k + 1}. ${o}`,
                                  attrs: { type: 'button', 'data-opt': k },
                                  on: { click: () => this.choose(k) },
                                }));
      parts.push(el('div', { attrs: { id: 'ln-options' } }, this.opts));
    } else {
      this.input = el('input', {
        cls: 'gm-input',
        attrs: { id: 'ln-typed', type: 'text', autocomplete: 'off', 'aria-label': 'The term' },
        on: {
          keydown: (e) => {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            e.stopPropagation();
            if (this.answered) this.goOn();
            else this.type(this.input.value);
          }
        },
      });
      parts.push(this.input, el('div', { cls: 'gm-row' }, [
                   button('Check', () => this.type(this.input.value), { id: 'ln-check' }),
                   button('I don\'t know', () => this.type(''), { id: 'ln-dunno', cls: 'btn ghost' }),
                 ]));
      setTimeout(() => this.input?.focus(), 0);
    }
    b.append(el('div', { cls: 'gm', attrs: { id: 'ln-card' } }, [...parts, this.feedback, this.nextRow]));
  }

  choose(k) {
    if (this.answered || !this.session) return;
    const q = this.session.q;
    const ok = k === q.correct;
    this.opts[k].classList.add(ok ? 'right' : 'wrong');
    this.opts[q.correct].classList.add('right');
    this.report(ok, q.options[q.correct]);
  }

  type(text) {
    if (this.answered || !this.session) return;
    const q = this.session.q;
    const ok = learnTypedOk(text, q.answer, { answerOk, recheck: (t, a) => closeMatch(t, a, this.terms).ok });
    if (this.input) this.input.readOnly = true;
    this.report(ok, q.answer);
  }

  report(ok, right) {
    const r = this.session.answer(ok);
    this.answered = r;
    if (r.learned) scheduleGood(this.ctx, r.card);
    if (!ok) rememberMistake(this.ctx, r.card);
    logActivity(this.ctx, ACTS.learnAnswer(ok));
    this.feedback.hidden = false;
    this.feedback.className = ok ? 'gm-ok' : 'gm-no';
    this.feedback.textContent = ok ? (r.learned ? 'Right. Learned!' : 'Right.') : `Not quite. The answer is ${right}.`;
    this.nextRow.append(button('Continue', () => this.goOn(), { id: 'ln-next' }));
    this.nextRow.querySelector('button')?.focus();
  }

  goOn() {
    if (this.answered) this.ask();
  }

  finish() {
    const s = this.session;
    logActivity(this.ctx, ACTS.learnDone());
    confetti();
    const b = clear(this.win.body);
    b.append(el('div', { cls: 'gm', attrs: { id: 'ln-done' } }, [
      el('p', { cls: 'gm-big', text: 'Round done' }),
      el('p', { attrs: { id: 'ln-end' }, text: s.endText() }),
      el('p', { cls: 'gm-line', text: '+10 XP for finishing' }),
      el('div', { cls: 'gm-row' },
         [
           button('Learn 10 more', () => this.begin(this.cards), { id: 'ln-more' }),
           this.given ? null : button('Other cards', () => this.setup(), { cls: 'btn ghost' }),
         ]),
    ]));
    this.session = null;
    this.finished = true;
  }

  key(e) {
    if (this.finished && e.key === 'Enter') {
      this.finished = false;
      this.begin(this.cards);
      return true;
    }
    if (!this.session) return false;
    if (this.answered && e.key === 'Enter') {
      this.goOn();
      return true;
    }
    if (!this.answered && this.session.q?.mode === 'choice' && /^[1-4]$/.test(e.key)) {
      const k = Number(e.key) - 1;
      if (k < this.session.q.options.length) this.choose(k);
      return true;
    }
    return false;
  }
}

let learn = null;
export function learnWindow(ctx) {
  if (!learn || learn.ctx.app !== ctx.app) learn = new LearnWindow(ctx);
  return learn;
}
