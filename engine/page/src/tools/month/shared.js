// What the month calendar, the week planner and the countdowns share on the page: the calendar
// items and reminders the Notification Center already holds (one fetch for every view), kept
// until a note or reminder changes; dragging a reminder; the reminder form; opening a kit.
import {el, clear, toast} from '../../ui/dom.js';
import {centerFor} from '../center/center.js';
import {actionToast} from '../center/toast.js';
import {REPEAT_CHOICES} from '../center/rules.js';
import {openKit, kitQuick} from '../../plan/kits.js';
import {todayKey, shortDay} from '../../month/dates.js';
import {padTime, DEFAULT_TIME} from '../../month/moves.js';

const STALE_RELOAD_MS = 400;
let stale = false;
let reloadTimer = null;

// The center, started if the page hasn't yet (it loads reminders and the calendar).
export function dataOf(ctx) {
  const c = centerFor(ctx);
  c.start();
  return c;
}

export const today = () => todayKey(new Date());

// A note changed: the calendar items may have. While a view is open they are fetched again
// (once for a burst of changes); otherwise on the next open.
export function noteChanged(ctx, anyOpen) {
  stale = true;
  if (!anyOpen) return;
  clearTimeout(reloadTimer);
  reloadTimer = setTimeout(() => freshen(ctx), STALE_RELOAD_MS);
}

export async function freshen(ctx) {
  if (!stale) return;
  stale = false;
  const c = dataOf(ctx);
  await c.loadCalendar();
  c.refresh();
}

// Opens the study kit of an entry (a reminder or a calendar item). Without the kit sheet the
// entry's note opens instead, so a click never does nothing.
export function openStudyKit(ctx, e) {
  const item = e.src === 'rem' ? { raw: e.raw, text: e.t, d: e.d, tm: e.tm, i: e.i, done: e.done } :
                                 { t: e.t, k: e.k || 'event', d: e.d, tm: e.tm || '', i: e.i, done: !!e.done };
  try {
    return openKit(ctx, item);
  } catch (err) {
    console.warn('Mind Atlas: study kit not opened:', err.message);
    if (Number.isInteger(e.i) && ctx.app.openNote) return ctx.app.openNote(e.i);
    toast('This has no study kit yet.');
  }
  return null;
}

// The path of the main note of a text's quick kit, to link a new reminder to; null for none.
export function mainNoteOf(app, text) {
  try {
    const k = kitQuick(app.graph, { raw: '', text });
    return k.main !== null ? app.graph.nodes[k.main].p : null;
  } catch {
    return null;
  }
}

export const planTime = (cfg) => padTime(cfg && cfg.planTime) || DEFAULT_TIME;

// --- dragging reminders ----------------------------------------------------------------------

// The reminder being dragged. The drop reads it from here, never from the drag data, which any
// page or program could have put there.
let dragged = null;

export function draggable(node, rem) {
  node.setAttribute('draggable', 'true');
  node.addEventListener('dragstart', (ev) => {
    dragged = rem;
    ev.dataTransfer.effectAllowed = 'move';
    ev.dataTransfer.setData('text/plain', rem.t || rem.text || '');
    node.classList.add('dragging');
  });
  node.addEventListener('dragend', () => {
    dragged = null;
    node.classList.remove('dragging');
  });
}

// Makes `node` a drop target: `bodyFor(rem)` gives the reminder operation, or null to refuse.
export function dropTarget(node, bodyFor, run) {
  node.addEventListener('dragover', (ev) => {
    if (!dragged || !bodyFor(dragged)) return;
    ev.preventDefault();
    ev.dataTransfer.dropEffect = 'move';
    node.classList.add('drop-ok');
  });
  node.addEventListener('dragleave', () => node.classList.remove('drop-ok'));
  node.addEventListener('drop', (ev) => {
    node.classList.remove('drop-ok');
    const rem = dragged;
    dragged = null;
    const body = rem ? bodyFor(rem) : null;
    if (!body) return;
    ev.preventDefault();
    run(body, rem);
  });
}

// Sends a move and says where it went.
export async function sendMove(ctx, body, key) {
  try {
    await dataOf(ctx).remOp(body);
    actionToast(`Moved to ${shortDay(key)}.`);
  } catch (err) {
    actionToast(err.message);
  }
}

