// DOM pieces the game and exam windows share. Note text only ever goes in as text: the one
// mark-up a question may carry, <b>…</b> around a term, becomes a <strong> element.
import {burstConfetti} from '../extras/confetti.js';
import {el, clear, toast} from '../ui/dom.js';
import {studyClasses, deckCards as coreDeckCards, hubOf} from './core.js';
import {studyKit} from '../study/deck.js';

export {el, clear, toast};

// A question text with its <b> marks as elements; any other tag is dropped.
export function rich(text) {
  const frag = document.createDocumentFragment();
  const parts = String(text ?? '').split(/<b>([\s\S]*?)<\/b>/);
  parts.forEach((p, k) => {
    const plain = p.replace(/<[^>]*>/g, '');
    if (!plain) return;
    frag.append(k % 2 ? el('strong', { text: plain }) : document.createTextNode(plain));
  });
  return frag;
}

export function button(text, onClick, {cls = 'btn', id = null, disabled = false} = {}) {
  return el('button', { cls, text, attrs: { type: 'button', id, disabled }, on: { click: onClick } });
}

// A short burst of confetti over the page (left alone with reduced motion).
export function confetti() {
  burstConfetti();
}

// The deck scopes a game can use: Everything, each class with unit notes, the page's study kit,
// This note (with a selected note), Mistakes (when it holds `missMin` cards).
export function deckScopes(ctx, missMin = 1) {
  const app = ctx.app;
  const out = [{ kind: 'all', name: 'Everything' }];
  for (const c of studyClasses(app)) out.push({ kind: 'group', name: c.name, index: c.index });
  const kit = studyKit(app);
  if (kit) out.push({ kind: 'kit', name: 'Study kit', notes: kit.notes, title: kit.title });
  if (app.selected >= 0)
    out.push({
      kind: 'note',
      i: app.selected,
      path: app.graph.nodes[app.selected].p,
      name: app.graph.nodes[app.selected].n
    });
  const miss = hubOf(ctx).st.miss.length;
  if (miss >= missMin) out.push({ kind: 'miss', name: `Mistakes · ${miss}` });
  return out;
}

// The cards of a scope (the core's deck cache); `line` shows progress for big decks.
export function deckCards(ctx, scope, line = null) {
  return coreDeckCards(ctx, scope, (text) => {
    if (line) line.textContent = text;
  });
}

const scopeId = (s) => `${s.kind}:${s.kind === 'note' ? s.path : s.name}`;

// Chips for choosing a scope; `pick(scope)` runs on a click.
export function scopeChips(scopes, current, pick) {
  return el(
      'div', { cls: 'gm-chips', attrs: { role: 'group', 'aria-label': 'Which cards' } },
      scopes.map((s) => el('button', {
                   cls: `gm-chip${current && scopeId(current) === scopeId(s) ? ' on' : ''}`,
                   text: s.kind === 'note' ? `This note: ${s.name}` : s.name,
                   attrs: { type: 'button' },
                   on: { click: () => pick(s) },
                 })));
}
