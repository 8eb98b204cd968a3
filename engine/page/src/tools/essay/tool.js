// The essay helper: counts and things to tighten as the student writes, MLA citations built
// from typed fields into a Works Cited list, and the essay saved to the inbox.
import {el, clear, toast} from '../../ui/dom.js';
import {button} from '../../study/view.js';
import {essaySuggestions, MAX_ESSAY} from '../../writing/essay.js';
import {KINDS as CITE_KINDS, citation, addCite, readCites, worksCited, worksCitedText, plainOf, COPIED} from '../../writing/mla.js';
import {saveToInbox, copyText, today} from '../../writing/save.js';

const WAIT_MS = 250;

function citeNodes(parts) {
  const f = document.createDocumentFragment();
  for (const [t, it] of parts) f.append(it ? el('i', { text: t }) : document.createTextNode(t));
  return f;
}

class Essay {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.kind = 'web';
    this.fields = {};
  }

  get text() {
    const d = this.app.cfg.ehDraft;
    return typeof d === 'string' ? d.slice(0, MAX_ESSAY) : '';
  }

  get cites() {
    return readCites(this.app.cfg.cites);
  }

  open() {
    this.win =
        this.ctx.wm.open('essay', { title: 'Essay helper', w: 700, h: 720, resizable: true, cls: 'st-win hw-win' });
    this.build();
  }

  build() {
    const body = clear(this.win.body);
    this.area = el('textarea', {
      cls: 'st-input eh-text',
      attrs: { id: 'eh-text', rows: '12', maxlength: String(MAX_ESSAY), placeholder: 'Paste or write your essay' }
    });
    this.area.value = this.text;
    this.area.addEventListener('input', () => {
      clearTimeout(this.wait);
      this.wait = setTimeout(() => {
        this.app.cfg.ehDraft = this.area.value;
        this.app.changed();
        this.read();
      }, WAIT_MS);
    });
    this.stats = el('div', { cls: 'st-muted', attrs: { id: 'eh-stats' } });
    this.tips = el('div', { cls: 'eh-tips', attrs: { id: 'eh-tips' } });
    this.cite = el('div', { cls: 'eh-cite' });
    this.list = el('div', { cls: 'eh-list', attrs: { id: 'eh-works' } });
    const save = button('Save to Inbox', () => this.save());
    save.id = 'eh-save';
    body.append(
        this.area, this.stats, this.tips, el('div', { cls: 'st-row' }, [save]),
        el('div', { cls: 'hw-section', text: 'Cite a source (MLA)' }), this.cite,
        el('div', { cls: 'hw-section', text: 'Works Cited' }), this.list);
    this.read();
    this.drawCite();
    this.drawList();
  }

  read() {
    const r = essaySuggestions(this.area.value);
    const s = r.stats;
    this.stats.textContent = `${s.words} words · ${s.sentences} sentences · ${s.paragraphs} paragraphs · ${
        s.perSentence} words per sentence · ${s.minutes} min read`;
    clear(this.tips);
    if (r.message) {
      this.tips.append(el('div', { cls: 'st-muted', text: r.message }));
      return;
    }
    for (const item of r.items) {
      const box = el('div', { cls: 'eh-tip' }, [
        el('b', { text: item.title }), ': ', item.items.join(', '), '. ',
        el('span', { cls: 'st-muted', text: item.tip })
      ]);
      box.dataset.tip = item.id;
      this.tips.append(box);
    }
  }

  drawCite() {
    const c = clear(this.cite);
    const kinds = el('div', { cls: 'st-row' });
    for (const [k, spec] of Object.entries(CITE_KINDS)) {
      const b = button(spec.label, () => {
        this.kind = k;
        this.drawCite();
      }, k === this.kind ? 'on hw-chip' : 'hw-chip');
      b.dataset.cite = k;
      kinds.append(b);
    }
    const grid = el('div', { cls: 'eh-fields' });
    this.preview = el('div', { cls: 'st-detail eh-preview', attrs: { id: 'eh-preview' } });
    for (const [name, label] of CITE_KINDS[this.kind].fields) {
      const type = name === 'date' || name === 'accessed' ? 'date' : 'text';
      const input = el('input', {
        cls: 'st-input',
        attrs: { type, 'aria-label': label, placeholder: label, maxlength: '300', 'data-field': name }
      });
      input.value = this.fields[name] || '';
      input.addEventListener('input', () => {
        this.fields[name] = input.value;
        this.drawPreview();
      });
      grid.append(el('label', { cls: 'eh-field' }, [el('span', { cls: 'st-muted', text: label }), input]));
    }
    const copy = button('Copy', async () => {
      const r = citation(this.kind, this.fields);
      if (r.empty) return toast('Fill in a few fields first.');
      toast((await copyText(r.plain)) ? COPIED : 'Couldn\'t copy. Select the text and copy it yourself.');
    });
    const add = button('Add', () => {
      const r = citation(this.kind, this.fields);
      if (r.empty) return toast('Fill in a few fields first.');
      this.app.cfg.cites = addCite(this.cites, r.parts);
      this.app.changed();
      this.fields = {};
      this.drawCite();
      this.drawList();
    }, 'primary');
    add.id = 'eh-add';
    c.append(kinds, grid, this.preview, el('div', { cls: 'st-row' }, [copy, add]));
    this.drawPreview();
  }

  drawPreview() {
    const r = citation(this.kind, this.fields);
    clear(this.preview);
    if (r.empty) this.preview.append(el('span', { cls: 'st-muted', text: 'Your citation shows up here.' }));
    else this.preview.append(citeNodes(r.parts));
  }

  drawList() {
    const box = clear(this.list);
    const list = worksCited(this.cites);
    if (!list.length) {
      box.append(el('div', { cls: 'st-muted', text: 'Add citations to build your list.' }));
      return;
    }
    for (const entry of list) {
      const text = plainOf(entry);
      box.append(el('div', { cls: 'eh-entry' }, [
        el('span', {}, [citeNodes(entry.p)]),
        el('button', {
          cls: 'win-close',
          text: '×',
          attrs: { type: 'button', title: 'Remove', 'aria-label': 'Remove' },
          on: {
            click: () => {
              this.app.cfg.cites = this.cites.filter((e) => plainOf(e) !== text);
              this.app.changed();
              this.drawList();
            }
          }
        }),
      ]));
    }
    box.append(el('div', { cls: 'st-row' }, [button('Copy all', async () => {
                    toast(
                        (await copyText(worksCitedText(this.cites))) ?
                            COPIED :
                            'Couldn\'t copy. Select the text and copy it yourself.');
                  })]));
  }

  async save() {
    const text = this.area.value.trim();
    if (text.length < 40) return toast('Write a bit more first.');
    const firstLine = text.split('\n')[0].replace(/^#+\s*/, '').trim();
    const title =
        firstLine.length >= 3 && firstLine.length <= 80 && !/[.!?]$/.test(firstLine) ? firstLine : `Essay ${today()}`;
    const works = worksCitedText(this.cites);
    const note = works ? `${text}\n\n## ${works.replace(/^Works Cited\n\n/, 'Works Cited\n\n')}` : text;
    const r = await saveToInbox(this.ctx, title, note);
    toast(r.message);
  }
}

let one = null;
export default {
  id: 'essay',
  label: 'Essay helper',
  open(ctx) {
    if (!one || one.app !== ctx.app) one = new Essay(ctx);
    one.open();
  },
};
