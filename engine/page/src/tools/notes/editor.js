// The note editor inside a note window: toolbar, [[ suggestions, list continuation, a preview
// that follows typing, saving against the note's base time with the conflict dialog, and the
// prompt for unsaved changes. Text operations live in edit_ops.js.
import {el, clear, toast} from '../../ui/dom.js';
import {renderMd} from './markdown.js';
import * as ops from './edit_ops.js';
import {diff} from '../history/diff.js';
import {diffView} from '../history/diff_view.js';

export const CONFLICT = 'This note changed in Obsidian (or another app) while you were editing.';
export const UNSAVED = "You have changes that aren't saved.";
export const COMMENT_WARNING =
    'You changed text inside a <!-- --> block. Those blocks are kept up to date by a sync script, so it may replace your change.';
const PREVIEW_MS = 120;

function clockTime(d = new Date()) {
  return d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
}

export class Editor {
  constructor({ app, client, path, onClose, onSaved }) {
    this.app = app;
    this.client = client;
    this.path = path;
    this.onClose = onClose;
    this.onSaved = onSaved;
    this.base = '';
    this.original = '';
    this.readOnly = ops.isProtectedName(path);
    this.loaded = false;
    this.build();
    this.load();
  }

  get dirty() {
    return this.loaded && !this.readOnly && this.ta.value !== this.original;
  }

  build() {
    const tool = (label, text, fn, cls = '') => el('button', {
      cls: `ed-tool ${cls}`,
      text,
      attrs: { title: label, 'aria-label': label, type: 'button' },
      on: {
        click: () => {
          fn();
          this.ta.focus();
        }
      }
    });
    const apply = (op) => () => this.apply(op);
    const narrow = window.innerWidth < 760;
    this.preview = narrow ? false : this.app.cfg.edPrev !== false;
    this.toolbar = el('div', { cls: 'ed-toolbar', attrs: { role: 'toolbar' } }, [
      tool('Bold', 'B', apply(ops.bold), 'b'),
      tool('Italic', 'I', apply(ops.italic), 'i'),
      tool('Heading', 'H', apply(ops.heading)),
      tool('List', '•', apply((s) => ops.toggleList(s, false))),
      tool('Task', '☐', apply((s) => ops.toggleList(s, true))),
      tool(
          'Link', '[[ ]]',
          () => {
            this.apply(ops.link);
            this.suggest();
          }),
      tool('Question', '?', apply(ops.question)),
      tool('Table', '▦', apply(ops.table)),
      el('span', { cls: 'ed-gap' }),
      this.prevBtn = tool('Preview', 'Preview', () => this.togglePreview(), 'ed-prev-btn'),
      this.saveBtn = tool('Save', 'Save', () => this.save(), 'ed-save'),
      tool(
          'Close the editor', 'Done',
          () => {
            if (this.canLeave(() => this.onClose())) this.onClose();
          },
          'ed-done'),
    ]);
    this.notice = el('div', { cls: 'ed-notice', attrs: { hidden: true, role: 'status' } });
    this.ta =
        el('textarea', { cls: 'ed-text', attrs: { spellcheck: 'true', 'aria-label': 'Note text', disabled: true } });
    this.sugg = el('ul', { cls: 'ed-suggest', attrs: { hidden: true, role: 'listbox' } });
    this.prev = el('div', { cls: 'ed-preview md', attrs: { 'aria-label': 'Preview' } });
    this.footer =
        el('div', { cls: 'ed-footer' },
           [this.countEl = el('span', { cls: 'ed-count' }), this.statusEl = el('span', { cls: 'ed-status' })]);
    this.dialog = el('div', { cls: 'ed-dialog', attrs: { hidden: true, role: 'alertdialog' } });
    this.root = el('div', { cls: 'editor' }, [
      this.toolbar,
      this.notice,
      el('div', { cls: 'ed-panes' }, [el('div', { cls: 'ed-edit' }, [this.ta, this.sugg]), this.prev]),
      this.footer,
      this.dialog,
    ]);
    this.ta.addEventListener('input', () => this.changed());
    this.ta.addEventListener('keydown', (e) => this.key(e));
    this.ta.addEventListener('click', () => this.suggest());
    this.ta.addEventListener('scroll', () => this.syncScroll());
    this.applyPreview();
  }

  async load() {
    try {
      const r = await this.client.get('/noteraw', { p: this.path });
      this.take(String(r.text ?? ''), String(r.mt ?? ''));
      if (r.ro === 'synced') this.readOnly = true;
    } catch (err) {
      this.say(err.message || "Couldn't read this note.");
      return;
    }
    this.loaded = true;
    this.ta.disabled = false;
    if (this.readOnly) {
      this.ta.readOnly = true;
      this.saveBtn.disabled = true;
      this.toolbar.classList.add('ro');
      this.say(ops.PROTECTED_NOTICE);
    }
    this.changed();
    if (!this.readOnly) this.ta.focus();
  }

