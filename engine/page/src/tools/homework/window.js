// The homework helper's window: paste a question (optionally pick its assignment), see its kind,
// parts, how to answer it, the math worked step by step, what the student's notes say, and a
// check of the draft. Everything from a note or the student goes in as text.
import {el, clear, toast} from '../../ui/dom.js';
import {hubFor, parts, button} from '../../study/view.js';
import {KINDS, KIND_ORDER, classify, keyWords} from '../../homework/kinds.js';
import {splitParts} from '../../homework/parts.js';
import {hwMath} from '../../homework/math.js';
import {hwNotes} from '../../homework/passages.js';
import {checkDraft, countWords} from '../../homework/checks.js';
import {assignments, homeworkKit, contextLinks, assignmentInfo} from '../../homework/context.js';
import {readHw, remember, MAX_QUESTION, MAX_DRAFT} from '../../homework/state.js';

const SAVE_MS = 600;
const NOTES_MS = 700;
const CHECK_POINTS = 5;

export class Homework {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.hub = hubFor(ctx);
    this.items = [];
    this.run = 0;
    this.earned = new Set(); // questions whose draft already earned the check's points
  }

  get st() {
    return readHw(this.app.cfg.hw);
  }

  save(mut) {
    const s = this.st;
    mut(s);
    this.app.cfg.hw = s;
    this.app.changed();
  }

  open() {
    this.win = this.ctx.wm.open('homework', {
      title: 'Homework helper',
      w: 620,
      h: 700,
      resizable: true,
      cls: 'st-win hw-win',
      onClose: () => this.run++,
    });
    this.build();
    this.loadAssignments();
  }

  build() {
    const body = clear(this.win.body);
    const s = this.st;
    this.pick = el('select', { cls: 'st-input', attrs: { 'aria-label': 'Assignment', id: 'hw-from' } });
    this.pick.append(el('option', { text: 'No assignment picked', attrs: { value: '' } }));
    this.pick.addEventListener('change', () => {
      this.save((x) => (x.cur.from = this.pick.value));
      this.update(true);
    });
    this.q = el('textarea', {
      cls: 'st-input hw-q',
      attrs: { id: 'hw-q', rows: '4', maxlength: String(MAX_QUESTION), placeholder: 'Paste the homework question here' }
    });
    this.q.value = s.cur.q;
    this.q.addEventListener('input', () => this.typed());
    this.recent = el('div', { cls: 'st-row hw-recent' });
    this.kinds = el('div', { cls: 'st-row hw-kinds' });
    this.context = el('div', { cls: 'hw-context' });
    this.partsBox = el('div', { cls: 'hw-parts' });
    this.how = el('div', { cls: 'hw-how' });
    this.math = el('div', { cls: 'hw-math', attrs: { id: 'hw-math' } });
    this.notes = el('div', { cls: 'hw-notes', attrs: { id: 'hw-notes' } });
    this.draft = el('textarea', {
      cls: 'st-input hw-draft',
      attrs: { id: 'hw-draft', rows: '7', maxlength: String(MAX_DRAFT), placeholder: 'Write your answer here' }
    });
    this.draft.value = s.cur.a;
    this.count = el('span', { cls: 'st-muted', attrs: { id: 'hw-count' } });
    this.draft.addEventListener('input', () => {
      this.count.textContent = `${countWords(this.draft.value)} words`;
      this.later(() => this.save((x) => (x.cur.a = this.draft.value)));
    });
    this.result = el('div', { cls: 'hw-checks', attrs: { id: 'hw-checks' } });
    const check = button('Check', () => this.check(), 'primary');
    check.id = 'hw-check';
    body.append(
        el('div', { cls: 'st-muted', text: 'Assignment (optional)' }), this.pick, this.q, this.recent, this.kinds,
        this.context, this.partsBox, this.how, this.math, this.notes,
        el('div', { cls: 'hw-section', text: 'Your answer' }), this.draft,
        el('div', { cls: 'st-row' }, [check, this.count]), this.result);
    this.count.textContent = `${countWords(this.draft.value)} words`;
    this.update(true);
  }

  later(fn) {
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(fn, SAVE_MS);
  }

  typed() {
    this.later(() => {
      this.save((x) => {
        x.cur.q = this.q.value;
        x.recent = remember(x.recent, this.q.value);
      });
    });
    this.update(false);
  }

  async loadAssignments() {
    if (!this.app.mode.live) return;
    try {
      const r = await this.ctx.client.get('/calendar');
      this.items = assignments(r && r.items, r && r.today);
    } catch {
      this.items = [];
    }
    const from = this.st.cur.from;
    for (const it of this.items) {
      const v = `${it.d}|${it.t}`;
      this.pick.append(el('option', { text: `${it.d} · ${it.t}`, attrs: { value: v } }));
    }
    this.pick.value = this.items.some((it) => `${it.d}|${it.t}` === from) ? from : '';
    if (this.pick.value) this.update(true);
  }

  item() {
    return this.items.find((it) => `${it.d}|${it.t}` === this.pick.value) || null;
  }

  // Everything that follows from the question; the notes are looked up a moment after typing.
  update(now) {
    const q = this.q.value;
    this.mathResult = q.trim() ? hwMath(q) : null;
    const guess = classify(q, { readsAsMath: !!this.mathResult && !this.mathResult.error }).kind;
    this.guess = guess;
    const chosen = this.st.cur.type;
    this.kind = chosen || guess;
    this.parts = splitParts(q);
    this.drawRecent();
    this.drawKinds();
    this.drawParts();
    this.drawHow();
    this.drawMath();
    this.kit = homeworkKit(this.app.graph, q, this.item());
    this.drawContext();
    clearTimeout(this.notesTimer);
    this.notesTimer = setTimeout(() => this.findNotes(), now ? 0 : NOTES_MS);
  }

  drawRecent() {
    clear(this.recent);
    const cur = this.q.value.trim();
    const list = this.st.recent.filter((x) => x !== cur).slice(0, 4);
    if (!list.length) return;
    this.recent.append(el('span', { cls: 'st-muted', text: 'Recent:' }));
    for (const r of list)
      this.recent.append(button(r.length > 40 ? `${r.slice(0, 39)}…` : r, () => {
        this.q.value = r;
        this.typed();
      }, 'hw-chip'));
  }

  drawKinds() {
    clear(this.kinds);
    for (const k of KIND_ORDER) {
      const label = `${KINDS[k].label}${k === this.guess ? ' (my guess)' : ''}`;
      const b = button(label, () => {
        this.save((x) => (x.cur.type = k === this.guess ? '' : k));
        this.update(true);
      }, k === this.kind ? 'on hw-chip' : 'hw-chip');
      b.dataset.kind = k;
      this.kinds.append(b);
    }
  }

  drawParts() {
    clear(this.partsBox);
    if (!this.parts.length) return;
    this.partsBox.append(el('div', { cls: 'hw-section', text: `${this.parts.length} parts` }));
    for (const p of this.parts)
      this.partsBox.append(el('div', { cls: 'hw-part' }, [el('b', { text: `${p.label}) ` }), p.text]));
  }

  drawHow() {
    clear(this.how);
    const k = KINDS[this.kind];
    const list = el('ol', { cls: 'hw-steps' });
    for (const s of k.steps) list.append(el('li', { text: s }));
    const row = el('div', { cls: 'st-row' }, [button('Insert template', () => this.insert(k.template.join('\n')))]);
    this.how.append(el('div', { cls: 'hw-section', text: `How to answer: ${k.label}` }), list, row);
    if (k.starters.length) {
      const st = el('div', { cls: 'st-row' }, [el('span', { cls: 'st-muted', text: 'Sentence starters:' })]);
      for (const s of k.starters)
        st.append(button(s, () => this.insert(s.replace(/…/g, '').replace(/\s+/g, ' ').trim() + ' '), 'hw-chip'));
      this.how.append(st);
    }
  }

  drawMath() {
    clear(this.math);
    const r = this.mathResult;
    if (!r || (this.kind !== 'math' && !r.error)) return;
    if (r.error && this.kind !== 'math') return;
    this.math.append(el('div', { cls: 'hw-section', text: 'Step by step' }));
    if (r.error) {
      this.math.append(el('div', { cls: 'st-detail hw-error' }, [parts(r.error)]));
      return;
    }
    const ol = el('ol', { cls: 'hw-steps hw-math-steps' });
    for (const row of r.steps) ol.append(el('li', {}, [parts(row)]));
    this.math.append(ol, el('div', { cls: 'hw-answer', attrs: { id: 'hw-answer' }, text: `Answer: ${r.answer}` }));
    for (const row of r.check || []) this.math.append(el('div', { cls: 'st-muted' }, [parts(row)]));
    if (r.graph) {
      const tools = this.app.tools;
      this.math.append(el('div', { cls: 'st-row' }, [button('Graph it', () => {
                            const g =
                                this.app.cfg.graph && typeof this.app.cfg.graph === 'object' ? this.app.cfg.graph : {};
                            const f = Array.isArray(g.f) ? g.f.slice(0, 4) : [];
                            while (f.length < 4) f.push('');
                            f[0] = r.graph;
                            this.app.cfg.graph = {...g, f };
                            this.app.changed();
                            if (!tools || !tools.open('graph')) toast('The graphing calculator isn\'t available here.');
                          })]));
    }
  }

  drawContext() {
    clear(this.context);
    const it = this.item();
    const kit = this.kit;
    const bits = [];
    if (kit.className) bits.push(kit.className);
    if (it) bits.push(`Due ${it.d}`);
    if (bits.length) this.context.append(el('div', { cls: 'st-muted', text: bits.join(' · ') }));
    const row = el('div', { cls: 'st-row' });
    const app = this.app;
    const target = kit.assign ?? (it && Number.isInteger(it.i) ? it.i : null);
    if (target !== null && target >= 0 && app.graph.nodes[target])
      row.append(button('Open the assignment', () => app.openNote?.(target)));
    for (const link of contextLinks(this.kind, `${it ? it.t : ''} ${this.q.value}`)) {
      if (link === 'writing') row.append(button('AP writing practice', () => app.tools?.open('writing')));
      if (link === 'essay') row.append(button('Essay helper', () => app.tools?.open('essay')));
      if (link === 'math')
        row.append(button('Math tools', () => app.tools?.open('mathtools') || app.tools?.open('graph')));
    }
    if (kit.main !== null)
      row.append(button('Test me on this first', () => {
        app.select?.(kit.main);
        app.tools?.open('testme');
      }));
    if (row.childNodes.length) this.context.append(row);
    if (kit.assign !== null) {
      const run = this.run;
      this.hub.text(kit.assign).then((t) => {
        if (run !== this.run || typeof t !== 'string') return;
        const { desc } = assignmentInfo(t);
        if (desc) this.context.append(el('div', { cls: 'st-detail', text: desc }));
      });
    }
  }

  async findNotes() {
    const q = this.q.value;
    const run = ++this.run;
    clear(this.notes);
    this.found = null;
    if (!q.trim() || this.kind === 'math') return;
    this.notes.append(
        el('div', { cls: 'hw-section', text: 'From your notes' }),
        el('div', { cls: 'st-muted', text: 'Looking through your notes…' }));
    const app = this.app;
    const g = app.graph;
    const api = {
      name: (i) => g.nodes[i]?.n || '',
      classOf: (i) => (g.nodes[i] ? g.grp[i] : null),
      text: (i) => this.hub.text(i),
      search: async (w) => {
        if (app.mode.live) {
          const r = await this.ctx.client.get('/search', { q: w });
          return Array.isArray(r && r.results) ? r.results.map((x) => x.i).filter(Number.isInteger) : [];
        }
        const texts = app.doc.texts || {};
        const out = [];
        for (const [k, t] of Object.entries(texts)) {
          if (typeof t === 'string' && t.toLowerCase().includes(w)) out.push(Number(k));
          if (out.length >= 60) break;
        }
        return out;
      },
    };
    let res;
    try {
      res = await hwNotes(q, this.kit, api);
    } catch {
      res = null;
    }
    if (run !== this.run) return;
    this.found = res;
    clear(this.notes);
    this.notes.append(el('div', { cls: 'hw-section', text: 'From your notes' }));
    if (!res) {
      this.notes.append(el('div', { cls: 'st-muted', text: 'Your notes couldn\'t be read just now.' }));
      return;
    }
    if (res.empty) {
      this.notes.append(el('div', { cls: 'st-muted', text: res.empty.text }));
      for (const i of res.empty.notes) this.notes.append(button(g.nodes[i].n, () => app.openNote?.(i), 'hw-chip'));
      return;
    }
    for (const p of res.passages) {
      const box = el('div', { cls: 'hw-passage' });
      const head = el('div', { cls: 'st-muted' }, [g.nodes[p.src]?.n || '', p.heading ? ` · ${p.heading}` : '']);
      const txt = el('div', { cls: 'hw-ptext' });
      for (const part of p.parts) txt.append(part.m ? el('mark', { text: part.t }) : document.createTextNode(part.t));
      box.append(head, txt, el('div', { cls: 'st-row' }, [
                   button('Insert', () => this.insert(p.text), 'hw-chip'),
                   button('Open note', () => app.openNote?.(p.src), 'hw-chip'),
                 ]));
      this.notes.append(box);
    }
    if (res.terms.length) {
      this.notes.append(el('div', { cls: 'hw-section', text: 'Key terms' }));
      const dl = el('dl', { cls: 'hw-terms' });
      for (const t of res.terms) dl.append(el('dt', { text: t.term }), el('dd', { text: t.def }));
      this.notes.append(dl);
    }
    if (res.bold.length)
      this.notes.append(el('div', { cls: 'st-muted', text: `Also bold in your notes: ${res.bold.join(', ')}` }));
  }

  insert(text) {
    const d = this.draft;
    const at = d.selectionStart ?? d.value.length;
    const before = d.value.slice(0, at), after = d.value.slice(d.selectionEnd ?? at);
    const sep = before && !/\s$/.test(before) ? (text.includes('\n') ? '\n' : ' ') : '';
    d.value = `${before}${sep}${text}${after}`.slice(0, MAX_DRAFT);
    d.focus();
    d.dispatchEvent(new Event('input'));
  }

  check() {
    const res = this.found;
    const terms = res ? [...res.terms.map((t) => t.term), ...res.bold] : [];
    const r = checkDraft(this.draft.value, {
      kind: this.kind,
      question: this.q.value,
      parts: this.parts,
      terms,
      passages: res ? res.passages.map((p) => p.text) : [],
      values: this.mathResult && !this.mathResult.error ? this.mathResult.values : [],
    });
    clear(this.result);
    this.result.append(el('div', { cls: 'hw-section', attrs: { id: 'hw-header' }, text: r.header }));
    for (const c of r.checks) {
      const row =
          el('div', { cls: `hw-check ${c.ok ? 'ok' : 'todo'}` }, [el('span', { text: c.ok ? '✓ ' : '• ' }), c.text]);
      row.dataset.check = c.id;
      this.result.append(row);
    }
    const key = keyWords(this.q.value).join(' ');
    if (r.earns && !this.earned.has(key)) {
      this.earned.add(key);
      this.hub.log({ add: {}, xp: CHECK_POINTS });
    }
  }
}

let one = null;
export function homeworkFor(ctx) {
  if (!one || one.app !== ctx.app) one = new Homework(ctx);
  return one;
}
