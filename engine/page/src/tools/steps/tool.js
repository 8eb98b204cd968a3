// Assignment steps: a step list with progress, an estimate and the time spent, shown in the
// study kit sheet of an assignment or a "do" item and on its own for the selected note.
import {el, clear, toast} from '../../ui/dom.js';
import {button, confetti, hubFor} from '../../study/view.js';
import {ACTS} from '../../study/log.js';
import {centerFor} from '../center/center.js';
import {KIT_SECTIONS, focusOn} from '../kits/sheet.js';
import {minutes, todayCount} from '../timer/timer.js';
import {EST_MAX, addStep, cleanEntry, cleanSteps, progress, stepsKey, toggleStep} from '../../extras/steps.js';
import {onPageReady} from '../../extras/ready.js';
import {dateKey} from '../../study/log.js';

function entryOf(app, key) {
  const all = cleanSteps(app.cfg.steps);
  return Object.prototype.hasOwnProperty.call(all, key) ? all[key] : cleanEntry({});
}

function store(app, key, entry) {
  const all = cleanSteps(app.cfg.steps);
  delete all[key];
  Object.defineProperty(all, key, { value: entry, enumerable: true, writable: true, configurable: true });
  app.cfg.steps = cleanSteps(all);
  app.changed();
}

// The steps block for one assignment: `key` from stepsKey, `note` its index or -1.
export function stepsPanel(ctx, key, note) {
  const { app } = ctx;
  const box = el('div', { cls: 'ex-steps', attrs: { 'data-part': 'steps' } });
  const draw = () => {
    clear(box);
    const entry = entryOf(app, key);
    const pr = progress(entry);
    box.append(
        el('div', { cls: 'ex-meter' }, [el('i', { style: { width: `${pr.pct}%` } })]),
        el('div', { cls: 'st-muted', text: pr.text }));
    entry.s.forEach((s, k) => {
      box.append(el('label', { cls: 'st-row' }, [
        el('input', {
          attrs: { type: 'checkbox', checked: s.d, 'aria-label': s.t },
          on: {
            change: () => {
              const e = entryOf(app, key);
              const finished = toggleStep(e, k);
              store(app, key, e);
              if (finished) {
                hubFor(ctx).log(ACTS.steps());
                confetti();
                toast('Every step done. +10 points');
              }
              draw();
            }
          }
        }),
        el('span', { text: s.t }),
      ]));
    });
    const input = el('input', {
      attrs: { type: 'text', maxlength: 120, placeholder: 'Add a step', 'aria-label': 'Add a step', name: 'step' }
    });
    const add = () => {
      const e = entryOf(app, key);
      if (addStep(e, input.value)) store(app, key, e);
      draw();
      box.querySelector('input[name=step]')?.focus();
    };
    input.addEventListener('keydown', (e) => e.key === 'Enter' && add());
    const est = el('input', {
      attrs:
          { type: 'number', min: 0, max: EST_MAX, value: entry.est, name: 'est', 'aria-label': 'Estimate in minutes' }
    });
    est.addEventListener('change', () => {
      const e = entryOf(app, key);
      e.est = Number(est.value);
      store(app, key, cleanEntry(e));
    });
    box.append(el('div', { cls: 'st-row' }, [input, button('Add', add)]), el('div', { cls: 'st-row' }, [
                 el('span', { text: 'Estimate' }), est, el('span', { text: `min · spent ${entry.spent} min` })
               ]));
    if (note >= 0) box.append(el('div', { cls: 'st-row' }, [button('Start focus timer', () => focusOn(ctx, note))]));
  };
  draw();
  return box;
}

KIT_SECTIONS.push((ctx, kit) => {
  if (kit.assign === null && kit.type !== 'do') return null;
  const g = ctx.app.graph;
  const key = stepsKey(kit.assign !== null ? { path: g.nodes[kit.assign].p } : { text: kit.text });
  return el(
      'section', { cls: 'kit-sec' }, [el('h3', { text: 'Steps' }), stepsPanel(ctx, key, kit.assign ?? kit.main ?? -1)]);
});

// Focus sessions on an assignment's note count as time spent on it.
onPageReady((ctx) => {
  const { app } = ctx;
  let seen = -1;
  setInterval(() => {
    const c = centerFor(ctx);
    const n = todayCount(app.cfg.timerLog, dateKey());
    if (seen >= 0 && n > seen && c.timer.note >= 0) {
      const key = stepsKey({ path: app.graph.nodes[c.timer.note]?.p });
      const all = cleanSteps(app.cfg.steps);
      if (Object.prototype.hasOwnProperty.call(all, key)) {
        const e = all[key];
        e.spent += minutes(app.cfg.timer).focus;
        store(app, key, e);
      }
    }
    seen = n;
  }, 1000);
});

export default {
  id: 'steps',
  label: 'Assignment steps',
  open(ctx) {
    const { app, wm } = ctx;
    const i = app.selected;
    if (i < 0) return toast('Select an assignment note first.');
    const win = wm.open(
        'steps', { title: `Steps · ${app.graph.nodes[i].n}`, w: 400, h: 460, resizable: true, cls: 'st-win ex-win' });
    clear(win.body).append(stepsPanel(ctx, stepsKey({ path: app.graph.nodes[i].p }), i));
  },
};
