// The three study dialogs. Every text from the service goes in through createEl's `text`, which
// sets it as text, never as markup.
import {Modal} from 'obsidian';
import {Deck, Quiz, Match} from './state.js';

class StudyModal extends Modal {
  constructor(app, title) {
    super(app);
    this.title = title;
  }
  onOpen() {
    this.modalEl.addClass('lf-modal');
    this.titleEl.setText(this.title);
    this.render();
  }
  onClose() {
    this.contentEl.empty();
  }
  button(parent, text, onClick, cls) {
    const b = parent.createEl('button', { text, cls });
    b.addEventListener('click', onClick);
    return b;
  }
}

export class FlashcardsModal extends StudyModal {
  constructor(app, note, cards) {
    super(app, `Flashcards: ${note}`);
    this.deck = new Deck(cards);
    const move = (by) => () => {
      this.deck.move(by);
      this.render();
      return false;
    };
    this.scope.register([], 'ArrowLeft', move(-1));
    this.scope.register([], 'ArrowRight', move(1));
  }
  render() {
    const { deck, contentEl } = this;
    contentEl.empty();
    const flip = () => {
      deck.flip();
      this.render();
    };
    const card = this.button(contentEl, undefined, flip, deck.back ? ['lf-card', 'is-back'] : 'lf-card');
    card.createDiv({ cls: 'lf-card-side', text: deck.back ? 'Answer' : 'Question' });
    card.createDiv({ cls: 'lf-card-text', text: deck.back ? deck.card.back : deck.card.front });
    const row = contentEl.createDiv({ cls: 'lf-row' });
    this.button(row, 'Previous', () => {
      deck.move(-1);
      this.render();
    });
    this.button(row, deck.back ? 'Show question' : 'Flip', flip);
    this.button(row, 'Next card', () => {
      deck.move(1);
      this.render();
    }, 'mod-cta');
    row.createSpan({ cls: 'lf-count', text: deck.counter });
    card.focus();
  }
}

export class QuizModal extends StudyModal {
  constructor(app, note, questions) {
    super(app, `Quiz: ${note}`);
    this.quiz = new Quiz(questions);
  }
  render() {
    const { quiz, contentEl } = this;
    contentEl.empty();
    if (quiz.finished) {
      contentEl.createDiv({ cls: 'lf-score', text: quiz.scoreText });
      const row = contentEl.createDiv({ cls: 'lf-row' });
      this.button(row, 'Take it again', () => {
        quiz.restart();
        this.render();
      }, 'mod-cta');
      this.button(row, 'Close', () => this.close());
      return;
    }
    const q = quiz.question;
    contentEl.createDiv({ cls: 'lf-count', text: quiz.counter });
    contentEl.createDiv({ cls: 'lf-question', text: q.q });
    const options = contentEl.createDiv({ cls: 'lf-options' });
    q.options.forEach((text, k) => {
      const b = this.button(options, text, () => {
        if (quiz.pick(k)) this.render();
      }, 'lf-option');
      if (!quiz.locked) return;
      b.disabled = true;
      if (k === q.answer) b.addClass('is-right');
      else if (k === quiz.picked) b.addClass('is-wrong');
    });
    if (quiz.locked) contentEl.createDiv({ cls: 'lf-why', text: quiz.verdict });
    const row = contentEl.createDiv({ cls: 'lf-row' });
    const next = this.button(row, quiz.last ? 'See my score' : 'Next question', () => {
      quiz.next();
      this.render();
    }, 'mod-cta');
    next.disabled = !quiz.locked;
  }
}

export class MatchModal extends StudyModal {
  constructor(app, note, pairs, random) {
    super(app, `Match: ${note}`);
    this.game = new Match(pairs, random);
  }
  render() {
    const { game, contentEl } = this;
    contentEl.empty();
    contentEl.createDiv({ cls: 'lf-count', text: game.status });
    const board = contentEl.createDiv({ cls: 'lf-match' });
    const left = board.createDiv({ cls: 'lf-match-col' });
    const right = board.createDiv({ cls: 'lf-match-col' });
    const tile = (parent, text, done, picked, onClick) => {
      const b = this.button(parent, text, () => {
        onClick();
        this.render();
      }, 'lf-tile');
      if (done) {
        b.disabled = true;
        b.addClass('is-done');
      }
      if (picked) b.addClass('is-picked');
    };
    for (const t of game.terms) {
      tile(left, game.pairs[t].term, game.doneTerms.has(t), game.picked === t, () => game.pickTerm(t));
    }
    for (const d of game.definitions) {
      tile(right, game.pairs[d].definition, game.doneDefinitions.has(d), false, () => game.pickDefinition(d));
    }
    const row = contentEl.createDiv({ cls: 'lf-row' });
    this.button(row, 'Shuffle and restart', () => {
      game.restart();
      this.render();
    });
  }
}
