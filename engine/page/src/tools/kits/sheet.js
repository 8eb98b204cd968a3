// The kit sheet: what to study or do for one reminder or dated item. Every text from notes and
// items goes in as text.
import {el, clear, toast} from '../../ui/dom.js';
import {button, hubFor} from '../../study/view.js';
import {centerFor} from '../center/center.js';
import {testmeFor} from '../testme/tool.js';
import {openExternal} from '../../ui/chrome.js';
import {kitQuick, kitFull, KitCache, kicker, whenLine, matchedBy, mainFacts, practiceLine, dayBeforeReminder, shortName, NOTHING_FOUND, dayLabel} from '../../plan/kits.js';
import {dayNumber} from '../../study/log.js';
import {useStudyKit} from '../../study/deck.js';

const caches = new WeakMap();

function cacheOf(app) {
  let c = caches.get(app);
  if (!c) caches.set(app, c = new KitCache());
  return c;
}

// The full kit of an item through the page's routes (or the saved page's own texts).
export function fullKit(ctx, item) {
  const { app, client } = ctx;
  const hub = hubFor(ctx);
  const search = async (q) => {
    if (app.mode.live) {
      const r = await client.get('/search', { q, limit: 30 });
      return r && Array.isArray(r.results) ? r.results : Array.isArray(r) ? r : [];
    }
    const texts = app.doc.texts || {};
    const out = [];
    for (const [k, t] of Object.entries(texts))
      if (typeof t === 'string' && t.toLowerCase().includes(q)) out.push({ i: Number(k) });
    return out;
  };
  return kitFull(app.graph, item, { search, text: (i) => hub.text(i), cache: cacheOf(app) });
}

function section(title, children) {
  return el('section', { cls: 'kit-sec' }, [el('h3', { text: title }), ...children]);
}

function noteButton(ctx, i, label) {
  return button(label, () => (ctx.app.openNote ? ctx.app.openNote(i) : ctx.app.goTo(i)), 'kit-note');
}

export async function openKitSheet(ctx, item) {
  const { app, wm } = ctx;
  const g = app.graph;
  const win = wm.open('study-kit', { title: 'Study kit', w: 460, h: 620, resizable: true, cls: 'st-win kit-win' });
  const body = clear(win.body);
  const quick = kitQuick(g, item);
  const status = el('div', { cls: 'st-muted', text: 'Gathering your notes…' });
  body.append(status);
  let kit = quick;
  try {
    kit = await fullKit(ctx, item);
  } catch (err) {
    console.warn('Mind Atlas: full study kit failed:', err);
  }
  if (!wm.isOpen('study-kit')) return kit;
  render(ctx, win, kit);
  return kit;
}

// Functions (ctx, kit) -> element or null: a tool's own section of the sheet.
export const KIT_SECTIONS = [];

function render(ctx, win, kit) {
  const { app } = ctx;
  const g = app.graph;
  const hub = hubFor(ctx);
  const body = clear(win.body);
  body.dataset.kitType = kit.type;
  useStudyKit(app, { title: kit.text, notes: kit.notes }); // the "Study kit" deck of flashcards, games, cheat sheets
  const when = whenLine(kit);
  body.append(
      el('div', { cls: 'kit-kicker', text: kicker(kit) }),
      el('h2', { cls: 'kit-title', text: kit.text || 'Study kit' }));
  if (when.text) body.append(el('div', { cls: `kit-when${when.late ? ' late' : ''}`, text: when.text }));
  const matched = matchedBy(g, kit);
  if (matched) body.append(el('div', { cls: 'st-muted kit-matched', text: matched }));

  if (kit.assign !== null) {
    const rows = [el('div', { cls: 'kit-name', text: g.nodes[kit.assign].n })];
    const facts = [];
    if (kit.due) facts.push(`Due ${dayLabel(kit.due, dayNumber(new Date()))}`);
    if (kit.pts !== null && kit.pts !== undefined) facts.push(`${kit.pts} points`);
    if (facts.length) rows.push(el('div', { cls: 'st-muted', text: facts.join(' · ') }));
    if (kit.desc) rows.push(el('p', { cls: 'kit-desc', text: kit.desc }));
    const acts = el('div', { cls: 'st-row' }, [noteButton(ctx, kit.assign, 'Open assignment')]);
    if (kit.url) acts.append(button('Open in Canvas', () => openExternal(kit.url, ctx.host)));
    rows.push(acts);
    body.append(section('The assignment', rows));
  }

  if (kit.main === null) {
    body.append(el('p', { cls: 'kit-empty', text: NOTHING_FOUND }));
  } else {
    const m = kit.main;
    body.append(section(kit.type === 'do' ? 'Notes you\'ll need' : 'Start here', [
      el('div', { cls: 'kit-name', text: g.nodes[m].n }),
      el('div', { cls: 'st-muted', text: mainFacts(g, m, hub.st.quiz) }),
      el('div', { cls: 'st-row' },
         [
           button('Test me on the kit', () => testmeFor(ctx).openKit(kit.notes, m), 'primary'),
           noteButton(ctx, m, 'Open note'),
           button('Focus on it', () => focusOn(ctx, m)),
         ]),
    ]));
    const practice = [el('div', { text: practiceLine(g, kit) })];
    if (kit.quizzes.length)
      practice.push(el('div', { cls: 'st-row' }, kit.quizzes.map((i) => noteButton(ctx, i, g.nodes[i].n))));
    body.append(section('Practice', practice));
    const related = kit.notes.slice(1);
    if (related.length)
      body.append(section(
          'Related notes', [el('div', { cls: 'st-row' }, related.map((i) => noteButton(ctx, i, shortName(g, i))))]));
  }

  // Sections other tools add to every sheet (the assignment steps).
  for (const add of KIT_SECTIONS) {
    const part = add(ctx, kit);
    if (part) body.append(part);
  }

  const acts = el('div', { cls: 'st-row kit-acts' });
  if (kit.kind === 'rem') {
    const c = centerFor(ctx);
    const rem = c.rems.find((r) => r.raw === kit.raw) || { raw: kit.raw };
    acts.append(
        button(
            'Remind me in 1 hour',
            () => c.snooze(rem, 60).then(() => toast('I\'ll remind you again in an hour.'), (e) => toast(e.message))),
        button('Mark done', () => c.done(rem).then(() => ctx.wm.close('study-kit'), (e) => toast(e.message))));
  } else if (kit.d) {
    acts.append(button('Remind me the day before', async () => {
      const r = dayBeforeReminder(g, kit);
      if (!r) return;
      try {
        await centerFor(ctx).addReminder({ text: r.text, date: r.date, time: r.time, note: r.note });
        toast(r.toast);
      } catch (err) {
        toast(err.message);
      }
    }));
  }
  if (acts.children.length) body.append(acts);
}

// A focus session on a note: the study timer started again on it.
export function focusOn(ctx, i) {
  const c = centerFor(ctx);
  c.timer.reset();
  c.timer.start(Date.now(), i);
  c.timer.note = i;
  c.refresh();
  const mins = Math.round(c.timer.total('focus') / 60);
  toast(`Focus timer started: ${mins} minutes on ${ctx.app.graph.nodes[i].n}.`);
}
