// Fill-in cards from a selection in a note: the sentence around it with a blank, and the
// selection as the answer.
import {clip} from './common.js';

export const BLANK = '_____';
export const SELECT_MAX = 70;
const FRONT_MAX = 400;
const CLOZE_KEPT = 600;
export const KEEP_BLANK = 'Keep a blank (_____) in the sentence.';
export const BOTH_SIDES = 'Write the sentence and its answer.';
export const ADDED = "Fill-in card added to this note's flashcards.";

// Whether a selection may become a card: 1 to 70 characters with something besides blanks.
export function selectionFits(text) {
  const s = String(text ?? '');
  return s.length >= 1 && s.length <= SELECT_MAX && s.trim().length > 0;
}

// The card offered for the selection [start, end) of a block's text: the sentence around it
// (back to the previous ". ", "! " or "? ", on to the next ".", "!" or "?") with the selection
// as a blank.
export function fillinDraft(block, start, end) {
  const text = String(block ?? '');
  let from = 0;
  for (let i = start - 2; i >= 0; i--) {
    if ('.!?'.includes(text[i]) && /\s/.test(text[i + 1])) {
      from = i + 2;
      break;
    }
  }
  let to = text.length;
  for (let i = end; i < text.length; i++) {
    if ('.!?'.includes(text[i])) {
      to = i + 1;
      break;
    }
  }
  const before = text.slice(from, start), after = text.slice(end, to);
  const front = clip(`${before}${BLANK}${after}`.replace(/\s+/g, ' ').trim(), FRONT_MAX);
  return { front, back: text.slice(start, end).trim() };
}

// Null when the card may be saved, else the sentence saying why not.
export function fillinProblem(front, back) {
  const f = String(front ?? '').trim(), b = String(back ?? '').trim();
  if (!f || !b) return BOTH_SIDES;
  if (!f.includes('_')) return KEEP_BLANK;
  return null;
}

// The list of own fill-in cards with `card` ({k, f, b, p}) added (one of the same key
// replaced), the last 600 kept. Malformed stored entries are dropped.
export function addCloze(list, card) {
  const ok = (Array.isArray(list) ? list : [])
                 .filter((c) => c && typeof c.k === 'string' && typeof c.f === 'string' && typeof c.b === 'string')
                 .filter((c) => c.k !== card.k);
  return [...ok, card].slice(-CLOZE_KEPT);
}
