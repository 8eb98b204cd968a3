// Ready-made prompts for Claude about the selected note, copied to the clipboard.
import {el, clear, toast} from '../../ui/dom.js';
import {button} from '../../study/view.js';
import {copyText} from '../../writing/save.js';
import {COPIED, PROMPTS} from '../../extras/teach.js';

// The standards named in the student profile, when the page has one.
function standardsOf(app) {
  const s = app.doc?.standards;
  return typeof s === 'string' ? s.slice(0, 300) : '';
}

function openPrompts(ctx) {
  const { app, wm } = ctx;
  const i = app.selected;
  if (i < 0) return toast('Select a note first.');
  const n = app.graph.nodes[i].n;
  const win = wm.open('prompts', { title: 'Prompts for Claude', w: 340, h: 380, cls: 'st-win ex-win' });
  const body = clear(win.body);
  body.append(el('div', { cls: 'st-muted', text: `About ${n}` }));
  for (const p of PROMPTS)
    body.append(button(p.label, async () => {
      toast((await copyText(p.make(n, standardsOf(app)))) ? COPIED : "Couldn't copy. Try again.");
    }));
}

export default {
  id: 'prompts',
  label: 'Prompts for Claude',
  open: openPrompts,
};
