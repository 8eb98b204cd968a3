// New notes from templates: unit, assignment, concept and plain notes, and the student's own
// templates, written through the engine's new-note route (which never replaces a note).
import {el, clear, toast} from '../../ui/dom.js';
import {button} from '../../study/view.js';
import {hubFor} from '../../study/view.js';
import {KINDS, MAKE_FAILED, buildNote, classFolder, classesOffered, ownTemplates, preview} from '../../extras/templates.js';

const WAIT_MS = 200;
const WAIT_TRIES = 25;

function findPath(g, p) {
  for (let i = 0; i < g.n; i++)
    if (!g.dead[i] && g.nodes[i].p === p) return i;
  return -1;
}

async function openTemplates(ctx) {
  const { app, wm, client } = ctx;
  const g = app.graph;
  const win = wm.open(
      'templates', { title: 'New note from a template', w: 460, h: 560, resizable: true, cls: 'st-win ex-win' });
  const body = clear(win.body);
  const kind = el('select', { attrs: { 'aria-label': 'Kind of note', name: 'kind' } });
  for (const k of KINDS) kind.append(el('option', { text: k.label, attrs: { value: k.id } }));
  for (const i of ownTemplates(g))
    kind.append(el('option', { text: `Template: ${g.nodes[i].n}`, attrs: { value: `own:${i}` } }));
  const classes = classesOffered(g);
  const cls = el('select', { attrs: { 'aria-label': 'Class', name: 'class' } });
  for (const c of classes) cls.append(el('option', { text: c.name, attrs: { value: String(c.group) } }));
  if (app.selected >= 0 && classes.some((c) => c.group === g.grp[app.selected]))
    cls.value = String(g.grp[app.selected]);
  const unit =
      el('input', { attrs: { type: 'text', name: 'unit', placeholder: 'Unit (optional)', maxlength: 3, size: 4 } });
  const title = el('input', { attrs: { type: 'text', name: 'title', placeholder: 'Name or title', maxlength: 120 } });
  const pre = el('pre', { cls: 'ex-preview' });
  const classRow = el('label', { cls: 'st-row' }, [el('span', { text: 'Class' }), cls, unit]);
  const ownTexts = new Map();

  const current = () => {
    const k = kind.value;
    const c = classes.find((x) => String(x.group) === cls.value);
    const clsInfo = c ? { name: c.name, folder: classFolder(g, c.group) } : null;
    if (k.startsWith('own:')) {
      const i = Number(k.slice(4));
      return buildNote({ own: ownTexts.get(i) ?? '' }, { title: title.value });
    }
    return buildNote(k, { title: title.value, cls: clsInfo, unit: unit.value });
  };
  const refresh = async () => {
    const k = kind.value;
    classRow.hidden = !(k === 'unit' || k === 'assignment');
    unit.hidden = k !== 'unit';
    if (k.startsWith('own:')) {
      const i = Number(k.slice(4));
      if (!ownTexts.has(i)) ownTexts.set(i, (await hubFor(ctx).text(i)) ?? '');
    }
    pre.textContent = preview(current());
  };
  let busy = false;
  const make = async () => {
    const note = current();
    if (note.error) return toast(note.error);
    if (busy) return;
    busy = true;
    try {
      const r = await client.post('/create', { folder: note.folder, name: note.name, text: note.text });
      const p = typeof r?.p === 'string' ? r.p : `${note.folder}/${note.name}`;
      toast(`Made ${p}.md`);
      wm.close('templates');
      for (let k = 0; k < WAIT_TRIES; k++) {
        const i = findPath(g, p);
        if (i >= 0) return app.openNote(i);
        await new Promise((res) => setTimeout(res, WAIT_MS));
      }
    } catch (err) {
      toast(err?.status ? err.message || MAKE_FAILED : MAKE_FAILED);
    } finally {
      busy = false;
    }
  };
  for (const x of [kind, cls, unit, title]) x.addEventListener('input', refresh);
  title.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') make();
  });
  body.append(
      el('label', { cls: 'st-row' }, [el('span', { text: 'Kind' }), kind]), classRow,
      el('label', { cls: 'st-row' }, [el('span', { text: 'Name' }), title]), pre,
      el('div', { cls: 'st-row' }, [button('Make', make, 'primary')]));
  await refresh();
  title.focus();
}

export default {
  id: 'templates',
  label: 'New note from a template',
  open: openTemplates,
};
