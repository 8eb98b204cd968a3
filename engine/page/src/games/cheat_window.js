// The cheat sheet window: every term, key fact and self-check question of some notes on one
// page, built from DOM text nodes; copy as Markdown, print the sheet alone, or save it as a note.
import {el, clear, toast, button} from './view.js';
import {buildSheet, sheetMarkdown, sheetNoteText, sheetNoteTitle} from './cheats.js';
import {hubOf, logActivity, ACTS, studyClasses} from './core.js';
import {copyText} from './deck_actions.js';
import {saveGeneratedNote} from './save_note.js';
import {materialOf} from '../study/notes.js';
import {qzScope, courseKind} from '../study/quiz.js';
import {cardScopeIds, studyKit} from '../study/deck.js';
import {dateKey} from '../study/log.js';

export const COPIED = 'Copied as Markdown. Paste it into any note.';

// The sheet as elements: text only ever goes in as text.
export function sheetNode(sheet) {
  const box = el('div', { cls: 'gm-sheet', attrs: { id: 'cs-sheet' } }, [
    el('h1', { text: `${sheet.title} cheat sheet` }),
    el('p', { cls: 'gm-line', text: `Made by Mind Atlas from your notes on ${sheet.date}.` }),
  ]);
  for (const s of sheet.sections) {
    const list = el('ul');
    for (const t of s.terms) list.append(el('li', {}, [el('strong', { text: t.term }), `: ${t.def}`]));
    for (const f of s.facts) list.append(el('li', { text: f }));
    for (const x of s.qa)
      list.append(el('li', {}, [el('strong', { text: 'Q: ' }), x.q, ' ', el('strong', { text: 'A: ' }), x.a]));
    box.append(el('section', {}, [el('h2', { text: s.name }), list]));
  }
  if (sheet.frq)
    box.append(el('section', {}, [
      el('h2', { text: 'Free-response reminders' }),
      el('ul', {}, sheet.frq.map((r) => el('li', { text: r }))),
    ]));
  return box;
}

// Shows only `node` while the browser prints, then puts the page back.
export function printAlone(node) {
  const holder = el('div', { cls: 'gm-print' }, [node.cloneNode(true)]);
  document.body.append(holder);
  document.body.classList.add('gm-printing');
  const done = () => {
    document.body.classList.remove('gm-printing');
    holder.remove();
    window.removeEventListener('afterprint', done);
  };
  window.addEventListener('afterprint', done);
  window.print();
  // Some browsers print synchronously and never send afterprint.
  setTimeout(done, 0);
}

class CheatWindow {
  constructor(ctx) {
    this.ctx = ctx;
    this.run = 0;
  }

  scopes() {
    const app = this.ctx.app;
    const out = [];
    if (app.selected >= 0)
      out.push({ kind: 'note', sel: app.selected, name: `${app.graph.nodes[app.selected].n} + linked notes` });
    for (const c of studyClasses(app)) out.push({ kind: 'class', group: c.index, name: c.name });
    const kit = studyKit(app);
    if (kit) out.push({ kind: 'kit', notes: kit.notes, title: kit.title, name: `Study kit: ${kit.title}` });
    return out;
  }

  open() {
    this.win =
        this.ctx.wm.open('cheats', { title: 'Cheat sheet', w: 640, h: 640, y: 60, resizable: true, cls: 'gm-win' });
    const scopes = this.scopes();
    if (!scopes.length) {
      clear(this.win.body).append(el('p', {
        cls: 'gm-line',
        attrs: { id: 'cs-line' },
        text: 'Select a note first, or add unit notes to a class, to make a cheat sheet.'
      }));
      return;
    }
    const same = (s) => this.scope && s.kind === this.scope.kind && s.sel === this.scope.sel &&
        s.group === this.scope.group && s.title === this.scope.title;
    this.scope = scopes.find(same) || scopes[0];
    this.draw(scopes);
  }

  async draw(scopes) {
    const run = ++this.run;
    const line = el('p', { cls: 'gm-line', attrs: { id: 'cs-line' }, text: 'Reading your notes…' });
    const chips = el('div', { cls: 'gm-chips' }, scopes.map((s) => el('button', {
                                                              cls: `gm-chip${s === this.scope ? ' on' : ''}`,
                                                              text: s.name,
                                                              attrs: { type: 'button' },
                                                              on: {
                                                                click: () => {
                                                                  this.scope = s;
                                                                  this.draw(scopes);
                                                                }
                                                              },
                                                            })));
    const b = clear(this.win.body);
    b.append(el('div', { cls: 'gm' }, [chips, line]));
    const sheet = await this.build(this.scope);
    if (run !== this.run) return;
    if (!sheet.sections.length) {
      line.textContent = 'These notes have no terms, facts or questions for a cheat sheet yet.';
      return;
    }
    logActivity(this.ctx, ACTS.sheet());
    const md = sheetMarkdown(sheet);
    const node = sheetNode(sheet);
    line.remove();
    b.firstChild.append(
        el('div', { cls: 'gm-row' },
           [
             button(
                 'Copy', async () => toast((await copyText(md)) ? COPIED : "Couldn't copy the sheet."),
                 { id: 'cs-copy' }),
             button('Print', () => printAlone(node), { id: 'cs-print', cls: 'btn ghost' }),
             button('Save as a note', () => this.save(sheet, md), { id: 'cs-save', cls: 'btn ghost' }),
           ]),
        node);
  }

  async build(scope) {
    const { app } = this.ctx;
    const g = app.graph;
    const hub = hubOf(this.ctx);
    const ids = scope.kind === 'note' ? qzScope(g, scope.sel, 'linked') :
        scope.kind === 'kit'          ? qzScope(g, scope.notes[0], 'kit', { kit: scope.notes }) :
                                        cardScopeIds(g, { kind: 'class', group: scope.group });
    const texts = [];
    for (let k = 0; k < ids.length; k += 16)
      texts.push(...await Promise.all(ids.slice(k, k + 16).map((i) => hub.text(i))));
    const notes = [];
    ids.forEach((i, k) => {
      if (typeof texts[k] !== 'string') return;
      const m = materialOf(g.nodes[i].n, texts[k], i);
      notes.push(
          { name: g.nodes[i].n, path: g.nodes[i].p, pairs: m.pairs, qa: m.qa, facts: m.facts.map((f) => f.text) });
    });
    const first = scope.kind === 'note' ? scope.sel : scope.kind === 'kit' ? scope.notes[0] : ids[0] ?? -1;
    const title = scope.kind === 'note' ? g.nodes[scope.sel].n :
        scope.kind === 'kit'            ? scope.title :
                                          g.groups[scope.group]?.name || 'Class';
    const kind = first >= 0 ? courseKind(g.groupName(first), g.nodes[first].n) || '' : '';
    // The saved sheet links to the note, or to the kit's first note; a class sheet to none.
    this.notePath = scope.kind === 'note' || scope.kind === 'kit' ? g.nodes[first].p : '';
    return buildSheet({ title, date: dateKey(new Date()), notes, kind });
  }

  save(sheet, md) {
    return saveGeneratedNote(this.ctx, sheetNoteTitle(sheet.title), sheetNoteText(md), this.notePath || '');
  }
}

let win = null;
export function cheatWindow(ctx) {
  if (!win || win.ctx.app !== ctx.app) win = new CheatWindow(ctx);
  return win;
}
