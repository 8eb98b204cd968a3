// The history window: a note's versions (what changed, compared with now, copy, save as a copy,
// restore) and the deleted notes (read, copy, bring back). Texts go in as text or through the
// reader.
import {el, clear, toast} from '../../ui/dom.js';
import {renderMd} from '../notes/markdown.js';
import {diff} from './diff.js';
import {diffView} from './diff_view.js';

export const AUTHOR = {
  '': 'Changed',
  claude: 'Claude edited it',
  start: 'Earliest copy',
  outside: 'Changed while Mind Atlas was closed',
  'mind atlas': 'Saved in Mind Atlas',
  restored: 'Restored an old version',
};
export const FIRST_COPY = 'The first copy Mind Atlas kept of this note.';
export const CONFIRM = "Replace the note with this version? What's there now stays in History.";
export const RESTORED = 'Restored. The version from before is in History.';

export function authorText(by) {
  return AUTHOR[by ?? ''] ?? 'Changed';
}

export function sizeChange(s, prev) {
  if (prev === undefined) return `${s} B`;
  const d = s - prev;
  return d === 0 ? '±0 B' : d > 0 ? `+${d} B` : `\u2212${- d} B`;
}

function when(t) {
  const d = new Date(t * 1000);
  return `${d.toLocaleDateString()} ${d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' })}`;
}

export class HistoryWindow {
  constructor({ app, wm, client, notes }) {
    this.app = app;
    this.wm = wm;
    this.client = client;
    this.notes = notes;
    this.texts = new Map(); // hash -> text
  }

  open(path = null) {
    this.win = this.wm.open(
        'history',
        { title: 'Note history', w: 760, h: 560, resizable: true, cls: 'history-win', onKey: (e) => this.key(e) });
    this.path = path;
    this.show(this.path ? 'versions' : 'deleted');
  }

  async show(tab) {
    this.tab = tab;
    const body = this.win.body;
    clear(body);
    const tabBtn = (id, label) => el('button', {
      cls: `hist-tab${tab === id ? ' on' : ''}`,
      text: label,
      attrs: { role: 'tab', 'aria-selected': tab === id ? 'true' : 'false', 'data-tab': id },
      on: { click: () => this.show(id) }
    });
    this.list = el('ol', { cls: 'hist-list', attrs: { role: 'listbox', tabindex: '0' } });
    this.detail = el('div', { cls: 'hist-detail' });
    body.append(
        el('div', { cls: 'hist-tabs', attrs: { role: 'tablist' } },
           [this.path ? tabBtn('versions', this.path.split('/').pop()) : null, tabBtn('deleted', 'Deleted notes')]),
        el('div', { cls: 'hist-main' }, [this.list, this.detail]),
    );
    try {
      if (tab === 'versions') {
        const r = await this.client.get('/history', { p: this.path });
        this.live = r.live !== false;
        // Newest first.
        this.items = (Array.isArray(r.items) ? r.items : []).slice().reverse();
      } else {
        const r = await this.client.get('/history', { deleted: 1 });
        this.items = Array.isArray(r.items) ? r.items : [];
      }
    } catch (err) {
      this.detail.append(el('p', { cls: 'hist-note', text: err.message }));
      return;
    }
    if (this.tab !== tab) return;
    this.renderList();
    if (!this.items.length) {
      this.detail.append(el('p', {
        cls: 'hist-note',
        text: tab === 'versions' ? 'No versions of this note yet.' : 'No deleted notes with a history.'
      }));
      return;
    }
    this.select(tab === 'versions' ? Math.min(1, this.items.length - 1) : 0);
  }

  renderList() {
    clear(this.list);
    this.items.forEach((it, k) => {
      let line;
      if (this.tab === 'versions') {
        const older = this.items[k + 1];
        line = [
          el('span', { cls: 'hist-when', text: when(it.t) + (k === 0 ? ' · now' : '') }),
          el('span', { cls: 'hist-by', text: authorText(it.by) }),
          el('span', { cls: 'hist-size', text: sizeChange(it.s, older?.s) }),
        ];
      } else {
        line = [
          el('span', { cls: 'hist-when', text: String(it.p) }),
          el('span', { cls: 'hist-by', text: `Deleted ${when(it.t)}` }),
          el('span', { cls: 'hist-size', text: `${it.n} version${it.n === 1 ? '' : 's'}` }),
        ];
      }
      this.list.append(
          el('li',
             { cls: 'hist-item', attrs: { role: 'option', 'data-k': String(k) }, on: { click: () => this.select(k) } },
             line));
    });
  }