  take(text, mt) {
    this.original = text;
    this.base = mt;
    this.ta.value = text;
  }

  say(text) {
    this.notice.textContent = text;
    this.notice.hidden = !text;
  }

  apply(op) {
    if (this.ta.readOnly || this.ta.disabled) return;
    const r = op({ text: this.ta.value, start: this.ta.selectionStart, end: this.ta.selectionEnd });
    if (!r) return;
    this.ta.value = r.text;
    this.ta.setSelectionRange(r.start, r.end);
    this.changed();
  }

  changed() {
    const n = ops.wordCount(this.ta.value);
    this.countEl.textContent = `${n} words${this.dirty ? ' · unsaved' : ''}`;
    clearTimeout(this.prevTimer);
    if (this.preview) this.prevTimer = setTimeout(() => this.drawPreview(), PREVIEW_MS);
    this.suggest();
  }

  drawPreview() {
    // Drawn by the reader, which escapes the text first.
    this.prev.innerHTML = renderMd(this.ta.value, { whole: true, exists: (t) => this.exists(t) });
    this.syncScroll();
  }

  exists(t) {
    const g = this.app.graph;
    const q = String(t).toLowerCase();
    return g.nodes.some((r, i) => !g.dead[i] && (r.p.toLowerCase() === q || r.n.toLowerCase() === q.split('/').pop()));
  }

  syncScroll() {
    if (!this.preview) return;
    const t = this.ta;
    const f = t.scrollHeight > t.clientHeight ? t.scrollTop / (t.scrollHeight - t.clientHeight) : 0;
    this.prev.scrollTop = f * (this.prev.scrollHeight - this.prev.clientHeight);
  }

  togglePreview() {
    this.preview = !this.preview;
    if (window.innerWidth >= 760) {
      this.app.cfg.edPrev = this.preview;
      this.app.changed();
    }
    this.applyPreview();
  }

  applyPreview() {
    this.root.classList.toggle('with-preview', this.preview);
    this.prev.hidden = !this.preview;
    this.prevBtn.setAttribute('aria-pressed', this.preview ? 'true' : 'false');
    if (this.preview && this.loaded) this.drawPreview();
  }

  // --- [[ suggestions ------------------------------------------------------------------------

  suggest() {
    const q =
        this.ta.selectionStart === this.ta.selectionEnd ? ops.linkQuery(this.ta.value, this.ta.selectionStart) : null;
    this.linkAt = q;
    if (!q || this.ta.readOnly) {
      this.sugg.hidden = true;
      return;
    }
    const g = this.app.graph;
    const notes = [];
    for (let i = 0; i < g.n; i++)
      if (!g.dead[i]) notes.push({ name: g.nodes[i].n, links: g.deg[i] });
    this.choices = ops.suggestNotes(notes, q.query);
    this.pick = 0;
    clear(this.sugg);
    if (!this.choices.length) {
      this.sugg.hidden = true;
      return;
    }
    this.choices.forEach((n, k) => this.sugg.append(el('li', {
      cls: k === 0 ? 'on' : '',
      text: n.name,
      attrs: { role: 'option' },
      on: {
        mousedown: (e) => {
          e.preventDefault();
          this.complete(k);
        }
      },
    })));
    this.sugg.hidden = false;
  }

  complete(k) {
    const n = this.choices?.[k];
    if (!n || !this.linkAt) return;
    this.apply((s) => ops.completeLink(s, this.linkAt.from, n.name));
    this.sugg.hidden = true;
  }

