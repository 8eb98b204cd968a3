// The dialogs' rules without their drawing: a deck of flip cards, a quiz and a match game.
import {shuffled} from '../shuffle.js';

export class Deck {
  constructor(cards) {
    this.cards = cards;
    this.i = 0;
    this.back = false;
  }
  get card() {
    return this.cards[this.i];
  }
  flip() {
    this.back = !this.back;
  }
  move(by) {
    const n = this.cards.length;
    this.i = (((this.i + by) % n) + n) % n;
    this.back = false;
  }
  get counter() {
    return `Card ${this.i + 1} of ${this.cards.length}`;
  }
}

export class Quiz {
  constructor(questions) {
    this.questions = questions;
    this.restart();
  }
  restart() {
    this.i = 0;
    this.score = 0;
    this.picked = null;
    this.finished = false;
  }
  get question() {
    return this.questions[this.i];
  }
  get locked() {
    return this.picked !== null;
  }
  get last() {
    return this.i === this.questions.length - 1;
  }
  // The first pick locks the question; later picks change nothing.
  pick(k) {
    if (this.locked || this.finished) return false;
    this.picked = k;
    if (k === this.question.answer) this.score += 1;
    return true;
  }
  get verdict() {
    if (!this.locked) return '';
    const q = this.question;
    return `${this.picked === q.answer ? 'Correct.' : 'Not quite.'} ${q.why}`.trim();
  }
  next() {
    if (!this.locked) return;
    if (this.last) this.finished = true;
    else {
      this.i += 1;
      this.picked = null;
    }
  }
  get counter() {
    return `Question ${this.i + 1} of ${this.questions.length}`;
  }
  get scoreText() {
    return `Score: ${this.score} out of ${this.questions.length}`;
  }
}

// Terms and definitions are tiles named by their pair's index; each column has its own order.
export class Match {
  constructor(pairs, random = Math.random) {
    this.pairs = pairs;
    this.random = random;
    this.restart();
  }
  restart() {
    const idx = this.pairs.map((_, i) => i);
    this.terms = shuffled(idx, this.random);
    this.definitions = shuffled(idx, this.random);
    this.picked = null;
    this.doneTerms = new Set();
    this.doneDefinitions = new Set();
    this.misses = 0;
  }
  pickTerm(t) {
    if (!this.doneTerms.has(t)) this.picked = t;
  }
  // A definition finishes the picked term's pair when it says the same (two pairs with one
  // definition are both right); anything else is a miss and keeps the pick.
  pickDefinition(d) {
    if (this.picked === null || this.doneDefinitions.has(d)) return;
    if (this.pairs[d].definition === this.pairs[this.picked].definition) {
      this.doneTerms.add(this.picked);
      this.doneDefinitions.add(d);
      this.picked = null;
    } else {
      this.misses += 1;
    }
  }
  get finished() {
    return this.doneTerms.size === this.pairs.length;
  }
  get status() {
    const n = this.pairs.length;
    if (this.finished) return `All ${n} matched with ${this.misses} ${this.misses === 1 ? 'miss' : 'misses'}`;
    if (this.picked !== null) return `Now pick its definition. Misses: ${this.misses}`;
    return `Pick a term, then its definition. ${this.doneTerms.size} of ${n} matched`;
  }
}
