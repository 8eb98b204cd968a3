// The quick-capture form. Live, the engine writes the note into the inbox and the page waits
// for the watcher to report it; in the preview the note is only added to the network.
import {el} from '../../ui/dom.js';
import {previewCapturePath} from '../center/rules.js';

export const CAPTURE_FAILED = "Couldn't create the note. Is Mind Atlas still running?";
export const CAPTURE_LATE = 'Note created. It shows up in a moment.';
export const CAPTURE_EMPTY = 'Write a title or some text first.';
const WAIT_STEP_MS = 200;
const WAIT_TRIES = 25;
const INBOX_COLOR = '#8b93a7';

export function createdToast(name) {
  return `Created “${name}” in your Inbox.`;
}

// The index of the live note at `path` (without ".md"), or -1.
export function findNote(graph, path) {
  const want = String(path).toLowerCase();
  for (let i = graph.n - 1; i >= 0; i--)
    if (!graph.dead[i] && graph.nodes[i].p.toLowerCase() === want) return i;
  return -1;
}

// Waits for a note to appear, checking every 200 ms up to 25 times.
export async function waitForNote(graph, path, sleep = (ms) => new Promise((r) => setTimeout(r, ms))) {
  for (let k = 0; k < WAIT_TRIES; k++) {
    const i = findNote(graph, path);
    if (i >= 0) return i;
    await sleep(WAIT_STEP_MS);
  }
  return findNote(graph, path);
}

export class CaptureForm {
  constructor(center) {
    this.c = center;
    this.busy = false;
  }

  open() {
    const c = this.c;
    const win = c.wm.open('capture', { title: 'Quick capture', w: 400, y: 110, cls: 'nc-capture' });
    const body = win.body;
    body.textContent = '';
    const sel = c.app.selected;
    const title = el(
        'input', { cls: 'nc-input', attrs: { id: 'cap-title', type: 'text', placeholder: 'Title', maxlength: '200' } });
    const text =
        el('textarea', { cls: 'nc-input', attrs: { id: 'cap-text', rows: '6', placeholder: 'What is on your mind?' } });
    const link = sel >= 0 ? el('input', { attrs: { id: 'cap-link', type: 'checkbox', checked: true } }) : null;
    const submit = () => this.submit(win, title.value, text.value, link && link.checked ? sel : -1);
    const keys = (e) => {
      if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        submit();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        c.wm.close('capture');
      }
    };
    title.addEventListener('keydown', keys);
    text.addEventListener('keydown', keys);
    body.append(
        title,
        text,
        link ? el('label', { cls: 'nc-check-label' }, [link, ` Link to ${c.noteName(sel)}`]) : null,
        el('p', { cls: 'nc-note', text: 'Saves to your Inbox folder in Obsidian.' }),
        el('div', { cls: 'nc-row' },
           [
             el('button',
                { cls: 'btn', text: 'Save', attrs: { id: 'cap-save', type: 'button' }, on: { click: submit } }),
             el('span', { cls: 'nc-hint', text: 'Ctrl + Enter' }),
           ]),
    );
    setTimeout(() => title.focus(), 0);
  }

  async submit(win, title, text, sel) {
    const c = this.c;
    if (this.busy) return;
    if (!title.trim() && !text.trim()) {
      c.toast(CAPTURE_EMPTY);
      return;
    }
    const app = c.app;
    const note = sel >= 0 ? app.graph.nodes[sel].p : null;
    this.busy = true;
    try {
      if (c.live) {
        let p;
        try {
          const r = await c.client.post('/capture', { title, text, note });
          p = r && typeof r.p === 'string' ? r.p : '';
        } catch {
          c.toast(CAPTURE_FAILED);
          return;
        }
        c.wm.close('capture');
        const i = p ? await waitForNote(app.graph, p) : -1;
        if (i >= 0) {
          app.goTo(i);
          c.toast(createdToast(app.graph.nodes[i].n));
        } else {
          c.toast(CAPTURE_LATE);
        }
      } else {
        const i = this.addPreview(title, sel);
        c.wm.close('capture');
        if (i >= 0) {
          app.goTo(i);
          c.toast(createdToast(app.graph.nodes[i].n));
        }
      }
    } finally {
      this.busy = false;
    }
  }

  // The preview has no vault to write to: the note only joins the network, in "Inbox".
  addPreview(title, sel) {
    const app = this.c.app;
    const g = app.graph;
    const p = previewCapturePath(title);
    let gi = g.groups.findIndex((x) => x.name === 'Inbox');
    const ev = { kind: 'create', i: g.n, add: sel >= 0 ? [[g.n, sel]] : [], rem: [] };
    if (gi < 0) {
      gi = g.groups.length;
      ev.gi = gi;
      ev.group = { name: 'Inbox', color: INBOX_COLOR };
    }
    ev.node = { n: p.slice(p.lastIndexOf('/') + 1), p, g: gi, m: Date.now() / 1000 };
    app.onEvent(ev);
    return findNote(g, p);
  }
}