  key(e) {
    if (!this.sugg.hidden) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        this.pick = (this.pick + (e.key === 'ArrowDown' ? 1 : -1) + this.choices.length) % this.choices.length;
        [...this.sugg.children].forEach((li, k) => li.classList.toggle('on', k === this.pick));
        return;
      }
      if (e.key === 'Enter' || e.key === 'Tab') {
        e.preventDefault();
        this.complete(this.pick);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        this.sugg.hidden = true;
        return;
      }
    }
    const mod = e.ctrlKey || e.metaKey;
    if (mod && e.key.toLowerCase() === 's') {
      e.preventDefault();
      this.save();
    } else if (mod && e.key.toLowerCase() === 'b') {
      e.preventDefault();
      this.apply(ops.bold);
    } else if (mod && e.key.toLowerCase() === 'i') {
      e.preventDefault();
      this.apply(ops.italic);
    } else if (e.key === 'Tab' && !mod) {
      e.preventDefault();
      this.apply((s) => ops.indent(s, e.shiftKey));
    } else if (e.key === 'Enter' && !mod && !e.shiftKey && !this.ta.readOnly) {
      const r = ops.enter({ text: this.ta.value, start: this.ta.selectionStart, end: this.ta.selectionEnd });
      if (r) {
        e.preventDefault();
        this.apply(() => r);
      }
    }
  }

  // --- saving --------------------------------------------------------------------------------

  async save({ base = this.base, checked = false } = {}) {
    if (!this.loaded || this.readOnly) return;
    const text = this.ta.value;
    if (text === this.original && base === this.base) {
      toast('No changes to save');
      return;
    }
    if (!checked && ops.commentsChanged(this.original, text)) {
      this.ask(COMMENT_WARNING, [['Save anyway', () => this.save({ base, checked: true })], ['Cancel', () => {}]]);
      return;
    }
    this.saveBtn.disabled = true;
    try {
      const r = await this.client.post('/savenote', { p: this.path, text, base });
      this.original = text;
      this.base = String(r.mt ?? '');
      // A note too large for History is saved, but its old text isn't kept: say so.
      this.statusEl.textContent = r && r.kept === false ? `Saved ${clockTime()} · the old version was too large to keep in History` :
                                                          `Saved ${clockTime()} · the old version is in History`;
      this.onSaved?.();
      this.changed();
      return true;
    } catch (err) {
      if (err.status === 409 && err.body && err.body.conflict)
        this.conflict(String(err.body.text ?? ''), String(err.body.mt ?? ''));
      else this.statusEl.textContent = err.message;
      return false;
    } finally {
      this.saveBtn.disabled = this.readOnly;
    }
  }

  conflict(diskText, diskMt) {
    this.ask(
        CONFLICT,
        [
          ['See what changed', () => this.showDiff(diskText, diskMt)],
          [
            'Use the new version',
            () => {
              this.take(diskText, diskMt);
              this.changed();
            }
          ],
          ['Save mine anyway', () => this.save({ base: '', checked: true })],
        ],
        { cls: 'conflict' });
  }

  showDiff(diskText, diskMt) {
    const d = diff(diskText, this.ta.value);
    this.ask(
        CONFLICT,
        [
          [
            'Use the new version',
            () => {
              this.take(diskText, diskMt);
              this.changed();
            }
          ],
          ['Save mine anyway', () => this.save({ base: '', checked: true })],
          ['Keep editing', () => {}],
        ],
        {
          cls: 'conflict',
          extra: [el('p', { cls: 'ed-sub', text: 'Red is in the new version on disk, green is yours.' }), diffView(d)]
        });
  }

  // A small dialog over the editor; each choice closes it, then runs.
  ask(text, choices, { cls = '', extra = [] } = {}) {
    clear(this.dialog);
    this.dialog.className = `ed-dialog ${cls}`;
    this.dialog.append(el('div', { cls: 'ed-dialog-box' }, [
      el('p', { cls: 'ed-ask', text }),
      ...extra,
      el('div', { cls: 'ed-choices' }, choices.map(([label, fn], k) => el('button', {
                                                     cls: `btn${k ? ' ghost' : ''}`,
                                                     text: label,
                                                     attrs: { type: 'button' },
                                                     on: {
                                                       click: () => {
                                                         this.dialog.hidden = true;
                                                         fn();
                                                       }
                                                     },
                                                   }))),
    ]));
    this.dialog.hidden = false;
    this.dialog.querySelector('button')?.focus();
  }

  // Whether the editor can go now; if not, asks and calls `then` once the student chose.
  canLeave(then) {
    if (!this.dirty) return true;
    this.ask(UNSAVED, [
      [
        'Save',
        async () => {
          if (await this.save()) then();
        }
      ],
      [
        "Don't save",
        () => {
          this.original = this.ta.value;
          then();
        }
      ],
      ['Keep editing', () => this.ta.focus()],
    ]);
    return false;
  }

  // The note changed on disk (or was restored): without typing of the student's, take it.
  async onOutsideEdit(kind) {
    if (this.dirty || !this.loaded) return;
    try {
      const r = await this.client.get('/noteraw', { p: this.path });
      const text = String(r.text ?? '');
      if (this.dirty) return;
      if (text === this.original) {
        this.base = String(r.mt ?? this.base);
        return;
      }
      const at = this.ta.selectionStart;
      this.take(text, String(r.mt ?? ''));
      this.ta.setSelectionRange(Math.min(at, text.length), Math.min(at, text.length));
      this.changed();
      this.statusEl.textContent = kind === 'restore' ? 'Restored. The version from before is in History.' :
                                                       'Updated with changes made in Obsidian';
    } catch {
      // Gone or unreadable: the window shows that when the editor closes.
    }
  }

  destroy() {
    clearTimeout(this.prevTimer);
    this.root.remove();
  }
}
