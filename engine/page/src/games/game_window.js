// The Match and Speed round window: choose the cards, play, see the score and the best.
import {el, clear, toast, button, confetti, deckScopes, deckCards, scopeChips} from './view.js';
import {playableCards, MatchGame, SpeedRound, MATCH_MIN, SPEED_MIN, SPEED_SECONDS, notEnoughText, gameKey, recordScore,} from './play.js';
import {rememberMistake, logActivity, ACTS} from './core.js';

const TITLES = {
  match: 'Match',
  speed: 'Speed round'
};

export class GameWindow {
  constructor(ctx, mode) {
    this.ctx = ctx;
    this.mode = mode;
    this.id = `game-${mode}`;
    this.scope = null;
    this.timer = null;
    this.run = 0; // bumped whenever a game ends or the window closes, so late timers do nothing
  }

  open() {
    const { wm, app } = this.ctx;
    this.win = wm.open(this.id, {
      title: TITLES[this.mode],
      w: 520,
      y: 90,
      resizable: true,
      cls: 'gm-win',
      onClose: () => this.stop(),
      onKey: (e) => this.key(e),
    });
    const scopes = deckScopes(this.ctx, MATCH_MIN);
    this.scope = this.scope && scopes.find((s) => s.kind === this.scope.kind && s.name === this.scope.name) ||
        scopes.find((s) => s.kind === 'note') || scopes[0];
    this.setup(scopes);
  }

  // A deck the flashcards already built: straight into the game.
  openWith(scope, cards) {
    this.open();
    this.scope = scope;
    const line = this.win.body.querySelector('#gm-line');
    this.play(cards, line);
  }

  stop() {
    this.run++;
    clearInterval(this.timer);
    this.timer = null;
  }

  body() {
    this.stop();
    return clear(this.win.body);
  }

  setup(scopes = deckScopes(this.ctx, MATCH_MIN)) {
    const b = this.body();
    const line = el('p', { cls: 'gm-line', attrs: { id: 'gm-line' }, text: 'Choose which cards to play with.' });
    const start = button('Start', () => this.start(line), { id: 'gm-start' });
    const how = this.mode === 'match' ? 'Match each term with its meaning. A wrong pair adds 2 seconds.' :
                                        'Is the meaning right for the term? ← true, → false. 60 seconds.';
    b.append(el('div', { cls: 'gm' }, [
      el('p', { cls: 'gm-line', text: how }),
      scopeChips(
          scopes, this.scope,
          (s) => {
            this.scope = s;
            this.setup(scopes);
          }),
      line,
      el('div', { cls: 'gm-row' }, [start]),
    ]));
  }

  async start(line) {
    const run = ++this.run;
    line.textContent = 'Finding cards…';
    let cards;
    try {
      cards = await deckCards(this.ctx, this.scope, line);
    } catch (err) {
      line.textContent = err.message;
      return;
    }
    if (run !== this.run) return;
    this.play(cards, line);
  }

  play(cards, line) {
    cards = playableCards(cards);
    const min = this.mode === 'match' ? MATCH_MIN : SPEED_MIN;
    if (cards.length < min) {
      line.textContent = notEnoughText(min);
      return;
    }
    this.cards = cards;
    if (this.mode === 'match') this.playMatch();
    else this.playSpeed();
  }

  playMatch() {
    const b = this.body();
    const run = this.run;
    const game = new MatchGame(this.cards, this.ctx.app.rand);
    const t0 = performance.now();
    const clock = el('span', { cls: 'gm-clock', attrs: { id: 'gm-clock' }, text: '0.0 s' });
    const pen = el('span', { cls: 'gm-line', text: '' });
    const tiles = game.tiles.map((t) => el('button', {
                                   cls: `gm-tile ${t.side}`,
                                   text: t.text,
                                   attrs: { type: 'button', 'data-tile': t.id, 'data-side': t.side },
                                   on: { click: () => pick(t.id) },
                                 }));
    const pick = (id) => {
      const r = game.pick(id);
      tiles.forEach((x, k) => {
        x.classList.toggle('sel', k === game.selected);
        if (r.kind !== 'ignored') x.classList.remove('bad');
      });
      if (r.kind === 'match') r.ids.forEach((k) => tiles[k].classList.add('gone'));
      if (r.kind === 'wrong') {
        pen.textContent = `+${game.wrong * 2} s penalty`;
        r.ids.forEach((k) => {
          tiles[k].classList.remove('bad');
          void tiles[k].offsetWidth;
          tiles[k].classList.add('bad');
        });
      }
      if (r.done) this.finish(game.score(performance.now() - t0), game.missedCards());
    };
    this.timer = setInterval(() => {
      if (run === this.run) clock.textContent = `${((performance.now() - t0) / 1000).toFixed(1)} s`;
    }, 100);
    b.append(el(
        'div', { cls: 'gm' },
        [el('div', { cls: 'gm-row' }, [clock, pen]), el('div', { cls: 'gm-grid', attrs: { id: 'gm-tiles' } }, tiles)]));
  }

