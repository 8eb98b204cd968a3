// Test me (E): a quiz on the selected note, its linked notes or its whole class, built from the
// student's own notes; forgiving answer checks, self-check grades, results per note.
import {el, clear, toast} from '../../ui/dom.js';
import {hubFor, parts, button, noteName} from '../../study/view.js';
import {qzScope, qzCollect, buildQuiz, foundLine, NOTHING_TO_QUIZ, answerOk, closeMatch, selfCheck, SELF_GRADES, closingLine, settleQuiz, plain, BANK_NOTE, COUNTS} from '../../study/quiz.js';
import {shuffle} from '../../study/srs.js';
import {ACTS} from '../../study/log.js';
import {useStudyKit, studyKit} from '../../study/deck.js';

const SCOPES = [['note', 'This note'], ['linked', 'Note + linked notes'], ['class', 'Whole class']];

function ago(seconds) {
  const s = Math.max(0, Date.now() / 1000 - seconds);
  if (s < 3600) return `${Math.max(1, Math.round(s / 60))} min ago`;
  if (s < 86400) return `${Math.round(s / 3600)} h ago`;
  const d = Math.round(s / 86400);
  return `${d} day${d === 1 ? '' : 's'} ago`;
}

class TestMe {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.hub = hubFor(ctx);
    this.kind = 'note';
    this.count = 10;
    this.frq = true;
    this.run = 0;
  }

  open() {
    const sel = this.app.selected;
    if (sel < 0) {
      toast('Select a note first, then press E to test yourself.');
      return;
    }
    this.sel = sel;
    this.win = this.ctx.wm.open('testme', {
      title: 'Test me',
      w: 520,
      h: 600,
      resizable: true,
      cls: 'st-win',
      onKey: (e) => this.key(e),
      onClose: () => (this.quiz = null),
    });
    this.win.head.querySelector('.win-title').textContent = `Test me · ${noteName(this.app, sel)}`;
    this.quiz = null;
    this.setup();
  }

  // Test me on a study kit's notes, its main note selected; the kit becomes the page's kit.
  openKit(notes, main, title = '') {
    if (title || !studyKit(this.app)) useStudyKit(this.app, { title, notes });
    this.kit = notes.slice();
    this.kind = 'kit';
    this.app.select(main, { burst: false });
    this.open();
  }

  async setup() {
    const body = clear(this.win.body);
    const chips = el('div', { cls: 'st-row' });
    // The page's kit (the last kit sheet opened) is offered too.
    const kit = studyKit(this.app);
    if (kit && this.kind !== 'kit') this.kit = kit.notes;
    if (this.kind === 'kit' && !this.kit) this.kind = 'note';
    for (const [k, label] of this.kit ? [...SCOPES, ['kit', 'Study kit']] : SCOPES)
      chips.append(button(label, () => {
        this.kind = k;
        this.setup();
      }, k === this.kind ? 'on' : ''));
    const status = el('div', { cls: 'st-line st-muted', text: 'Reading your notes…' });
    body.append(chips, status);
    const run = ++this.run;
    const ids = qzScope(this.app.graph, this.sel, this.kind, { kit: this.kit || [] });
    const col = await qzCollect(this.app.graph, ids, this.sel, (i) => this.hub.text(i));
    if (run !== this.run || this.quiz) return;
    this.col = col;
    const found = foundLine(col);
    clear(status);
    if (!found) {
      status.append(parts(NOTHING_TO_QUIZ));
      return;
    }
    status.textContent = found;
    const last = this.hub.st.quiz[this.app.graph.nodes[this.sel].p];
    if (last && Object.prototype.hasOwnProperty.call(this.hub.st.quiz, this.app.graph.nodes[this.sel].p))
      body.append(
          el('div', { cls: 'st-muted', text: `Last time: ${Math.round((last.r / last.t) * 100)}% · ${ago(last.at)}` }));
    if (col.course) {
      const sw =
          el('input', { attrs: { type: 'checkbox', id: 'st-frq' }, on: { change: () => (this.frq = sw.checked) } });
      sw.checked = this.frq;
      body.append(el(
          'label', { cls: 'st-row st-muted', attrs: { for: 'st-frq' } }, [sw, 'Add AP free-response questions (FRQ)']));
    }
    const counts = el('div', { cls: 'st-row' }, [el('span', { cls: 'st-muted', text: 'Questions:' })]);
    for (const n of COUNTS)
      counts.append(button(String(n), () => {
        this.count = n;
        for (const b of counts.querySelectorAll('.st-btn')) b.classList.toggle('on', b.textContent === String(n));
      }, n === this.count ? 'on' : ''));
    const start =
        button('Start', () => this.start(buildQuiz(col, this.count, this.app.rand, { frq: this.frq })), 'primary');
    body.append(counts, el('div', { cls: 'st-row' }, [start]));
    start.focus();
  }

  start(questions) {
    if (!questions.length) return toast('No questions could be made from these notes.');
    this.quiz = { questions, results: new Array(questions.length).fill(null), at: 0 };
    this.ask();
  }

  get q() {
    return this.quiz.questions[this.quiz.at];
  }

  ask() {
    const z = this.quiz;
    if (z.at >= z.questions.length) return this.finish();
    const q = this.q;
    this.answered = false;
    const body = clear(this.win.body);
    body.append(
        el('div', { cls: 'st-muted', text: `Question ${z.at + 1} of ${z.questions.length} · ${q.type}` }),
        el('div', { cls: 'st-q' }, [parts(q.prompt)]));
    if (q.detail && (typeof q.detail !== 'string' || q.detail.trim()))
      body.append(el('div', { cls: 'st-detail' }, [parts(q.detail)]));
    if (q.bank) body.append(el('div', { cls: 'st-muted', text: BANK_NOTE }));
    this.area = el('div', { cls: 'st-options' });
    this.feedback = el('div', { cls: 'st-feedback', attrs: { hidden: true } });
    this.next = el('div', { cls: 'st-row' });
    body.append(this.area, this.feedback, this.next);
    if (q.options) this.askChoice(q);
    else if (q.group === 'typed' || q.group === 'cloze') this.askTyped(q);
    else if (q.group === 'frq') this.askFrq(q);
    else this.askSelf(q);
    if (q.group !== 'frq') this.next.append(button('Skip', () => this.done({ skipped: true })));
  }

  askChoice(q) {
    q.options.forEach((o, k) => {
      const b = button(`${String.fromCharCode(65 + k)}. ${o}`, () => {
        if (this.answered) return;
        const ok = k === q.correct;
        b.classList.add(ok ? 'right' : 'wrong');
        this.area.children[q.correct].classList.add('right');
        this.result({ ok }, ok ? ['Right.'] : ['Not quite. The answer is ', { b: q.options[q.correct] }, '.'], q.why);
      });
      b.dataset.option = String(k);
      this.area.append(b);
    });
  }

  askTyped(q) {
    const input =
        el('input', { cls: 'st-input', attrs: { type: 'text', 'aria-label': 'Your answer', autocomplete: 'off' } });
    const check = () => {
      if (this.answered) return;
      const ok = answerOk(input.value, q.answer);
      this.result({ ok }, ok ? ['Right: ', { b: q.answer }, '.'] : ['The answer is ', { b: q.answer }, '.'], q.why);
      if (!ok) {
        const recheck = button('I was right', () => {
          recheck.remove();
          const r = closeMatch(input.value, q.answer, this.col.pool);
          const head = r.ok ? 'Checked again: you were right. ' : 'Checked again: it still doesn\'t match. ';
          this.feedback.append(el('div', {}, [head, parts(r.why)]));
          if (r.ok) this.quiz.results[this.quiz.at] = { ok: true };
          else if (r.partial)
            this.next.prepend(button('Partly right (½ point)', (e) => {
              this.quiz.results[this.quiz.at] = { ok: false, half: true };
              e.target.remove();
            }));
        });
        this.next.prepend(recheck);
      }
    };
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        e.stopPropagation();
        if (this.answered) this.advance();
        else check();
      }
    });
    this.area.append(input, el('div', { cls: 'st-row' }, [button('Check', check, 'primary')]));
    setTimeout(() => input.focus(), 0);
  }

  askSelf(q) {
    const input = el('textarea', {
      cls: 'st-input',
      attrs: { 'aria-label': 'Your answer (optional)', placeholder: 'Write your answer first (optional)' }
    });
    const show = button('Show answer', () => {
      if (this.answered) return;
      show.remove();
      const sc = selfCheck(input.value, q.answer);
      this.feedback.hidden = false;
      this.feedback.append(
          el('div', { cls: 'st-muted', text: 'Answer' }), el('div', { cls: 'st-detail', text: q.answer }));
      if (sc)
        this.feedback.append(el('div', {
          cls: 'st-muted',
          text: `Your answer covers ${Math.round(sc.coverage * 100)}% of the key words${
              sc.contradicts ? ' and seems to say the opposite' : ''}.`
        }));
      const row = el('div', { cls: 'st-row' });
      for (const g of SELF_GRADES) {
        const b = button(g.label, () => {
          if (g.id === 'got' && sc?.confirmGot && !b.dataset.sure) {
            b.dataset.sure = '1';
            b.textContent = 'Are you sure?';
            return;
          }
          this.done({ self: g.score });
        }, sc?.suggest === g.id ? 'on' : '');
        b.dataset.self = g.id;
        row.append(b);
      }
      this.feedback.append(row);
    }, 'primary');
    this.area.append(input, el('div', { cls: 'st-row' }, [show]));
  }

  askFrq(q) {
    let ticks = 0;
    if (q.detail) this.area.append(el('div', { cls: 'st-muted', text: '' }));
    for (const p of q.frq) {
      const box = el('div', { cls: 'st-detail' }, [el('b', { text: `(${p.label}) ` }), p.prompt]);
      const pts = el('div', { attrs: { hidden: true } });
      for (const pt of p.points) {
        const c =
            el('input', { attrs: { type: 'checkbox' }, on: { change: (e) => (ticks += e.target.checked ? 1 : -1) } });
        pts.append(el('label', { cls: 'st-row st-muted' }, [c, pt]));
      }
      box.append(pts);
      this.area.append(box);
    }
    this.area.append(
        el('textarea',
           { cls: 'st-input', attrs: { 'aria-label': 'Your answer', placeholder: 'Write your answers here' } }));
    const reveal = button('Show scoring points', () => {
      reveal.remove();
      for (const d of this.area.querySelectorAll('.st-detail > div')) d.hidden = false;
      this.next.append(button('Score it', () => this.done({ ticks }), 'primary'));
    }, 'primary');
    this.next.append(reveal, button('Skip', () => this.done({ skipped: true })));
  }

  result(res, said, why = '') {
    this.answered = true;
    this.quiz.results[this.quiz.at] = res;
    this.feedback.hidden = false;
    this.feedback.classList.add(res.ok ? 'right' : 'wrong');
    this.feedback.append(el('div', {}, [parts(said)]));
    if (why) this.feedback.append(el('div', { cls: 'st-muted', text: why }));
    this.next.append(button('Next', () => this.advance(), 'primary'));
    this.next.querySelector('.primary')?.focus();
  }

  done(res) {
    this.quiz.results[this.quiz.at] = res;
    this.advance();
  }

  advance() {
    this.quiz.at++;
    this.ask();
  }

  finish() {
    const z = this.quiz;
    const app = this.app;
    const st = this.hub.st;
    const { score, strong, missed, answered: n } = settleQuiz(st, app.graph, z.questions, z.results, Date.now() / 1000);
    this.hub.log(ACTS.quiz(score.pct, n), ['quiz', 'miss', 'log', 'xp', 'ach']);
    this.hub.refreshMastery();
    for (const i of strong) app.fire(i, 5, '#4fffb0', true);
    const body = clear(this.win.body);
    body.append(
        el('div', { cls: 'st-big', text: `${score.pct}%` }),
        el('div', { cls: 'st-line', text: closingLine(score.pct) }),
        el('div', { cls: 'st-muted', text: `${score.points} of ${score.possible} points` }));
    if (score.byNote.size > 1) {
      const t =
          el('table', { cls: 'st-table' }, [el('tr', {}, [el('th', { text: 'By note' }), el('th', { text: '' })])]);
      for (const [i, e] of score.byNote)
        if (e.t > 0)
          t.append(
              el('tr', {},
                 [el('td', { text: noteName(app, i) }), el('td', { text: `${Math.round((e.r / e.t) * 100)}%` })]));
      body.append(t);
    }
    if (missed.length) {
      body.append(el('div', { cls: 'st-muted', text: 'Missed' }));
      for (const q of missed) {
        const right = q.options ? q.options[q.correct] : q.answer;
        body.append(
            el('div', { cls: 'st-detail' },
               [parts(q.prompt), ' ', plain(q.detail), el('br'), '→ ', el('b', { text: right })]));
      }
    }
    const row = el('div', { cls: 'st-row' });
    if (missed.length) row.append(button('Retry missed', () => this.start(shuffle(missed, app.rand)), 'primary'));
    row.append(button('New quiz', () => {
      this.quiz = null;
      this.setup();
    }));
    body.append(row);
  }

  key(e) {
    if (!this.quiz || e.target?.tagName === 'INPUT' || e.target?.tagName === 'TEXTAREA') return false;
    const q = this.quiz.questions[this.quiz.at];
    if (!q) return false;
    if (this.answered && (e.key === 'Enter' || e.key === ' ')) {
      this.advance();
      return true;
    }
    if (!this.answered && q.options && /^[1-9a-e]$/i.test(e.key)) {
      const k = /^\d$/.test(e.key) ? Number(e.key) - 1 : e.key.toLowerCase().charCodeAt(0) - 97;
      this.area.children[k]?.click();
      return true;
    }
    return false;
  }
}

let testme = null;
export function testmeFor(ctx) {
  if (!testme || testme.app !== ctx.app) testme = new TestMe(ctx);
  return testme;
}

export default {
  id: 'testme',
  label: 'Test me',
  key: 'e',
  open(ctx) {
    testmeFor(ctx).open();
  },
};
