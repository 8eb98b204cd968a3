// Timed Test me: Test me's questions with a limit each (30 to 60 s, free response longer).
// Answering stops the clock; at 0 a choice scores nothing, a typed answer is checked as it
// stands, a free response shows its scoring guide and a self-check shows its answer.
import {el, clear, toast, button, confetti} from './view.js';
import {parts} from '../study/view.js';
import {hubOf, logActivity, ACTS} from './core.js';
import {questionLimit, clockAt, TIMED_LABEL} from './timed.js';
import {qzScope, qzCollect, buildQuiz, foundLine, answerOk, SELF_GRADES, closingLine, settleQuiz, plain, COUNTS} from '../study/quiz.js';

const SCOPES = [['note', 'This note'], ['linked', 'Note + linked notes'], ['class', 'Whole class']];
export const TIME_UP = 'Time\'s up.';

class TimedWindow {
  constructor(ctx) {
    this.ctx = ctx;
    this.kind = 'linked';
    this.count = 10;
    this.run = 0;
    this.tick = null;
  }

  get timed() {
    return this.ctx.app.cfg.qzTimed !== false;
  }

  open() {
    const app = this.ctx.app;
    if (app.selected < 0) return toast('Select a note first, then start a timed test on it.');
    this.sel = app.selected;
    this.win = this.ctx.wm.open('timedtest', {
      title: `Timed test · ${app.graph.nodes[this.sel].n}`,
      w: 540,
      h: 600,
      resizable: true,
      cls: 'gm-win',
      onClose: () => this.stop(),
    });
    this.setup();
  }

  stop() {
    this.run++;
    clearInterval(this.tick);
    this.tick = null;
  }

  async setup() {
    this.stop();
    const run = this.run;
    const b = clear(this.win.body);
    const line = el('p', { cls: 'gm-line', attrs: { id: 'tt-line' }, text: 'Reading your notes…' });
    const chips = el('div', { cls: 'gm-chips' }, SCOPES.map(([k, label]) => el('button', {
                                                              cls: `gm-chip${k === this.kind ? ' on' : ''}`,
                                                              text: label,
                                                              attrs: { type: 'button' },
                                                              on: {
                                                                click: () => {
                                                                  this.kind = k;
                                                                  this.setup();
                                                                }
                                                              }
                                                            })));
    const sw = el('input', { attrs: { type: 'checkbox', id: 'tt-timed' } });
    sw.checked = this.timed;
    sw.addEventListener('change', () => {
      this.ctx.app.cfg.qzTimed = sw.checked;
      this.ctx.app.changed();
    });
    const counts = el('div', { cls: 'gm-chips' }, COUNTS.map((n) => el('button', {
                                                               cls: `gm-chip${n === this.count ? ' on' : ''}`,
                                                               text: `${n} questions`,
                                                               attrs: { type: 'button' },
                                                               on: {
                                                                 click: (e) => {
                                                                   this.count = n;
                                                                   for (const c of counts.children)
                                                                     c.classList.toggle('on', c === e.target);
                                                                 }
                                                               }
                                                             })));
    const start = button('Start', () => this.start(), { id: 'tt-start', disabled: true });
    b.append(el('div', { cls: 'gm' }, [
      chips, line, counts, el('label', { cls: 'gm-row gm-line', attrs: { for: 'tt-timed' } }, [sw, TIMED_LABEL]),
      el('div', { cls: 'gm-row' }, [start])
    ]));
    const hub = hubOf(this.ctx);
    const g = this.ctx.app.graph;
    const col = await qzCollect(g, qzScope(g, this.sel, this.kind), this.sel, (i) => hub.text(i));
    if (run !== this.run) return;
    this.col = col;
    const found = foundLine(col);
    line.textContent = found || 'This note doesn\'t have terms or questions to quiz you on yet. Try a wider scope.';
    start.disabled = !found;
  }

  start(questions = null) {
    questions = questions || buildQuiz(this.col, this.count, this.ctx.app.rand);
    if (!questions.length) return toast('No questions could be made from these notes.');
    this.quiz = { questions, results: questions.map(() => null), at: 0 };
    this.ask();
  }

