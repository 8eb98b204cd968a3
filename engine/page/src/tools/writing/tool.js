// Timed AP World History writing practice: a DBQ, LEQ or SAQ against the clock, with the rubric
// beside the text, live hints, and the finished answer saved to the inbox.
import {el, clear, toast} from '../../ui/dom.js';
import {hubFor, button} from '../../study/view.js';
import {ACTS} from '../../study/log.js';
import {PRACTICE, KINDS, prompts, liveHints, scoreLine, countLine, timerFace, practiceNote, readDraft, OWN_PROMPT, DBQ_HELP, MAX_TEXT, MAX_PROMPT} from '../../writing/practice.js';
import {saveToInbox, today} from '../../writing/save.js';

const HINT_MS = 250;

function chime() {
  try {
    const ac = new (window.AudioContext || window.webkitAudioContext)();
    for (const [k, f] of [[0, 660], [1, 880]]) {
      const o = ac.createOscillator(), g = ac.createGain();
      o.frequency.value = f;
      g.gain.setValueAtTime(0.0001, ac.currentTime + k * 0.25);
      g.gain.exponentialRampToValueAtTime(0.2, ac.currentTime + k * 0.25 + 0.02);
      g.gain.exponentialRampToValueAtTime(0.0001, ac.currentTime + k * 0.25 + 0.5);
      o.connect(g).connect(ac.destination);
      o.start(ac.currentTime + k * 0.25);
      o.stop(ac.currentTime + k * 0.25 + 0.55);
    }
    setTimeout(() => ac.close(), 1500);
  } catch {
    // no sound on this computer
  }
}

