// Reread schedule: notes come back after 1, 3, 7, 14, 30, 60 and 120 days.
import {el, clear, toast} from '../../ui/dom.js';
import {button, hubFor} from '../../study/view.js';
import {cleanReread, addReread, markReread, dueRereads, REREAD_ADDED, REREAD_STEPS} from '../../plan/planner.js';
import {ACTS, dayNumber} from '../../study/log.js';

// The schedule as saved, cleaned each time: another window may have changed it.
export function rereads(app) {
  return cleanReread(app.cfg.reread);
}

function save(app, rr) {
  app.cfg.reread = rr;
  app.changed();
}

// Due notes that are still in the vault: [{i, path, step}].
export function dueNotes(app, today = dayNumber(new Date())) {
  const rr = rereads(app);
  const byPath = new Map(app.graph.nodes.map((r, i) => [r.p, i]));
  return dueRereads(rr, today, Infinity)
      .map((p) => ({ i: byPath.get(p), path: p, step: rr[p][1] }))
      .filter((x) => x.i !== undefined && !app.graph.dead[x.i])
      .slice(0, 8);
}

export function markDone(ctx, path) {
  const { app } = ctx;
  const rr = rereads(app);
  const [due, step] = markReread(rr, path, dayNumber(new Date()));
  save(app, rr);
  hubFor(ctx).log(ACTS.reread());
  return { due, step };
}

function openReread(ctx) {
  const { app, wm } = ctx;
  const g = app.graph;
  const win = wm.open('reread', { title: 'Reread schedule', w: 380, h: 420, resizable: true, cls: 'st-win' });
  const draw = () => {
    const body = clear(win.body);
    const rr = rereads(app);
    const sel = app.selected;
    if (sel >= 0 && !g.dead[sel]) {
      const p = g.nodes[sel].p;
      const has = Object.prototype.hasOwnProperty.call(rr, p);
      body.append(el('div', { cls: 'st-row' }, [
        has ? el('span', {
          cls: 'st-muted',
          text: `${g.nodes[sel].n} is on the schedule (every ${REREAD_STEPS[rr[p][1]]} days).`
        }) :
              button(
                  `Reread “${g.nodes[sel].n}” later`,
                  () => {
                    addReread(rr, p, dayNumber(new Date()));
                    save(app, rr);
                    toast(REREAD_ADDED);
                    draw();
                  },
                  'primary'),
      ]));
    }
    const due = dueNotes(app);
    body.append(el('h3', { text: due.length ? `Due for a reread · ${due.length}` : 'Nothing to reread today.' }));
    const list = el('div', { cls: 'plan-sessions' });
    for (const d of due)
      list.append(el('div', { cls: 'st-row', attrs: { 'data-path': d.path } }, [
        button(g.nodes[d.i].n, () => (app.openNote ? app.openNote(d.i) : app.goTo(d.i)), 'kit-note'),
        button(
            'Mark reread',
            () => {
              const { step } = markDone(ctx, d.path);
              toast(`Next reread in ${REREAD_STEPS[step]} days.`);
              draw();
            }),
      ]));
    const later = Object.keys(rr).length - due.length;
    body.append(list, el('div', { cls: 'st-muted', text: `${later} more on the schedule.` }));
  };
  draw();
}

export default {
  id: 'reread',
  label: 'Reread schedule',
  open: openReread,
};