// Checks a reminder off, with Undo.
export async function checkOff(ctx, rem) {
  const c = dataOf(ctx);
  try {
    await c.remOp({ op: 'done', raw: rem.raw });
  } catch (err) {
    return actionToast(err.message);
  }
  c.countReminder();
  actionToast('Checked off.', 'Undo', () => c.undoDone({ raw: rem.raw }));
}

// Redraws a view's body with `draw`, keeping what the student was typing in a reminder form
// (text, time, repeat), the focus and the caret: the reminders file or a note may change, and
// the view redraw, at any moment.
export function redrawKeeping(body, draw) {
  const kept = new Map();
  for (const f of body.querySelectorAll('form.mc-form'))
    kept.set(f.dataset.day, [...f.elements].filter((x) => x.id && 'value' in x).map((x) => [x.id, x.value]));
  const a = typeof document !== 'undefined' ? document.activeElement : null;
  const focus = a && a.id && body.contains(a) ? { id: a.id, s: a.selectionStart, e: a.selectionEnd } : null;
  draw(clear(body));
  for (const f of body.querySelectorAll('form.mc-form')) {
    const values = kept.get(f.dataset.day);
    if (!values) continue;
    for (const [id, v] of values)
      for (const x of f.elements)
        if (x.id === id) x.value = v;
    if (adding.has(f.dataset.day)) for (const b of f.querySelectorAll('button')) b.disabled = true;
  }
  if (!focus) return;
  const x = [...body.querySelectorAll('[id]')].find((n) => n.id === focus.id);
  if (!x) return;
  x.focus();
  try {
    if (typeof focus.s === 'number') x.setSelectionRange(focus.s, focus.e);
  } catch {
    // Not a text box (a time or a choice): focus is enough.
  }
}

// Days whose reminder is being added: a redraw meanwhile keeps their Add button off.
const adding = new Set();

// The form that adds a reminder on `key`: text, time, repeat; linked to the main note of the
// text's quick kit.
export function reminderForm(ctx, key, {time = DEFAULT_TIME, repeat = true, idPrefix = 'mc', onDone = null} = {}) {
  const text = el('input', {
    cls: 'mc-input',
    attrs: {
      type: 'text',
      maxlength: 200,
      placeholder: 'Remind me to…',
      id: `${idPrefix}-rem-text`,
      'aria-label': 'Reminder'
    }
  });
  const tm =
      el('input', { cls: 'mc-input', attrs: { type: 'time', id: `${idPrefix}-rem-time`, 'aria-label': 'Time' } });
  tm.value = time;
  const rep = repeat ?
      el('select', { cls: 'mc-input', attrs: { id: `${idPrefix}-rem-repeat`, 'aria-label': 'Repeat' } },
         REPEAT_CHOICES.map(([v, label]) => el('option', { text: label, attrs: { value: v } }))) :
      null;
  const add =
      el('button', { cls: 'st-btn primary', text: 'Add', attrs: { type: 'submit', id: `${idPrefix}-rem-add` } });
  const form = el('form', { cls: 'mc-form', attrs: { 'data-day': key } }, [text, tm, rep, add]);
  form.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const t = text.value.replace(/\s+/g, ' ').trim();
    if (!t) return actionToast('Write what to be reminded of first.');
    add.disabled = true;
    adding.add(key);
    try {
      await dataOf(ctx).remOp({
        op: 'add',
        text: t.slice(0, 200),
        date: key,
        time: padTime(tm.value) || '',
        repeat: rep ? rep.value : '',
        note: mainNoteOf(ctx.app, t),
      });
      // The form may have been redrawn meanwhile, with the text carried over: clear the one shown.
      text.value = '';
      const shown = document.getElementById(text.id);
      if (shown && shown.closest(`form.mc-form`)?.dataset.day === key) shown.value = '';
      actionToast(`Added for ${shortDay(key)}.`);
      if (onDone) onDone();
    } catch (err) {
      actionToast(err.message);
    } finally {
      adding.delete(key);
      add.disabled = false;
      const shown = document.getElementById(`${idPrefix}-rem-add`);
      if (shown) shown.disabled = false;
    }
  });
  return form;
}