  ask() {
    this.stop();
    const z = this.quiz;
    if (z.at >= z.questions.length) return this.finish();
    const q = z.questions[z.at];
    const run = this.run;
    this.answered = false;
    this.revealed = false;
    const b = clear(this.win.body);
    this.bar = el('i');
    this.clock = el('span', { cls: 'gm-clock', attrs: { id: 'tt-clock' } });
    this.feedback = el('div', { attrs: { id: 'tt-feedback', hidden: true } });
    this.nextRow = el('div', { cls: 'gm-row' });
    this.area = el('div');
    const head = [el('p', {
      cls: 'gm-line',
      attrs: { id: 'tt-count' },
      text: `Question ${z.at + 1} of ${z.questions.length} · ${q.type}`
    })];
    if (this.timed)
      head.push(
          el('div', { cls: 'gm-row' }, [this.clock]),
          el('div', { cls: 'gm-bar', attrs: { id: 'tt-bar' } }, [this.bar]));
    b.append(el('div', { cls: 'gm' }, [
      ...head, el('p', { attrs: { id: 'tt-text' } }, [parts(q.prompt)]),
      q.detail ? el('p', { cls: 'gm-line' }, [parts(q.detail)]) : null, this.area, this.feedback, this.nextRow
    ]));
    if (q.options) this.askChoice(q);
    else if (q.group === 'typed' || q.group === 'cloze') this.askTyped(q);
    else if (q.group === 'frq') this.askFrq(q);
    else this.askSelf(q);
    if (!this.timed) return;
    const limit = questionLimit(q);
    const t0 = performance.now();
    const draw = () => {
      if (run !== this.run) return;
      const c = clockAt(limit, performance.now() - t0);
      this.clock.textContent = `${Math.floor(c.left / 60)}:${String(c.left % 60).padStart(2, '0')}`;
      this.bar.style.width = `${Math.round(c.share * 100)}%`;
      this.bar.style.background = c.warn ? '#ff6b8a' : 'var(--accent)';
      this.clock.classList.toggle('red', c.warn);
      if (c.out) {
        clearInterval(this.tick);
        this.tick = null;
        this.timeUp(q);
      }
    };
    draw();
    this.tick = setInterval(draw, 250);
  }

  // Answering stops the clock.
  stopClock() {
    clearInterval(this.tick);
    this.tick = null;
  }

  askChoice(q) {
    this.opts = q.options.map((o, k) => el('button', {
                                cls: 'gm-opt',
                                text: `${String.fromCharCode(65 + k)}. ${o}`,
                                attrs: { type: 'button', 'data-opt': k },
                                on: { click: () => this.choose(q, k) }
                              }));
    this.area.append(...this.opts);
  }

  choose(q, k) {
    if (this.answered) return;
    const ok = k === q.correct;
    if (k >= 0) this.opts[k].classList.add(ok ? 'right' : 'wrong');
    this.opts[q.correct].classList.add('right');
    this.result(
        { ok }, ok ? 'Right.' : `${k < 0 ? `${TIME_UP} ` : 'Not quite. '}The answer is ${q.options[q.correct]}.`);
  }

