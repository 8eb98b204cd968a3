// Topics: the network coloured by groups of closely linked notes, with their names.
import {el, clear} from '../../ui/dom.js';
import {button} from '../../study/view.js';
import {EVERYTHING_ELSE} from '../../plan/topics.js';

async function openTopics(ctx) {
  const { app, wm } = ctx;
  const win = wm.open('topics', { title: 'Topics', w: 340, h: 380, resizable: true, cls: 'st-win' });
  const body = clear(win.body);
  body.append(el('div', { cls: 'st-muted', text: 'Finding topics…' }));
  if (app.cfg.colorBy !== 'cluster') {
    app.cfg.colorBy = 'cluster';
    app.changed();
  }
  await app.plan.refreshTopics();
  app.recolor();
  if (!wm.isOpen('topics')) return;
  clear(body);
  const counts = new Map();
  for (const t of app.study.topic.values()) counts.set(t, (counts.get(t) || 0) + 1);
  const names = app.study.topicNames || [];
  const list = el('div', { cls: 'plan-sessions' });
  names.forEach((name, t) => {
    const i = [...app.study.topic].find(([, x]) => x === t)?.[0];
    list.append(el('div', { cls: 'st-row' }, [
      el('span', { cls: 'swatch', style: { background: i !== undefined ? app.nodeColor[i] : '#888' } }),
      el('span', { text: `${name} · ${counts.get(t) || 0}` }),
    ]));
  });
  const rest = app.liveCount() - [...counts.values()].reduce((a, b) => a + b, 0);
  list.append(el('div', { cls: 'st-muted', text: `${EVERYTHING_ELSE} · ${rest}` }));
  body.append(list, el('div', { cls: 'st-row' }, [button('Colour by region again', () => {
                         app.cfg.colorBy = 'region';
                         app.changed();
                         app.recolor();
                         wm.close('topics');
                       })]));
}

export default {
  id: 'topics',
  label: 'Topics',
  open: openTopics,
};
