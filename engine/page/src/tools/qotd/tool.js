// Question of the day: one card a day from the weakest notes; the answer is kept in `qotd`.
import {el, clear, toast} from '../../ui/dom.js';
import {button, hubFor} from '../../study/view.js';
import {pickQuestion, cleanQotd, qotdFront} from '../../plan/qotd.js';
import {searchEnv} from '../../ui/search.js';
import {gradeCard, GOOD, AGAIN} from '../../study/srs.js';
import {ACTS, dateKey, dayNumber} from '../../study/log.js';

async function todays(ctx) {
  const { app } = ctx;
  const hub = hubFor(ctx);
  const d = dateKey(new Date());
  const kept = cleanQotd(app.cfg.qotd);
  if (kept && kept.d === d) return kept;
  const q = await pickQuestion(app.graph, {
    masteryOf: searchEnv(app).masteryOf,
    day: dayNumber(new Date()),
    dateKey: d,
    text: (i) => hub.text(i),
  });
  if (q) {
    app.cfg.qotd = q;
    app.changed();
  }
  return q;
}

async function openQotd(ctx) {
  const { app, wm } = ctx;
  const win = wm.open('qotd', { title: 'Question of the day', w: 420, h: 360, resizable: true, cls: 'st-win' });
  clear(win.body).append(el('div', { cls: 'st-muted', text: 'Finding today’s question…' }));
  const q = await todays(ctx);
  if (!wm.isOpen('qotd')) return;
  const draw = (q) => {
    const body = clear(win.body);
    if (!q)
      return body.append(el('div', { cls: 'st-muted', text: 'No flashcards in your unit and concept notes yet.' }));
    body.append(el('div', { cls: 'st-muted', text: q.src }), el('h2', { cls: 'qotd-front', text: qotdFront(q) }));
    if (!q.open && q.ans === null)
      return body.append(el('div', { cls: 'st-row' }, [button('Show answer', () => {
                              q.open = true;
                              app.cfg.qotd = q;
                              app.changed();
                              draw(q);
                            }, 'primary')]));
    body.append(el('p', { cls: 'qotd-back', text: q.back }));
    if (q.ans !== null)
      return body.append(el('div', {
        cls: 'st-muted',
        text: q.ans ? 'You knew it. See you tomorrow.' : 'It comes back soon in your flashcards.'
      }));
    const answer = (knew) => {
      const hub = hubFor(ctx);
      const r = gradeCard(
          hub.st, { key: q.key, front: q.front, back: q.back, p: q.p }, knew ? GOOD : AGAIN, hub.today(),
          Math.floor(Date.now() / 1000));
      hub.store.save(['srs', 'miss']);
      q.ans = knew ? 1 : 0;
      app.cfg.qotd = q;
      app.changed();
      hub.log(ACTS.qotd());
      if (r.next) draw(q);
    };
    body.append(
        el('div', { cls: 'st-row' },
           [button('I knew it', () => answer(true), 'primary'), button('I didn\'t', () => answer(false))]));
  };
  draw(q);
}

export default {
  id: 'qotd',
  label: 'Question of the day',
  open: (ctx) => openQotd(ctx).catch((err) => toast(err.message)),
};
