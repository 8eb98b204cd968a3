// The Ridur panel: a round button at the bottom right and the dialog it opens (context line,
// log, chips, text box, usage line). Every text from the service or a note goes in as text;
// Markdown answers go through the page's escaping reader, the one way they become markup.
import {el, clear, toast} from '../../ui/dom.js';
import {renderMd} from '../notes/markdown.js';
import {findNote} from '../notes/windows.js';
import {GREETING, NO_NOTE_CONTEXT, PLACEHOLDER, THINKING, CANT_REACH, CHIPS, DEEP_DIVE, buildHistory, usageLine, optionLabel, answerKind, failureText, answerText, savedText,} from './logic.js';

const CONTEXT_EVERY_MS = 600;
const BOX_MAX_PX = 120;

export class RidurPanel {
  constructor({ app, client, openExternal }) {
    this.app = app;
    this.client = client;
    this.openExternal = openExternal;
    this.log = []; // turns {role, text} for the history sent with a message
    this.busy = false;
    this.greeted = false;
    this.ticker = null;

    this.fab = el('button', {
      cls: 'ridur-fab',
      text: 'Ridur',
      attrs: { id: 'ridur-fab', type: 'button', 'aria-haspopup': 'dialog', 'aria-expanded': 'false' },
      on: { click: () => this.toggle() },
    });
    this.context = el('div', { cls: 'ridur-context' });
    this.logEl = el('div', { cls: 'ridur-log', attrs: { 'aria-live': 'polite' } });
    this.chips = el('div', { cls: 'ridur-chips' }, CHIPS.map(([tool, label, message]) => el('button', {
                                                               cls: 'ridur-chip',
                                                               text: label,
                                                               attrs: { type: 'button', 'data-tool': tool },
                                                               on: { click: () => this.send(message, tool) },
                                                             })));
    this.box = el('textarea', {
      cls: 'ridur-box',
      attrs: { rows: 1, placeholder: PLACEHOLDER, 'aria-label': 'Message to Ridur' },
      on: {
        input: () => this.fit(),
        keydown: (e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
            e.preventDefault();
            this.sendTyped();
          }
        },
      },
    });
    this.sendBtn = el('button', {
      cls: 'ridur-send',
      text: 'Send',
      attrs: { type: 'button' },
      on: { click: () => this.sendTyped() },
    });
    this.usage = el('div', { cls: 'ridur-usage', attrs: { hidden: true } });
    this.dialog =
        el('div', {
          cls: 'ridur',
          attrs: { id: 'ridur', role: 'dialog', 'aria-label': 'Ridur', hidden: true },
          on: {
            keydown: (e) => {
              if (e.key === 'Escape') {
                e.stopPropagation();
                this.close();
              }
            },
          },
        },
           [
             el('div', { cls: 'ridur-head' },
                [
                  el('span', { cls: 'ridur-title', text: 'Ridur' }),
                  el('button', {
                    cls: 'ridur-close',
                    text: '×',
                    attrs: { type: 'button', 'aria-label': 'Close Ridur' },
                    on: { click: () => this.close() },
                  }),
                ]),
             this.context,
             this.logEl,
             this.chips,
             el('div', { cls: 'ridur-input' }, [this.box, this.sendBtn]),
             this.usage,
           ]);
    // Links in answers select their note in the network.
    this.logEl.addEventListener('click', (e) => this.onLogClick(e));
    document.body.append(this.fab, this.dialog);
  }

  get isOpen() {
    return !this.dialog.hidden;
  }

  toggle() {
    if (this.isOpen) this.close();
    else this.open();
  }

  open() {
    this.dialog.hidden = false;
    this.fab.setAttribute('aria-expanded', 'true');
    if (!this.greeted) {
      this.greeted = true;
      this.bubble('neuro', GREETING, { markdown: true });
    }
    this.showContext();
    clearInterval(this.ticker);
    this.ticker = setInterval(() => this.showContext(), CONTEXT_EVERY_MS);
    this.box.focus();
  }

  close() {
    this.dialog.hidden = true;
    this.fab.setAttribute('aria-expanded', 'false');
    clearInterval(this.ticker);
    this.ticker = null;
  }

  selectedNote() {
    const app = this.app;
    const i = app.selected;
    const g = app.graph;
    if (!(i >= 0) || g.dead[i] || !g.nodes[i]) return null;
    return g.nodes[i];
  }

  showContext() {
    const note = this.selectedNote();
    const text = note ? `Reading ${note.n}` : NO_NOTE_CONTEXT;
    if (this.context.textContent !== text) this.context.textContent = text;
  }

  fit() {
    this.box.style.height = 'auto';
    this.box.style.height = `${Math.min(BOX_MAX_PX, this.box.scrollHeight)}px`;
  }

  sendTyped() {
    const text = this.box.value;
    if (!text.trim() || this.busy) return;
    this.box.value = '';
    this.fit();
    this.send(text, '');
  }

  setBusy(busy) {
    this.busy = busy;
    this.sendBtn.disabled = busy;
    for (const c of this.chips.children) c.disabled = busy;
  }

  // One request at a time: the student's bubble, "Thinking…", then the answer in its place.
  async send(message, tool) {
    if (this.busy) return;
    this.setBusy(true);
    const history = buildHistory(this.log);
    this.bubble('you', message);
    this.log.push({ role: 'you', text: message });
    const thinking = this.bubble('neuro', THINKING, { cls: 'thinking' });
    const note = this.selectedNote();
    let answer = null;
    let failed = null;
    try {
      answer = await this.client.post('/neuro', { message, tool, p: note ? note.p : '', history });
      if (!answer || answer.failed) failed = failureText(answer);
    } catch (err) {
      failed = err && err.status === 0 ? CANT_REACH : failureText(err && err.body);
    }
    thinking.remove();
    if (failed) {
      this.bubble('neuro', failed, { cls: 'failed' });
      this.log.push({ role: 'neuro', text: failed });
    } else {
      this.showAnswer(answer);
      this.log.push({ role: 'neuro', text: answerText(answer) });
    }
    if (answer && answer.usage) this.showUsage(answer.usage);
    this.setBusy(false);
  }

  showUsage(usage) {
    const line = usageLine(usage);
    this.usage.textContent = line;
    this.usage.hidden = !line;
  }

  bubble(role, text, { markdown = false, cls = '' } = {}) {
    const b = el('div', { cls: `ridur-msg ${role}${cls ? ` ${cls}` : ''}` });
    if (markdown) this.fillMarkdown(b, text);
    else b.textContent = text;
    this.logEl.append(b);
    this.logEl.scrollTop = this.logEl.scrollHeight;
    return b;
  }

  fillMarkdown(node, text) {
    const g = this.app.graph;
    const body = el('div', { cls: 'md' });
    // The reader escapes every piece of the text first.
    body.innerHTML = renderMd(text, { whole: false, exists: (t) => findNote(g.nodes, g.dead, t) >= 0 });
    node.append(body);
  }

  showAnswer(answer) {
    const b = this.bubble('neuro', '', { cls: 'answer' });
    const kind = answerKind(answer);
    if (DEEP_DIVE.has(answer.tool)) b.append(el('span', { cls: 'ridur-tag', text: 'deep dive' }));
    if (kind === 'cards') b.append(this.cards(answer.result.cards));
    else if (kind === 'quiz') b.append(this.quiz(answer.result.questions));
    else if (kind === 'terms') b.append(this.terms(answer.result.pairs));
    else this.fillMarkdown(b, answerText(answer));
    if (typeof answer.markdown === 'string' && answer.markdown.trim()) b.append(this.saveButton(answer));
    this.logEl.scrollTop = this.logEl.scrollHeight;
  }

  cards(list) {
    return el('div', { cls: 'ridur-cards' }, list.map((c) => {
      const card =
          el('div', {
            cls: 'ridur-card',
            attrs: { tabindex: 0, role: 'button', 'aria-pressed': 'false' },
          },
             [
               el('div', { cls: 'ridur-face front', text: String(c.front ?? '') }),
               el('div', { cls: 'ridur-face back', text: String(c.back ?? '') }),
             ]);
      const flip = () => {
        const on = card.classList.toggle('flipped');
        card.setAttribute('aria-pressed', String(on));
      };
      card.addEventListener('click', flip);
      card.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          flip();
        }
      });
      return el('div', { cls: 'ridur-card-wrap' }, [card, el('div', { cls: 'ridur-hint', text: 'tap to flip' })]);
    }));
  }

  quiz(questions) {
    return el('div', { cls: 'ridur-quiz' }, questions.map((q, n) => {
      const options = Array.isArray(q.options) ? q.options : [];
      const right = Number.isInteger(q.answer) && q.answer >= 0 && q.answer < options.length ? q.answer : -1;
      const why = el('div', { cls: 'ridur-why', text: String(q.why ?? ''), attrs: { hidden: true } });
      const buttons = options.map((o, k) => el('button', {
                                    cls: 'ridur-opt',
                                    text: `${optionLabel(k)}. ${String(o ?? '')}`,
                                    attrs: { type: 'button' },
                                    on: { click: () => pick(k) },
                                  }));
      const pick = (k) => {
        if (box.classList.contains('answered')) return;
        box.classList.add('answered');
        buttons.forEach((b, j) => {
          b.disabled = true;
          if (j === right) b.classList.add('right');
        });
        if (k !== right) buttons[k].classList.add(right >= 0 ? 'wrong' : 'picked');
        why.hidden = !why.textContent.trim();
      };
      const box = el('div', { cls: 'ridur-q' }, [
        el('div', { cls: 'ridur-q-text', text: `${n + 1}. ${String(q.q ?? '')}` }),
        el('div', { cls: 'ridur-opts' }, buttons),
        why,
      ]);
      return box;
    }));
  }

  terms(pairs) {
    return el(
        'dl', { cls: 'ridur-terms' },
        pairs.flatMap(
            (p) =>
                [el('dt', { text: String(p.term ?? '') }),
                 el('dd', { text: String(p.definition ?? '') }),
    ]));
  }

  saveButton(answer) {
    const btn = el('button', { cls: 'ridur-save', text: 'Save to vault', attrs: { type: 'button' } });
    btn.addEventListener('click', async () => {
      btn.disabled = true;
      btn.textContent = 'Saving…';
      try {
        const r = await this.client.post(
            '/neuro', { save: true, tool: answer.tool, markdown: answer.markdown, source: answer.source || '' });
        btn.textContent = 'Saved';
        toast(savedText(r && r.name), 5000);
      } catch {
        btn.textContent = "Couldn't save";
        btn.disabled = false;
      }
    });
    return btn;
  }

  onLogClick(e) {
    const a = e.target.closest('a.md-wiki, a.md-ext');
    if (!a || !this.logEl.contains(a)) return;
    e.preventDefault();
    if (!a.classList.contains('md-wiki')) {
      this.openExternal?.(a.getAttribute('href'));
      return;
    }
    const app = this.app;
    const i = findNote(app.graph.nodes, app.graph.dead, a.dataset.note || '');
    if (i < 0) {
      toast("This note doesn't exist yet");
      return;
    }
    if (!app.isVisible(i)) {
      app.hiddenGroups.clear();
      app.notify('structure');
    }
    app.goTo(i);
  }
}
