// A class's timeline: the years its notes name, on one horizontal axis; click an event to
// read its note.
import {el, clear} from '../../ui/dom.js';
import {hubFor} from '../../study/view.js';
import {isQuiz} from '../../plan/notes.js';
import {EMPTY, LANE_GAP, LAYERS, MAX_NOTES, collectEvents, defaultClass, erasFor, layoutTimeline, matchesFilter} from '../../extras/timeline.js';

function classes(g) {
  const seen = new Set();
  for (let i = 0; i < g.n; i++)
    if (!g.dead[i] && LAYERS.includes(g.layerName(i))) seen.add(g.grp[i]);
  return [...seen]
      .map((k) => ({ group: k, name: g.groups[k]?.name ?? '' }))
      .filter((c) => c.name)
      .sort((a, b) => a.name.localeCompare(b.name));
}

function notesOf(g, group) {
  const out = [];
  for (let i = 0; i < g.n && out.length < MAX_NOTES; i++)
    if (!g.dead[i] && g.grp[i] === group && LAYERS.includes(g.layerName(i)) && !isQuiz(g, i)) out.push(i);
  return out;
}

async function openTimeline(ctx) {
  const { app, wm } = ctx;
  const g = app.graph;
  const list = classes(g);
  const win = wm.open('timeline', { title: 'Timeline', w: 900, h: 520, resizable: true, cls: 'st-win ex-win' });
  const body = clear(win.body);
  if (!list.length) return body.append(el('p', { text: EMPTY }));
  const pick = el('select', { attrs: { 'aria-label': 'Class', name: 'class' } });
  for (const c of list) pick.append(el('option', { text: c.name, attrs: { value: String(c.group) } }));
  const first = defaultClass(list, app.selected >= 0 ? g.grp[app.selected] : -1);
  pick.value = String(first.group);
  const filter =
      el('input',
         { attrs: { type: 'search', placeholder: 'Filter by text or year', 'aria-label': 'Filter', name: 'filter' } });
  const out = el('div', { cls: 'ex-timeline-box' });
  body.append(el('div', { cls: 'st-row' }, [pick, filter]), out);
  let events = [];
  const draw = () => {
    clear(out);
    const shown = events.filter((e) => matchesFilter(e, filter.value));
    const lay = layoutTimeline(shown);
    if (!lay) return out.append(el('p', { cls: 'st-muted', text: EMPTY }));
    const axisY = lay.lanes * LANE_GAP + 30;
    const strip =
        el('div', { cls: 'ex-timeline', style: { width: `${Math.ceil(lay.width)}px`, height: `${axisY + 30}px` } });
    const cname = list.find((c) => String(c.group) === pick.value)?.name;
    for (const era of erasFor(cname)) {
      const x0 = Math.max(0, (era.from - lay.start) * lay.ppy),
            x1 = Math.min(lay.width, (era.to - lay.start) * lay.ppy);
      if (x1 > x0)
        strip.append(el('div', { cls: 'ex-era', text: era.label, style: { left: `${x0}px`, width: `${x1 - x0}px` } }));
    }
    for (const t of lay.ticks)
      strip.append(el('div', { cls: 'ex-tick', text: String(t.year), style: { left: `${t.x}px`, top: `${axisY}px` } }));
    strip.append(el('div', { cls: 'ex-axis', style: { top: `${axisY}px` } }));
    for (const it of lay.items) {
      const e = it.e;
      const when = `${e.approx ? 'c. ' : ''}${e.year}${e.decade ? 's' : ''}${e.end ? `\u2013${e.end}` : ''}`;
      const node =
          el('button', {
            cls: 'ex-event',
            attrs: { type: 'button', title: e.text },
            style: { left: `${it.x}px`, top: `${it.y}px` },
            on: { click: () => e.src >= 0 && app.openNote?.(e.src) },
          },
             [el('b', { text: when }), el('span', { text: e.text })]);
      strip.append(node);
    }
    out.append(strip);
  };
  const load = async () => {
    clear(out).append(el('p', { cls: 'st-muted', text: 'Reading the notes…' }));
    const hub = hubFor(ctx);
    const idx = notesOf(g, Number(pick.value));
    const texts = [];
    for (let k = 0; k < idx.length; k += 8) {
      const part = await Promise.all(idx.slice(k, k + 8).map((i) => hub.text(i)));
      part.forEach((text, m) => text !== null && texts.push({ text, src: idx[k + m] }));
      if (!wm.isOpen('timeline')) return;
    }
    events = collectEvents(texts);
    draw();
  };
  pick.addEventListener('change', load);
  filter.addEventListener('input', draw);
  await load();
}

export default {
  id: 'timeline',
  label: 'Timeline',
  open: openTimeline,
};
