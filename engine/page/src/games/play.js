// Match and Speed round over a deck's cards: which cards can play, the tiles and turns, the
// scores and the best-score record. Time comes in as numbers so the rules run anywhere.
import {clip, firstLine, shuffle, num, isPlainObject} from './common.js';

export const MATCH_MIN = 4;
export const SPEED_MIN = 6;
export const MATCH_PAIRS = 6;
export const MATCH_PENALTY_S = 2;
export const SPEED_SECONDS = 60;
export const SPEED_RIGHT_MS = 180;
export const SPEED_WRONG_MS = 650;
export const MISSED_SHOWN = 8;

// Cards short enough to play: a front of at most 60 characters and a back of at least 3.
export function playableCards(cards) {
  return (Array.isArray(cards) ? cards : [])
      .filter((c) => c && typeof c.front === 'string' && typeof c.back === 'string')
      .filter((c) => c.front.trim() && c.front.length <= 60 && c.back.trim().length >= 3);
}

export function notEnoughText(min) {
  return `This needs at least ${min} cards with short terms. Try Everything or a whole class.`;
}

// The key a best score is kept under: the mode and the scope.
export function gameKey(mode, scope) {
  if (!scope || scope.kind === 'all') return `${mode}:all`;
  if (scope.kind === 'note') return `${mode}:${scope.path}`;
  if (scope.kind === 'kit') return `${mode}:kit`;
  if (scope.kind === 'miss') return `${mode}:miss`;
  if (scope.kind === 'group') return `${mode}:g${scope.index}`;
  return `${mode}:all`;
}

// --- Match ----------------------------------------------------------------------------------

// Up to six random cards as twelve shuffled tiles: each card's term and its meaning.
export function matchTiles(cards, rand = Math.random) {
  const picked = shuffle(cards, rand).slice(0, MATCH_PAIRS);
  const tiles = [];
  picked.forEach((card, pair) => {
    tiles.push({ pair, side: 'term', text: card.front.trim() });
    tiles.push({ pair, side: 'meaning', text: clip(firstLine(card.back), 100) });
  });
  return { cards: picked, tiles: shuffle(tiles, rand).map((t, id) => ({...t, id })) };
}

export function matchScore(elapsedMs, wrong) {
  return Math.round((elapsedMs / 1000 + MATCH_PENALTY_S * wrong) * 10) / 10;
}

export class MatchGame {
  constructor(cards, rand = Math.random) {
    const { cards: picked, tiles } = matchTiles(cards, rand);
    this.cards = picked;
    this.tiles = tiles;
    this.cleared = new Set();
    this.selected = -1;
    this.wrong = 0;
    this.missed = new Set(); // pair indexes picked wrongly at least once
  }

  get done() {
    return this.cleared.size === this.tiles.length;
  }

  // One pick; answers what happened: 'select', 'unselect', 'match', 'wrong' or 'ignored'.
  pick(id) {
    const t = this.tiles[id];
    if (!t || this.cleared.has(id) || this.done) return { kind: 'ignored' };
    if (this.selected < 0) {
      this.selected = id;
      return { kind: 'select', id };
    }
    if (this.selected === id) {
      this.selected = -1;
      return { kind: 'unselect', id };
    }
    const other = this.tiles[this.selected];
    if (other.side === t.side) {
      this.selected = id;
      return { kind: 'select', id };
    }
    const a = this.selected;
    this.selected = -1;
    if (other.pair === t.pair) {
      this.cleared.add(a).add(id);
      return { kind: 'match', ids: [a, id], done: this.done };
    }
    this.wrong++;
    const term = other.side === 'term' ? other : t;
    const meaning = other.side === 'term' ? t : other;
    this.missed.add(term.pair);
    this.missed.add(meaning.pair);
    return { kind: 'wrong', ids: [a, id] };
  }

  score(elapsedMs) {
    return matchScore(elapsedMs, this.wrong);
  }

  missedCards() {
    return [...this.missed].slice(0, MISSED_SHOWN).map((p) => this.cards[p]);
  }
}

// --- Speed round ------------------------------------------------------------------------------

// One turn: a random card's term with its own meaning, or half the time another card's.
export function speedTurn(cards, rand = Math.random) {
  const card = cards[Math.floor(rand() * cards.length)];
  const own = firstLine(card.back);
  const others = cards.filter((c) => c !== card && firstLine(c.back).toLowerCase() !== own.toLowerCase());
  let truth = true;
  let shown = own;
  if (others.length && rand() < 0.5) {
    truth = false;
    shown = firstLine(others[Math.floor(rand() * others.length)].back);
  }
  return { card, term: card.front.trim(), meaning: clip(shown, 180), truth };
}

export class SpeedRound {
  constructor(cards, rand = Math.random) {
    this.cards = cards;
    this.rand = rand;
    this.right = 0;
    this.answered = 0;
    this.missed = [];
    this.turn = speedTurn(cards, rand);
  }

  // `saysTrue`: the student's answer; returns whether it was right and how long to wait.
  answer(saysTrue) {
    const ok = saysTrue === this.turn.truth;
    this.answered++;
    if (ok) this.right++;
    else if (!this.missed.includes(this.turn.card)) this.missed.push(this.turn.card);
    const card = this.turn.card;
    this.turn = speedTurn(this.cards, this.rand);
    return { ok, card, waitMs: ok ? SPEED_RIGHT_MS : SPEED_WRONG_MS };
  }

  get score() {
    return this.right;
  }

  missedCards() {
    return this.missed.slice(0, MISSED_SHOWN);
  }
}

// --- Scores ---------------------------------------------------------------------------------

function bestText(mode, best) {
  return mode === 'match' ? `${best.toFixed(1)} s` : `${best} right`;
}

// Keeps a better score under `key` in the `games` record (a fresh object) and says so. Match:
// lower is better; Speed round: higher. Points: Match 10, plus 5 for beating an earlier best;
// Speed round the score, at most 40.
export function recordScore(games, key, mode, score) {
  const next = isPlainObject(games) ? {...games } : {};
  const before = num(next[key]);
  const better = before === null || (mode === 'match' ? score < before : score > before);
  if (better) next[key] = score;
  let message;
  if (before === null) message = 'First score saved. Try to beat it.';
  else if (better) message = 'New personal best!';
  else message = `Your best is ${bestText(mode, before)}.`;
  const beat = before !== null && better;
  const points = mode === 'match' ? 10 + (beat ? 5 : 0) : Math.min(40, Math.max(0, score));
  return { games: next, best: better ? score : before, first: before === null, beat, message, points };
}