  playSpeed() {
    const b = this.body();
    const run = this.run;
    const round = new SpeedRound(this.cards, this.ctx.app.rand);
    const end = performance.now() + SPEED_SECONDS * 1000;
    const clock = el('span', { cls: 'gm-clock', attrs: { id: 'gm-clock' }, text: `${SPEED_SECONDS}` });
    const score = el('span', { cls: 'gm-line', text: '0 right' });
    const term = el('p', { cls: 'gm-big', attrs: { id: 'gm-term' } });
    const meaning = el('p', { attrs: { id: 'gm-meaning' } });
    let waiting = false;
    const show = () => {
      term.textContent = round.turn.term;
      meaning.textContent = round.turn.meaning;
      meaning.className = '';
    };
    this.answer = (saysTrue) => {
      if (waiting || run !== this.run) return;
      const r = round.answer(saysTrue);
      if (!r.ok) rememberMistake(this.ctx, r.card);
      score.textContent = `${round.score} right`;
      meaning.className = r.ok ? 'gm-ok' : 'gm-no';
      waiting = true;
      setTimeout(() => {
        waiting = false;
        if (run === this.run) show();
      }, r.waitMs);
    };
    this.timer = setInterval(() => {
      if (run !== this.run) return;
      const left = Math.max(0, Math.ceil((end - performance.now()) / 1000));
      clock.textContent = String(left);
      if (left <= 0) this.finish(round.score, round.missedCards());
    }, 200);
    show();
    b.append(el('div', { cls: 'gm' }, [
      el('div', { cls: 'gm-row' }, [clock, score]),
      term,
      meaning,
      el('div', { cls: 'gm-row' },
         [
           button('← True', () => this.answer(true), { id: 'gm-true' }),
           button('False →', () => this.answer(false), { id: 'gm-false', cls: 'btn ghost' })
         ]),
    ]));
  }

  key(e) {
    if (this.mode === 'speed' && this.answer && this.timer) {
      if (e.key === 'ArrowLeft') return this.answer(true), true;
      if (e.key === 'ArrowRight') return this.answer(false), true;
    }
    if (e.key === 'Enter' && this.finished) {
      this.finished = false;
      if (this.mode === 'match') this.playMatch();
      else this.playSpeed();
      return true;
    }
    return false;
  }

  finish(score, missed) {
    this.stop();
    this.answer = null;
    const { app } = this.ctx;
    const cfg = app.cfg;
    const key = gameKey(this.mode, this.scope);
    const r = recordScore(cfg.games, key, this.mode, score);
    cfg.games = r.games;
    app.changed();
    logActivity(this.ctx, this.mode === 'match' ? ACTS.match(r.beat) : ACTS.speed(score));
    if (r.beat) confetti();
    const shown = this.mode === 'match' ? `${score.toFixed(1)} s` : `${score} right`;
    const b = clear(this.win.body);
    this.finished = true;
    b.append(el('div', { cls: 'gm', attrs: { id: 'gm-result' } }, [
      el('p', { cls: 'gm-big', attrs: { id: 'gm-score' }, text: shown }),
      el('p', { attrs: { id: 'gm-best' }, text: r.message }),
      el('p', { cls: 'gm-line', text: `+${r.points} XP` }),
      missed.length ? el('p', { cls: 'gm-line', text: 'Go over these:' }) : null,
      missed.length ?
          el('ul', {},
             missed.map((c) => el('li', {}, [el('strong', { text: c.front }), `: ${c.back.split('\n')[0]}`]))) :
          null,
      el('div', { cls: 'gm-row' },
         [
           button(
               'Play again', () => (this.mode === 'match' ? this.playMatch() : this.playSpeed()), { id: 'gm-again' }),
           button('Other cards', () => this.setup(), { cls: 'btn ghost' }),
           el('span', { cls: 'gm-line', text: 'Enter plays again' }),
         ]),
    ]));
  }
}

const windows = new Map();
export function gameWindow(ctx, mode) {
  if (!windows.has(mode)) windows.set(mode, new GameWindow(ctx, mode));
  return windows.get(mode);
}