  async version(h) {
    if (this.texts.has(h)) return this.texts.get(h);
    const r = await this.client.get('/history', { h });
    const t = String(r.text ?? '');
    this.texts.set(h, t);
    return t;
  }

  async select(k, mode = this.mode || 'changes') {
    if (k < 0 || k >= this.items.length) return;
    this.sel = k;
    this.mode = mode;
    [...this.list.children].forEach((li, j) => {
      li.classList.toggle('on', j === k);
      li.setAttribute('aria-selected', j === k ? 'true' : 'false');
    });
    this.list.children[k]?.scrollIntoView({ block: 'nearest' });
    const it = this.items[k];
    const d = this.detail;
    let view;
    let text;
    try {
      text = await this.version(it.h);
      if (this.tab === 'versions' && mode === 'changes' && k < this.items.length - 1) {
        const before = await this.version(this.items[k + 1].h);
        view = diffView(diff(before, text));
      } else if (this.tab === 'versions' && mode === 'now' && k > 0) {
        const now = await this.version(this.items[0].h);
        view = el('div', {}, [
          el('p', { cls: 'hist-sub', text: 'Red is in this old version, green is in the note now.' }),
          diffView(diff(text, now))
        ]);
      } else {
        const md = el('div', { cls: 'md hist-md' });
        // Through the reader, which escapes the text first.
        md.innerHTML = renderMd(text, { whole: true, exists: (t) => this.notes.exists(t) });
        view = el('div', {}, [
          this.tab === 'versions' && k === this.items.length - 1 ? el('p', { cls: 'hist-sub', text: FIRST_COPY }) :
                                                                   null,
          md
        ]);
      }
    } catch (err) {
      if (this.sel !== k) return;
      clear(d);
      d.append(el('p', { cls: 'hist-note', text: err.message }));
      return;
    }
    if (this.sel !== k || this.mode !== mode) return;
    clear(d);
    const btn = (label, fn, cls = 'btn ghost') => el('button', { cls, text: label, on: { click: fn } });
    const actions = el('div', { cls: 'hist-actions' }, [btn('Copy text', () => this.copy(text))]);
    if (this.tab === 'versions') {
      d.append(el('div', { cls: 'hist-modes' }, [
        btn('Changes in this version', () => this.select(k, 'changes'), `hist-mode${mode === 'changes' ? ' on' : ''}`),
        btn('Compare with now', () => this.select(k, 'now'), `hist-mode${mode === 'now' ? ' on' : ''}`),
      ]));
      if (this.live) {
        actions.append(btn('Save as a copy', () => this.restoreCopy(this.path, it.h)));
        if (k > 0) actions.append(btn('Restore this version', () => this.confirmRestore(it.h), 'btn'));
      }
    } else {
      actions.append(btn('Bring it back', () => this.restoreCopy(String(it.p), it.h), 'btn'));
    }
    d.append(actions, view);
  }

  copy(text) {
    const done = () => toast('Copied.');
    if (navigator.clipboard?.writeText)
      navigator.clipboard.writeText(text).then(done, () => toast("Couldn't copy the text."));
    else toast("Couldn't copy the text.");
  }

  async restoreCopy(path, h) {
    try {
      const r = await this.client.post('/restore', { p: path, h, mode: 'copy', base: '' });
      toast(`Saved as ${r.p}`);
      this.notes.openPath(String(r.p));
      if (this.tab === 'deleted') this.show('deleted');
    } catch (err) {
      toast(err.message, 4000);
    }
  }

  confirmRestore(h) {
    const d = this.detail;
    const box = el('div', { cls: 'hist-confirm', attrs: { role: 'alertdialog' } }, [
      el('p', { text: CONFIRM }),
      el('div', { cls: 'hist-actions' },
         [
           el('button', {
             cls: 'btn',
             text: 'Restore',
             on: {
               click: () => {
                 box.remove();
                 this.restore(h);
               }
             }
           }),
           el('button', { cls: 'btn ghost', text: 'Cancel', on: { click: () => box.remove() } }),
         ]),
    ]);
    d.prepend(box);
    box.querySelector('button').focus();
  }

  async restore(h) {
    try {
      const raw = await this.client.get('/noteraw', { p: this.path });
      await this.client.post('/restore', { p: this.path, h, mode: 'replace', base: String(raw.mt ?? '') });
      toast(RESTORED, 4000);
      this.notes.reload(this.path);
      this.show('versions');
    } catch (err) {
      toast(err.message, 4000);
    }
  }

  key(e) {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return false;
    if (!this.items?.length) return false;
    this.select(Math.max(0, Math.min(this.items.length - 1, (this.sel ?? 0) + (e.key === 'ArrowDown' ? 1 : -1))));
    e.preventDefault();
    return true;
  }
}
