// Learn mode: ten cards, each answered right twice (choose, then type for short terms), wrong
// answers sending a card back to its start. The session is a plain queue; the page asks what
// to show and reports each answer.
import {clip, firstLine, shuffle, plural} from './common.js';

export const LEARN_MIN = 4;
export const LEARN_TAKE = 10;
export const LEARN_TOO_FEW = 'Learn mode needs at least 4 cards here.';
const BACK_MAX = 220;
const TYPED_TERM_MAX = 40;
const OPTION_MAX = 160;
const REQUEUE = 2;

// The schedule's interval of a card, or null when it has none. `srs`: key -> [due, interval, ...].
function interval(srs, key) {
  const s = srs && Object.prototype.hasOwnProperty.call(srs, key) ? srs[key] : null;
  return Array.isArray(s) && typeof s[1] === 'number' ? s[1] : null;
}

// The cards to learn: short backs only, unscheduled first, then intervals under 3 days, then
// the rest; ten of them. Throws the sentence to show when there are too few.
export function learnPick(cards, srs, rand = Math.random) {
  const ok = (Array.isArray(cards) ? cards : []).filter((c) => c && c.back && c.back.length <= BACK_MAX && c.front);
  if (ok.length < LEARN_MIN) throw new Error(LEARN_TOO_FEW);
  const rank = (c) => {
    const iv = interval(srs, c.key);
    return iv === null ? 0 : iv < 3 ? 1 : 2;
  };
  const mixed = shuffle(ok, rand).map((c, i) => ({ c, i, r: rank(c) }));
  mixed.sort((a, b) => a.r - b.r || a.i - b.i);
  return { cards: mixed.slice(0, LEARN_TAKE).map((x) => x.c), pool: ok };
}

const option = (card) => clip(firstLine(card.back), OPTION_MAX);

export function typedFirst(card) {
  return card.kind === 'term' && card.front.trim().length <= TYPED_TERM_MAX;
}

export class LearnSession {
  // `pool`: every card the options may come from (the picked ones included).
  constructor(cards, pool = cards, rand = Math.random) {
    this.rand = rand;
    this.pool = pool;
    this.items = cards.map((card) => ({ card, stage: 0 }));
    this.queue = [...this.items];
    this.learned = [];
    this.misses = 0;
    this.q = null;
    this.next();
  }

  get done() {
    return this.queue.length === 0;
  }

  // Builds the question for the card at the front of the queue.
  next() {
    const item = this.queue[0];
    if (!item) {
      this.q = null;
      return null;
    }
    const { card, stage } = item;
    if (stage === 1 && typedFirst(card)) {
      this.q = { item, mode: 'typed', prompt: 'Now type the term from memory.', shown: card.back, answer: card.front };
      return this.q;
    }
    const right = option(card);
    const seen = new Set([right.toLowerCase()]);
    const others = [];
    for (const c of shuffle(this.pool, this.rand)) {
      const o = option(c);
      if (c === card || !o || seen.has(o.toLowerCase())) continue;
      seen.add(o.toLowerCase());
      others.push(o);
      if (others.length === 3) break;
    }
    const options = shuffle([right, ...others], this.rand);
    const prompt = stage === 0 ? 'Pick the right meaning.' : 'Once more to lock it in.';
    this.q = { item, mode: 'choice', prompt, shown: card.front, options, correct: options.indexOf(right) };
    return this.q;
  }

  // Reports the answer to the current question. Returns {ok, learned, card}; the caller
  // schedules a learned card as Good and puts a missed one into the Mistakes deck.
  answer(ok) {
    const item = this.queue.shift();
    if (!item) return null;
    let learned = false;
    if (ok) {
      item.stage++;
      if (item.stage >= 2) {
        learned = true;
        this.learned.push(item.card);
      }
    } else {
      item.stage = 0;
      this.misses++;
    }
    if (!learned) this.queue.splice(Math.min(REQUEUE, this.queue.length), 0, item);
    this.next();
    return { ok, learned, card: item.card };
  }

  endText() {
    return learnEndText(this.learned.length, this.misses);
  }
}

export function learnEndText(n, misses) {
  const how = misses ? ` with ${plural(misses, 'miss', 'misses')} along the way` : ' without a miss';
  return `You learned ${plural(n, 'card')}${how}. They're in your flashcards now, so they'll come back to review.`;
}

// A typed term is right when the plain check accepts it, or, past 2 characters, the kinder
// recheck does (which also refuses another term of the deck). The checks are the study core's.
export function learnTypedOk(typed, answer, {answerOk, recheck}) {
  const t = String(typed ?? '').trim();
  if (!t) return false;
  if (answerOk(t, answer)) return true;
  return t.length > 2 && !!recheck && recheck(t, answer) === true;
}
