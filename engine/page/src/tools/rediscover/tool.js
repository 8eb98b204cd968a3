// Rediscover: one older note a day worth a second look; "Another" moves to the next pick.
import {el, clear, toast} from '../../ui/dom.js';
import {button, hubFor} from '../../study/view.js';
import {dateKey, dayNumber} from '../../study/log.js';
import {ageText, cleanRedisc, pickRediscover, rediscoverPool, teaserLine} from '../../extras/rediscover.js';

async function openRediscover(ctx) {
  const { app, wm } = ctx;
  const g = app.graph;
  const today = dateKey();
  const st = cleanRedisc(app.cfg.redisc, today);
  const pool = rediscoverPool(g);
  if (!pool.length) return toast('There are no notes to rediscover yet.');
  const pickNow = () => pickRediscover(pool, dayNumber(), st.n);
  let i = st.p ? hubFor(ctx).indexOfPath(st.p) : -1;
  if (i < 0) i = pickNow();
  const win = wm.open('rediscover', { title: 'Rediscover', w: 400, h: 280, cls: 'st-win ex-win' });
  const draw = async () => {
    st.p = g.nodes[i].p;
    app.cfg.redisc = {...st };
    app.changed();
    const body = clear(win.body);
    const text = await hubFor(ctx).text(i);
    body.append(
        el('h3', { text: g.nodes[i].n }),
        el('div', { cls: 'st-muted', text: `${g.groupName(i)} · last edited ${ageText(g.nodes[i].m)}` }),
        el('p', { text: teaserLine(text ?? '') }), el('div', { cls: 'st-row' }, [
          button('Open it', () => app.openNote?.(i), 'primary'),
          button(
              'Another',
              () => {
                st.n++;
                i = pickNow();
                draw();
              }),
        ]));
  };
  await draw();
}

export default {
  id: 'rediscover',
  label: 'Rediscover a note',
  open: openRediscover,
};