class Practice {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.hub = hubFor(ctx);
    this.started = null;
    this.tick = null;
  }

  get d() {
    return readDraft(this.app.cfg.awDraft);
  }

  save(mut) {
    const d = this.d;
    mut(d);
    this.app.cfg.awDraft = d;
    this.app.changed();
  }

  open() {
    this.win = this.ctx.wm.open('writing', {
      title: 'AP writing practice',
      w: 700,
      h: 680,
      resizable: true,
      cls: 'st-win hw-win',
      onClose: () => this.stop(),
    });
    this.build();
  }

  stop() {
    clearInterval(this.tick);
    this.tick = null;
    this.started = null;
  }

  build() {
    const d = this.d;
    const body = clear(this.win.body);
    const kinds = el('div', { cls: 'st-row' });
    for (const k of KINDS) {
      const b = button(`${k} · ${PRACTICE[k].minutes} min`, () => {
        this.stop();
        this.save((x) => {
          x.kind = k;
          x.ticked = [];
        });
        this.build();
      }, k === d.kind ? 'on hw-chip' : 'hw-chip');
      b.dataset.kind = k;
      kinds.append(b);
    }
    this.promptPick = el('select', { cls: 'st-input', attrs: { id: 'aw-prompt', 'aria-label': 'Prompt' } });
    const list = prompts(d.kind);
    for (const p of list) this.promptPick.append(el('option', { text: p.label, attrs: { value: p.id } }));
    this.promptPick.append(el('option', { text: OWN_PROMPT, attrs: { value: '' } }));
    this.promptPick.value = list.some((p) => p.id === d.prompt) ? d.prompt : list.length ? list[0].id : '';
    this.promptText = el('div', { cls: 'st-detail' });
    this.own = el('textarea', {
      cls: 'st-input',
      attrs: { id: 'aw-own', rows: '3', maxlength: String(MAX_PROMPT), placeholder: 'Paste the prompt here' }
    });
    this.own.value = d.own;
    const showPrompt = () => {
      const p = list.find((x) => x.id === this.promptPick.value);
      this.promptText.textContent = p ? p.text : '';
      this.promptText.hidden = !p;
      this.own.hidden = !!p;
    };
    this.promptPick.addEventListener('change', () => {
      this.save((x) => (x.prompt = this.promptPick.value));
      showPrompt();
    });
    this.own.addEventListener('input', () => this.later());
    showPrompt();
    this.face = el('span', { cls: 'aw-face', attrs: { id: 'aw-face' }, text: `${PRACTICE[d.kind].minutes}:00` });
    this.timerBtn = button(this.started ? 'Restart timer' : 'Start timer', () => this.startTimer(), 'primary');
    this.timerBtn.id = 'aw-timer';
    this.text = el('textarea', {
      cls: 'st-input aw-text',
      attrs: { id: 'aw-text', rows: '14', maxlength: String(MAX_TEXT), placeholder: 'Write your answer here' }
    });
    this.text.value = d.text;
    this.text.addEventListener('input', () => this.later());
    this.count = el('div', { cls: 'st-muted', attrs: { id: 'aw-count' } });
    this.rubric = el('div', { cls: 'aw-rubric' });
    this.score = el('div', { cls: 'hw-section', attrs: { id: 'aw-score' } });
    for (const r of PRACTICE[d.kind].rubric) {
      const box = el('input', { attrs: { type: 'checkbox', 'data-point': r.id } });
      box.checked = d.ticked.includes(r.id);
      box.addEventListener('change', () => {
        this.save((x) => {
          x.ticked = box.checked ? [...new Set([...x.ticked, r.id])] : x.ticked.filter((t) => t !== r.id);
        });
        this.drawScore();
      });
      const hint = el('div', { cls: 'aw-hint st-muted' });
      hint.dataset.hint = r.id;
      this.rubric.append(el('label', { cls: 'aw-point' }, [box, el('span', { text: r.text })]), hint);
    }
    const saveBtn = button('Save to Inbox', () => this.saveNote());
    saveBtn.id = 'aw-save';
    body.append(
        kinds, d.kind === 'DBQ' ? el('div', { cls: 'st-muted', text: DBQ_HELP }) : this.promptPick, this.promptText,
        this.own, el('div', { cls: 'st-row' }, [this.timerBtn, this.face]),
        el('div', { cls: 'aw-cols' },
           [el('div', {}, [this.text, this.count]), el('div', {}, [this.rubric, this.score])]),
        el('div', { cls: 'st-row' }, [saveBtn]));
    if (d.kind === 'DBQ') {
      this.promptText.hidden = true;
      this.own.hidden = false;
    }
    this.hints();
    this.drawScore();
  }

  later() {
    clearTimeout(this.wait);
    this.wait = setTimeout(() => {
      this.save((x) => {
        x.text = this.text.value;
        x.own = this.own.value;
      });
      this.hints();
    }, HINT_MS);
  }

  hints() {
    const d = this.d;
    const t = this.text.value;
    this.count.textContent = countLine(t);
    const h = liveHints(d.kind, t);
    for (const node of this.rubric.querySelectorAll('[data-hint]')) {
      const x = h[node.dataset.hint];
      node.textContent = x ? x.text : '';
      node.classList.toggle('met', !!x && x.met);
    }
  }

  drawScore() {
    const d = this.d;
    this.score.textContent = scoreLine(d.ticked, d.kind).text;
  }

  startTimer() {
    this.stop();
    this.started = Date.now();
    this.timerBtn.textContent = 'Restart timer';
    const kind = this.d.kind;
    const show = () => {
      const f = timerFace(kind, Date.now() - this.started);
      this.face.textContent = f.text;
      this.face.classList.toggle('low', f.low);
      if (f.done) {
        clearInterval(this.tick);
        this.tick = null;
        chime();
      }
    };
    show();
    this.tick = setInterval(show, 500);
  }

  prompt() {
    const d = this.d;
    const p = d.kind === 'DBQ' ? null : prompts(d.kind).find((x) => x.id === this.promptPick.value);
    return p ? `${p.label}. ${p.text}` : this.own.value;
  }

  async saveNote() {
    const d = this.d;
    const note =
        practiceNote({ kind: d.kind, prompt: this.prompt(), text: this.text.value, ticked: d.ticked, date: today() });
    if (note.error) return toast(note.error);
    const r = await saveToInbox(this.ctx, note.title, note.text);
    toast(r.message);
    if (!r.ok) return;
    this.hub.log(ACTS.writing());
    this.stop();
    this.save((x) => {
      x.text = '';
      x.ticked = [];
    });
    this.build();
  }
}

let one = null;
export default {
  id: 'writing',
  label: 'AP writing practice',
  open(ctx) {
    if (!one || one.app !== ctx.app) one = new Practice(ctx);
    one.open();
  },
};
