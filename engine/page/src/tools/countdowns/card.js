// The test countdowns card of the Notification Center: up to three next tests with the days
// left, marked soon within 2 days, with the last Test me score of the kit's main note. A click
// opens the kit; a pinned countdown can be removed.
import {el} from '../../ui/dom.js';
import {kitQuick} from '../../plan/kits.js';
import {countdowns, daysLeftText, lastScore, removePinned} from '../../month/countdowns.js';
import {shortDay} from '../../month/dates.js';
import {today, openStudyKit} from '../month/shared.js';

// Main notes of kits, by text, seed and note count: the card is drawn on every refresh.
const mains = new Map();

function mainOf(g, c) {
  const k = `${c.t}\u0001${c.i}\u0001${g.n}`;
  if (!mains.has(k)) {
    if (mains.size > 200) mains.clear();
    let main = null;
    try {
      main = kitQuick(g, { raw: '', text: c.t, i: c.i }).main;
    } catch {
      main = null;
    }
    mains.set(k, main);
  }
  return mains.get(k);
}

function indexOfPath(g, p) {
  if (!p) return null;
  const want = p.toLowerCase();
  for (let i = 0; i < g.n; i++)
    if (!g.dead[i] && g.nodes[i].p.toLowerCase() === want) return i;
  return null;
}

function ctxOf(c) {
  return c.app.tools && c.app.tools.args ? c.app.tools.args() : { app: c.app, wm: c.wm, client: c.client, host: null };
}

// The card for the center `c`, or null when there is nothing to count down to.
export function countdownCard(c) {
  const app = c.app;
  const g = app.graph;
  const now = today();
  const list = countdowns({ pinned: app.cfg.cd, rems: c.rems, items: c.calendar, today: now });
  const rows = list.map((cd) => {
    const i = cd.i !== null ? cd.i : indexOfPath(g, cd.p);
    const main = mainOf(g, { t: cd.t, i });
    const score = main !== null ? lastScore(app.cfg.quiz, g.nodes[main].p) : null;
    const entry = cd.raw ? { src: 'rem', raw: cd.raw, t: cd.t, d: cd.d, tm: cd.tm || '', i, done: false } :
                           { src: 'item', t: cd.t, k: cd.k || 'event', d: cd.d, tm: cd.tm || '', i };
    const row =
        el('li', {
          cls: `cd-row${cd.soon ? ' soon' : ''}`,
          attrs: { 'data-date': cd.d, tabindex: '0', role: 'button' },
          on: { click: () => openStudyKit(ctxOf(c), entry) },
        },
           [
             el('div', { cls: 'cd-days' },
                [
                  el('b', { text: cd.days === 0 ? 'Today' : String(cd.days) }),
                  cd.days === 0 ? null : el('span', { text: cd.days === 1 ? 'day' : 'days' })
                ]),
             el('div', { cls: 'cd-main' },
                [
                  el('div', { cls: 'cd-title', text: cd.t }),
                  el('div', {
                    cls: 'nc-when',
                    text: `${shortDay(cd.d)} · ${score === null ? 'not tested yet' : `last Test me ${score}%`}`
                  }),
                ]),
           ]);
    row.setAttribute('aria-label', `${cd.t}: ${daysLeftText(cd.days)}`);
    if (cd.pinned)
      row.append(el('button', {
        cls: 'nc-x',
        text: '×',
        attrs: { title: 'Remove this countdown', 'aria-label': 'Remove this countdown' },
        on: {
          click: (ev) => {
            ev.stopPropagation();
            app.cfg.cd = removePinned(app.cfg.cd, cd);
            app.changed();
            c.refresh();
          }
        },
      }));
    return row;
  });
  const pin = el('button', {
    cls: 'nc-link',
    text: '+ Pin',
    attrs: { id: 'cd-pin', title: 'Pin a countdown' },
    on: { click: () => app.tools && app.tools.open('countdowns') },
  });
  return el('section', { cls: 'nc-section cd-card', attrs: { id: 'cd-card' } }, [
    el('div', { cls: 'nc-head' }, [el('span', { cls: 'nc-title', text: 'Test countdowns' }), pin]),
    rows.length ? el('ul', { cls: 'nc-list', attrs: { id: 'cd-list' } }, rows) :
                  el('div', { cls: 'nc-empty', text: 'No tests in the next 30 days.' }),
  ]);
}