  askTyped(q) {
    this.input = el(
        'input',
        { cls: 'gm-input', attrs: { id: 'tt-typed', type: 'text', autocomplete: 'off', 'aria-label': 'Your answer' } });
    this.input.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      e.stopPropagation();
      if (this.answered) this.advance();
      else this.check(q);
    });
    this.area.append(
        this.input, el('div', { cls: 'gm-row' }, [button('Check', () => this.check(q), { id: 'tt-check' })]));
    setTimeout(() => this.input?.focus(), 0);
  }

  check(q, late = false) {
    if (this.answered) return;
    this.input.readOnly = true;
    const ok = answerOk(this.input.value, q.answer);
    this.result({ ok }, `${late ? `${TIME_UP} ` : ''}${ok ? 'Right: ' : 'The answer is '}${q.answer}.`);
  }

  askSelf(q) {
    this.area.append(el('textarea', {
      cls: 'gm-input',
      attrs: { 'aria-label': 'Your answer (optional)', placeholder: 'Write your answer first (optional)' }
    }));
    this.nextRow.append(button('Show answer', () => this.reveal(q), { id: 'tt-show' }));
  }

  reveal(q, late = false) {
    if (this.answered || this.revealed) return;
    this.revealed = true;
    this.stopClock();
    clear(this.nextRow);
    this.feedback.hidden = false;
    this.feedback.append(
        el('p', { cls: 'gm-line', text: late ? `${TIME_UP} The answer:` : 'The answer:' }),
        el('p', { text: q.answer }));
    for (const g of SELF_GRADES)
      this.nextRow.append(button(g.label, () => this.done({ self: g.score }), { cls: 'btn ghost' }));
  }

  askFrq(q) {
    this.ticks = 0;
    for (const p of q.frq || [])
      this.area.append(
          el('p', {}, [el('strong', { text: `(${p.label}) ` }), p.prompt]),
          el('textarea', { cls: 'gm-input', attrs: { 'aria-label': `Part ${p.label}` } }));
    this.nextRow.append(button('Show scoring guide', () => this.guide(q), { id: 'tt-guide' }));
  }

  guide(q, late = false) {
    if (this.answered || this.revealed) return;
    this.revealed = true;
    this.stopClock();
    clear(this.nextRow);
    this.feedback.hidden = false;
    this.feedback.append(
        el('p', { cls: 'gm-line', text: `${late ? `${TIME_UP} ` : ''}Check each point your answer earned.` }));
    for (const p of q.frq || [])
      for (const pt of p.points) {
        const c = el(
            'input', { attrs: { type: 'checkbox' }, on: { change: (e) => (this.ticks += e.target.checked ? 1 : -1) } });
        this.feedback.append(el('label', { cls: 'gm-row' }, [c, pt]));
      }
    this.nextRow.append(button('Score it', () => this.done({ ticks: this.ticks }), { id: 'tt-score' }));
  }

  timeUp(q) {
    if (this.answered) return;
    if (q.options) this.choose(q, -1);
    else if (q.group === 'typed' || q.group === 'cloze') this.check(q, true);
    else if (q.group === 'frq') this.guide(q, true);
    else this.reveal(q, true);
  }

  result(res, said) {
    this.stopClock();
    this.answered = true;
    this.quiz.results[this.quiz.at] = res;
    this.feedback.hidden = false;
    this.feedback.className = res.ok ? 'gm-ok' : 'gm-no';
    this.feedback.append(el('p', { text: said }));
    this.nextRow.append(button('Next', () => this.advance(), { id: 'tt-next' }));
  }

  done(res) {
    this.quiz.results[this.quiz.at] = res;
    this.advance();
  }

  advance() {
    this.revealed = false;
    this.quiz.at++;
    this.ask();
  }

  finish() {
    const z = this.quiz;
    const app = this.ctx.app;
    const hub = hubOf(this.ctx);
    const { score, strong, missed, answered } =
        settleQuiz(hub.st, app.graph, z.questions, z.results, Date.now() / 1000);
    logActivity(this.ctx, ACTS.quiz(score.pct, answered), ['quiz', 'miss', 'log', 'xp', 'ach']);
    hub.refreshMastery();
    for (const i of strong) app.fire(i, 5, '#4fffb0', true);
    if (score.pct >= 90) confetti();
    const b = clear(this.win.body);
    b
        .append(
            el(
                'div', { cls: 'gm', attrs: { id: 'tt-results' } }, [
                  el('p', { cls: 'gm-big', attrs: { id: 'tt-pct' }, text: `${score.pct}%` }),
                  el('p', { text: closingLine(score.pct) }),
                  el('p', { cls: 'gm-line', text: `${score.points} of ${score.possible} points` }),
                  missed.length ? el('p', { cls: 'gm-line', text: 'Missed' }) : null,
                  ...missed.map(
                      (q) =>
                          el('p', { cls: 'gm-q' },
                             [
                               parts(q.prompt), ' ', plain(q.detail),
                               ' → ', el('strong', { text: q.options ? q.options[q.correct] : q.answer })
                             ])),
                  el('div', { cls: 'gm-row' },
                     [
                       missed.length ? button('Retry missed', () => this.start(missed.slice()), { id: 'tt-retry' }) :
                                       null,
                       button('New test', () => this.setup(), { cls: 'btn ghost' }),
                     ]),
                ]));
  }
}

let win = null;
export function timedWindow(ctx) {
  if (!win || win.ctx.app !== ctx.app) win = new TimedWindow(ctx);
  return win;
}
