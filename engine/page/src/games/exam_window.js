// The practice exam window: setup, the timed exam, review, written points, results.
import {el, clear, toast, button, confetti, rich} from './view.js';
import {parts as richParts} from '../study/view.js';
import {practiceQuestions} from '../study/bank.js';
import {examClasses, pickClass, presetsFor, customPreset, unitLabel, unitKey, unitWeight, splitCounts, orderBank, takeQuestions, writtenSection, footerText, ExamClock, reviewText, scoreExam, apBand, weakUnits, retakeMinutes, reviewReminders, resultNote, resultTitle, addExamRecord, examHistory, shorterToast, EXAM_COURSES, NO_UNITS, TOO_LITTLE, LEAVE_ASK, TIME_UP, TICK_HELP,} from './exam.js';
import {allNotes, hubOf, unitMaterial, examQuestions, typedRight, recordQuizByPath, updateMistakes, quizKey, logActivity, ACTS} from './core.js';
import {shuffle, plural} from './common.js';
import {saveGeneratedNote} from './save_note.js';
import {readinessWindow, readinessNode} from './readiness_window.js';
import {readinessOf} from './core.js';
import {centerFor} from '../tools/center/center.js';
import {cardsFor} from '../tools/cards/tool.js';

const LETTERS = 'ABCDEF';
const plainQ = (s) => String(s ?? '').replace(/<[^>]*>/g, '');
// A question's text: the core's rich parts as text nodes, else a text with <b> marks.
const shownQ = (q) => (q.parts ? richParts(q.parts) : rich(q.text));

export class ExamWindow {
  constructor(ctx) {
    this.ctx = ctx;
    this.state = 'setup';
    this.tick = null;
  }

  open() {
    const { app, wm } = this.ctx;
    const classes = examClasses(allNotes(app));
    if (!classes.length) {
      toast(NO_UNITS);
      return;
    }
    this.classes = classes;
    this.win = wm.open('exam', {
      title: 'Practice exam',
      w: 620,
      h: 620,
      y: 60,
      resizable: true,
      onKey: (e) => this.key(e),
      onClose: () => this.closed()
    });
    if (this.state === 'running') return;
    const sel = app.selected >= 0 ? app.graph.groupName(app.selected) : null;
    this.cls = pickClass(classes, sel, app.cfg.examClass);
    this.chooseClass(this.cls);
  }

  closed() {
    if (this.state === 'running' && !this.leaving) {
      // Closing asks first; a "Keep going" opens the window again as it was.
      this.ctx.wm.open('exam');
      this.ask();
      return;
    }
    clearInterval(this.tick);
  }

  ask() {
    const b = this.win.body;
    const box = el('div', { cls: 'gm', attrs: { id: 'ex-leave', role: 'alertdialog' } }, [
      el('p', { text: LEAVE_ASK }),
      el('div', { cls: 'gm-row' },
         [
           button('Keep going', () => box.remove()),
           button(
               'Leave',
               () => {
                 this.leaving = true;
                 this.state = 'setup';
                 clearInterval(this.tick);
                 this.ctx.wm.close('exam');
                 this.leaving = false;
               },
               { cls: 'btn ghost' }),
         ]),
    ]);
    b.prepend(box);
  }

  chooseClass(cls) {
    this.cls = cls;
    this.units = new Set(cls.units.map((u) => u.i));
    this.preset = presetsFor(cls.kind)[0];
    this.setup();
  }

  setup() {
    this.state = 'setup';
    const b = clear(this.win.body);
    const cls = this.cls;
    const presets = presetsFor(cls.kind);
    const foot = el('p', { cls: 'gm-line', attrs: { id: 'ex-foot' } });
    const refresh = () => {
      const p = this.preset;
      foot.textContent = footerText(p.mc, p.w, p.min, this.units.size);
      start.disabled = this.units.size === 0;
    };
    const start = button('Start the exam', () => this.build(), { id: 'ex-start' });
    const custom = el('div', { cls: 'gm-row', attrs: { hidden: this.preset.id !== 'custom' } });
    const num = (v, id) =>
        el('input', { cls: 'gm-input', attrs: { type: 'number', value: v, id, style: 'width:70px' } });
    const [cq, cw, cm] = [num(this.preset.mc, 'ex-cq'), num(this.preset.w, 'ex-cw'), num(this.preset.min, 'ex-cm')];
    const readCustom = () => {
      this.preset = customPreset(cq.value, cw.value, cm.value);
      refresh();
    };
    [cq, cw, cm].forEach((x) => x.addEventListener('change', readCustom));
    custom.append('Questions', cq, 'Written', cw, 'Minutes', cm);
    const presetChips = el('div', { cls: 'gm-chips' }, [
      ...presets, { id: 'custom', label: 'Custom' }
    ].map((p) => el('button', {
            cls: `gm-chip${this.preset.id === p.id ? ' on' : ''}`,
            text: p.label,
            attrs: { type: 'button', title: p.desc || 'Choose your own numbers', 'data-preset': p.id },
            on: {
              click: () => {
                this.preset = p.id === 'custom' ? customPreset(cq.value, cw.value, cm.value) : p;
                this.setup();
              }
            },
          })));
    const units = el('div', { cls: 'gm' }, cls.units.map((u) => {
      const box = el('input', { attrs: { type: 'checkbox', checked: this.units.has(u.i) } });
      box.addEventListener('change', () => {
        if (box.checked) this.units.add(u.i);
        else this.units.delete(u.i);
        refresh();
      });
      return el('label', { cls: 'gm-row' }, [box, unitLabel(cls.kind, u)]);
    }));
    const hist = examHistory(this.ctx.app.cfg.exams).filter((r) => r.g === cls.group).slice(-6).reverse();
    b.append(el('div', { cls: 'gm', attrs: { id: 'ex-setup' } }, [
      this.classes.length > 1 ?
          el('div', { cls: 'gm-chips' }, this.classes.map((c) => el('button', {
                                                            cls: `gm-chip${c === cls ? ' on' : ''}`,
                                                            text: c.group,
                                                            attrs: { type: 'button' },
                                                            on: { click: () => this.chooseClass(c) }
                                                          }))) :
          null,
      el('p', { cls: 'gm-big', text: cls.group }),
      presetChips,
      custom,
      el('p', { cls: 'gm-line', text: this.preset.desc || '' }),
      units,
      foot,
      el('div', { cls: 'gm-row' },
         [
           start,
           EXAM_COURSES[cls.kind] ? button(
                                        'AP readiness', () => readinessWindow(this.ctx).open(cls.kind),
                                        { cls: 'btn ghost', id: 'ex-ready' }) :
                                    null,
         ]),
      hist.length ? el('div', {},
                       [
                         el('p', { cls: 'gm-line', text: 'Earlier exams' }),
                         ...hist.map((r) => el('p', {
                                       cls: 'gm-line',
                                       text: `${new Date(r.at * 1000).toLocaleDateString()} · ${r.title} · ${r.pct}%`
                                     }))
                       ]) :
                    null,
    ]));
    refresh();
  }

  async build() {
    const { app, client } = this.ctx;
    const cls = this.cls;
    const rand = app.rand;
    const chosen = cls.units.filter((u) => this.units.has(u.i));
    const foot = this.win.body.querySelector('#ex-foot');
    if (foot) foot.textContent = 'Building the exam from your notes…';
    app.cfg.examClass = cls.group;
    const perUnit = [];
    for (const u of chosen) perUnit.push({ u, col: await unitMaterial(this.ctx, u.i) });
    const pool = [];
    const seen = new Set();
    for (const { col } of perUnit)
      for (const p of col.pool)
        if (!seen.has(p.term.toLowerCase())) {
          seen.add(p.term.toLowerCase());
          pool.push(p);
        }
    this.pool = pool;
    const g = app.graph;
    const path = (i) => (i >= 0 && g.nodes[i] ? g.nodes[i].p : '');
    const banks = perUnit.map(
        ({ u, col }) => ({ unit: unitKey(u), questions: orderBank(examQuestions(g, col, pool, rand), rand) }));
    const alloc = splitCounts(this.preset.mc, chosen.map((u) => unitWeight(cls.kind, u.unit)));
    const questions = takeQuestions(banks, alloc, rand);
    const quiz = hubOf(this.ctx).st.quiz;
    const last = (p) => (Object.prototype.hasOwnProperty.call(quiz, p) ? quiz[p].r / quiz[p].t : null);
    const written = writtenSection(
        perUnit.map(
            ({ u, col }) => ({
              unit: unitKey(u),
              score: last(u.path),
              frqs: [
                ...col.frq.map((f) => ({ title: f.title, stem: f.stem, parts: f.parts, own: true, src: path(f.src) })),
                ...(cls.kind && u.unit !== null ? practiceQuestions(cls.kind, u.unit) : [])
                    .map((b) => ({ title: b.title, stem: b.stem, parts: b.parts, own: false, src: u.path })),
              ],
              recalls: col.sections.filter((s) => s.items.length >= 2 && s.heading.length < 80)
                           .map((s) => ({ heading: s.heading, items: s.items, src: path(s.src) })),
            })),
        this.preset.w, rand);
    if (questions.length + written.length < 3) {
      const b = clear(this.win.body);
      b.append(el('div', { cls: 'gm' }, [
        el('p', { attrs: { id: 'ex-too-little' }, text: TOO_LITTLE }),
        button('Back', () => this.setup(), { cls: 'btn ghost' })
      ]));
      return;
    }
    if (questions.length < this.preset.mc) toast(shorterToast(questions.length));
    this.units_ = Object.fromEntries(chosen.map((u) => [unitKey(u), u]));
    this.begin(questions, written, this.preset.min, this.preset.label);
  }

  begin(questions, written, minutes, title) {
    this.q = questions;
    this.w = written;
    this.title = title;
    this.answers = questions.map(() => null);
    this.wAnswers = written.map((w) => w.parts.map(() => ''));
    this.flags = new Set();
    this.cur = 0;
    this.clock = new ExamClock(minutes * 60, performance.now());
    this.state = 'running';
    this.draw();
    clearInterval(this.tick);
    this.tick = setInterval(() => this.drawClock(), 500);
  }

  drawClock() {
    if (!this.clockEl) return;
    const v = this.clock.view(performance.now());
    this.clockEl.textContent = v.text;
    this.clockEl.className = `gm-clock ${v.tone}`;
    if (this.upEl) this.upEl.hidden = !v.over;
  }

  // Index space: 0 .. q.length-1 are questions, then the written ones, then review.
  draw() {
    const b = clear(this.win.body);
    const n = this.q.length, wn = this.w.length;
    this.clockEl = el('span', { cls: 'gm-clock', attrs: { id: 'ex-clock' } });
    this.upEl = el('p', { cls: 'gm-line', text: TIME_UP, attrs: { hidden: true } });
    const pause = button(this.clock.paused ? 'Resume' : 'Pause', () => {
      if (this.clock.paused) this.clock.resume(performance.now());
      else this.clock.pause(performance.now());
      this.draw();
    }, { cls: 'btn ghost', id: 'ex-pause' });
    const head = el('div', { cls: 'gm-row' }, [this.clockEl, pause]);
    const nav = el('div', { cls: 'gm-nav', attrs: { id: 'ex-nav' } }, [
      ...this.q.map((_, k) => el('button', {
                      cls: `${this.answers[k] !== null && this.answers[k] !== '' ? 'done' : ''} ${
                          this.flags.has(k) ? 'flag' : ''} ${k === this.cur ? 'cur' : ''}`,
                      text: String(k + 1),
                      attrs: { type: 'button' },
                      on: { click: () => this.go(k) }
                    })),
      ...this.w.map((_, k) => el('button', {
                      cls: `${this.wAnswers[k].some((a) => a.trim()) ? 'done' : ''} ${n + k === this.cur ? 'cur' : ''}`,
                      text: `W${k + 1}`,
                      attrs: { type: 'button' },
                      on: { click: () => this.go(n + k) }
                    })),
    ]);
    let main;
    if (this.clock.paused) main = el('p', { cls: 'gm-big', text: 'Paused' });
    else if (this.cur < n) main = this.drawQuestion(this.cur);
    else if (this.cur < n + wn) main = this.drawWritten(this.cur - n);
    else main = this.drawReview();
    b.append(el('div', { cls: 'gm', attrs: { id: 'ex-run' } }, [head, this.upEl, main, nav]));
    this.drawClock();
  }

  go(k) {
    this.cur = Math.max(0, Math.min(this.q.length + this.w.length, k));
    this.draw();
  }

  drawQuestion(k) {
    const q = this.q[k];
    const n = this.q.length;
    const nextLabel = k < n - 1 ? 'Next' : this.w.length ? 'Written section' : 'Review and submit';
    const body = [
      el('p', {
        cls: 'gm-line',
        attrs: { id: 'ex-count' },
        text: `Question ${k + 1} of ${n}${this.flags.has(k) ? ' · Flagged' : ''}`
      }),
      el('p', { attrs: { id: 'ex-text' } }, [shownQ(q)])
    ];
    if (q.options) {
      q.options.forEach(
          (o, i) => body.push(
              el('button', {
                cls: `gm-opt${this.answers[k] === i ? ' on' : ''}`,
                attrs: { type: 'button', 'data-opt': i },
                on: {
                  click: () => {
                    this.answers[k] = this.answers[k] === i ? null : i;
                    this.draw();
                  }
                }
              },
                 [`${LETTERS[i] || i + 1}. `, o])));
    } else {
      const input = el('input', {
        cls: 'gm-input',
        attrs: { id: 'ex-typed', type: 'text', value: this.answers[k] ?? '', placeholder: 'Type your answer' }
      });
      input.addEventListener('input', () => (this.answers[k] = input.value));
      body.push(input);
    }
    body.push(el('div', { cls: 'gm-row' }, [
      button('Back', () => this.go(k - 1), { cls: 'btn ghost', disabled: k === 0 }),
      button(this.flags.has(k) ? 'Unflag' : 'Flag', () => this.flag(k), { cls: 'btn ghost', id: 'ex-flag' }),
      button(nextLabel, () => this.go(k + 1), { id: 'ex-next' }),
    ]));
    return el('div', { cls: 'gm' }, body);
  }

  flag(k) {
    if (this.flags.has(k)) this.flags.delete(k);
    else this.flags.add(k);
    this.draw();
  }

  drawWritten(k) {
    const w = this.w[k];
    const parts = w.parts.map((p, pi) => {
      const box = el('textarea', { cls: 'gm-input', attrs: { rows: '4' } });
      box.value = this.wAnswers[k][pi];
      box.addEventListener('input', () => (this.wAnswers[k][pi] = box.value));
      return el(
          'div', {},
          [el('p', { text: `${w.parts.length > 1 ? `(${String.fromCharCode(97 + pi)}) ` : ''}${p.prompt}` }), box]);
    });
    return el('div', { cls: 'gm' }, [
      el('p', { cls: 'gm-line', text: `Written ${k + 1} of ${this.w.length}` }),
      el('p', { cls: 'gm-big', text: w.title }),
      w.stem ? el('p', { text: w.stem }) : null,
      ...parts,
      el('div', { cls: 'gm-row' },
         [
           button('Back', () => this.go(this.q.length + k - 1), { cls: 'btn ghost' }),
           button(
               k < this.w.length - 1 ? 'Next' : 'Review and submit', () => this.go(this.q.length + k + 1),
               { id: 'ex-next' })
         ]),
    ]);
  }

  drawReview() {
    const blank = this.q.filter((q, k) => this.answers[k] === null || this.answers[k] === '').length;
    const wBlank = this.wAnswers.filter((a) => !a.some((x) => x.trim())).length;
    return el('div', { cls: 'gm', attrs: { id: 'ex-review' } }, [
      el('p', { text: reviewText(blank, this.flags.size, wBlank) }),
      el('div', { cls: 'gm-row' },
         [
           button('Keep working', () => this.go(0), { cls: 'btn ghost' }),
           button('Submit', () => this.submit(), { id: 'ex-submit' })
         ]),
    ]);
  }

  submit() {
    this.done = this.clock.finish(performance.now());
    clearInterval(this.tick);
    this.state = 'ticking';
    if (this.w.length) this.drawTicks();
    else this.score();
  }

  drawTicks() {
    const b = clear(this.win.body);
    this.ticks = this.w.map(() => new Set());
    const blocks = this.w.map((w, k) => el('div', {cls: 'gm'}, [
      el('p', {cls: 'gm-big', text: w.title}),
      ...w.parts.map((p, pi) => el('div', {}, [
        el('p', {cls: 'gm-line', text: `Your answer: ${this.wAnswers[k][pi] || '(blank)'}`}),
        ...(p.points || []).map((pt, i) => {
          const box = el('input', {attrs: {type: 'checkbox', 'data-tick': `${k}:${pi}.${i}`}});
          box.addEventListener('change', () => (box.checked ? this.ticks[k].add(`${pi}.${i}`) : this.ticks[k].delete(`${pi}.${i}`)));
          return el('label', {cls: 'gm-row'}, [box, pt]);
        }),
      ])),
    ]));
    b.append(
        el('div', { cls: 'gm', attrs: { id: 'ex-ticks' } },
           [el('p', { text: TICK_HELP }), ...blocks, button('See my score', () => this.score(), { id: 'ex-see' })]));
  }

  score() {
    const { app } = this.ctx;
    const cfg = app.cfg;
    const r = scoreExam({
      questions: this.q,
      answers: this.answers,
      written: this.w,
      ticks: this.ticks || [],
      typedOk: (a, q) => typedRight(a, q.answer, this.pool || [])
    });
    this.result = r;
    this.state = 'results';
    const byPath = {};
    for (const [path, [p, t]] of Object.entries(r.notes))
      if (t > 0) byPath[path] = [p, t];
    for (const u of Object.values(this.units_ || {})) {
      const s = r.units[unitKey(u)];
      if (s && s[1] > 0 && !byPath[u.path]) byPath[u.path] = [s[0], s[1]];
    }
    recordQuizByPath(this.ctx, byPath);
    const add = [];
    const drop = [];
    this.q.forEach((q, k) => {
      const key = quizKey(plainQ(q.text));
      if (r.results[k]) drop.push(key);
      else add.push({ key, front: plainQ(q.text), back: q.why ? `${q.answer}\n${q.why}` : q.answer, p: q.src || '' });
    });
    updateMistakes(this.ctx, { add, drop });
    const kind = this.cls.kind;
    cfg.exams = addExamRecord(cfg.exams, {
      at: Math.floor(Date.now() / 1000),
      g: this.cls.group,
      kind,
      title: this.title,
      pct: r.pct,
      pts: r.pts,
      max: r.max,
      n: this.q.length,
      secs: this.done.secs,
      over: this.done.over,
      units: r.units
    });
    app.changed();
    logActivity(this.ctx, ACTS.exam(r.pct, this.q.length));
    if (r.pct >= 90) confetti();
    for (const [key, [p, t]] of Object.entries(r.units)) {
      const u = this.units_?.[key];
      if (u && t && p / t >= 0.8) app.fire(u.i, 5, '#4fffb0', true);
    }
    this.drawResults();
  }

  unitName(key) {
    const u = this.units_?.[key];
    return u ? unitLabel(this.cls.kind, u) : key;
  }

  drawResults(onlyMissed = false) {
    const r = this.result;
    const b = clear(this.win.body);
    const mins = Math.round(this.done.secs / 60);
    const per = this.q.length ? Math.round(this.done.secs / (this.q.length + this.w.length)) : 0;
    const color = (pct) => (pct >= 90 ? '#4fffb0' : pct >= 70 ? '#7fe7ff' : pct >= 50 ? '#ffbe6b' : '#ff6b8a');
    const ring =
        el('div', { cls: 'gm-ring', attrs: { id: 'ex-ring' }, style: { '--pct': r.pct, '--ring': color(r.pct) } },
           [el('span', { text: `${r.pct}%` })]);
    const facts = el('div', {}, [
      el('p', {
        text: `Multiple choice ${r.mc[0]} / ${r.mc[1]}${this.w.length ? ` · Written ${r.wr[0]} / ${r.wr[1]}` : ''}`
      }),
      el('p', {
        cls: 'gm-line',
        text: `${plural(mins, 'minute')} (about ${per} s a question)${
            this.done.over ? ` · ${plural(Math.ceil(this.done.over / 60), 'minute')} over time` : ''}`
      }),
      this.cls.kind ? el('p', { attrs: { id: 'ex-band' }, text: `Rough AP-style estimate: ${apBand(r.pct)}` }) : null,
      this.cls.kind ? el('p', { cls: 'gm-line', text: 'from this one practice test, not a real AP score' }) : null,
    ]);
    const unitRows = Object.entries(r.units).map(([key, [p, t]]) => {
      const pct = t ? Math.round((p / t) * 100) : 0;
      return el('div', { cls: 'gm-unit' }, [
        el('span', { text: this.unitName(key) }),
        el('div', { cls: 'gm-bar' }, [el('i', { style: { width: `${pct}%`, background: color(pct) } })]),
        el('span', { text: `${p}/${t} · ${pct}%` })
      ]);
    });
    const weak =
        weakUnits(r.units).map((w) => ({...w, label: this.unitName(w.key), note: this.units_?.[w.key]?.path || null }));
    const list = this.q.map((q, k) => ({ q, k, ok: r.results[k] })).filter((x) => !onlyMissed || !x.ok);
    b.append(
        el('div', { cls: 'gm', attrs: { id: 'ex-results' } },
           [
             el('div', { cls: 'gm-row' }, [ring, facts]),
             el('p', { cls: 'gm-line', text: 'By unit' }),
             ...unitRows,
             weak.length ?
                 el('p', { cls: 'gm-line', text: `Weakest: ${weak.map((w) => `${w.label} (${w.pct}%)`).join(', ')}` }) :
                 null,
             el('div', { cls: 'gm-row' },
                [
                  weak.length ? button('Add review reminders', () => this.remind(weak), { id: 'ex-remind' }) : null,
                  ...weak.filter((w) => Number.isInteger(this.units_?.[w.key]?.i))
                      .map(
                          (w) => button(
                              `Flashcards for ${w.label}`,
                              () => cardsFor(this.ctx).open({ kind: 'note', sel: this.units_[w.key].i }),
                              { cls: 'btn ghost ex-weak-cards' })),
                  r.missed.length ?
                      button('Retake the missed ones', () => this.retake(), { cls: 'btn ghost', id: 'ex-retake' }) :
                      null,
                  button('Save results as a note', () => this.saveNote(weak), { cls: 'btn ghost', id: 'ex-save' }),
                  button(
                      onlyMissed ? 'Show every question' : 'Show only the missed', () => this.drawResults(!onlyMissed),
                      { cls: 'btn ghost' }),
                  button('New exam', () => this.setup(), { cls: 'btn ghost' }),
                ]),
             EXAM_COURSES[this.cls.kind] ? this.readinessBrief() : null,
             ...list
                 .map(
                     ({ q, k, ok }) =>
                         el('div', { cls: `gm-q${ok ? '' : ' missed'}` },
                            [
                              el('p', {}, [`${k + 1}. `, shownQ(q)]),
                              el('p', { cls: 'gm-ans', text: `Your answer: ${this.answerText(q, this.answers[k])}` }),
                              ok ? null : el('p', { text: `Right answer: ${q.answer}` }),
                            ])),
           ]));
  }

  // The course's readiness with this exam's scores in it, filled in once its cards are read.
  readinessBrief() {
    const box = el('div', { attrs: { id: 'ex-ready-brief' } });
    const kind = this.cls.kind;
    const result = this.result;
    readinessOf(this.ctx, kind).then((all) => {
      const r = all.find((x) => x.kind === kind);
      if (!r || this.result !== result || !box.isConnected) return;
      box.append(
          readinessNode(this.ctx, r, { brief: true }),
          button('AP readiness', () => readinessWindow(this.ctx).open(kind), { cls: 'btn ghost', id: 'ex-ready' }));
    }, (err) => console.warn('Mind Atlas: AP readiness failed:', err));
    return box;
  }

  answerText(q, a) {
    if (a === null || a === '') return '(blank)';
    return q.options ? q.options[a] : String(a);
  }

  async remind(weak) {
    const center = centerFor(this.ctx);
    const ops = reviewReminders(weak, new Date(), this.ctx.app.cfg.planTime || '16:30');
    try {
      for (const op of ops) await center.remOp(op);
      toast(`Added ${plural(ops.length, 'review reminder')}.`);
    } catch (err) {
      toast(err.message);
    }
  }

  retake() {
    const missed = shuffle(this.result.missed.map((k) => this.q[k]), this.ctx.app.rand);
    this.begin(missed, [], retakeMinutes(missed.length), 'Custom exam');
  }

  async saveNote(weak) {
    const r = this.result;
    const units = Object.entries(r.units).map(
        ([key, [p, t]]) => ({ name: this.units_?.[key]?.name || '', label: this.unitName(key), p, t }));
    const text = resultNote({
      pct: r.pct,
      pts: r.pts,
      max: r.max,
      minutes: Math.round(this.done.secs / 60),
      units,
      missed: r.missed.map((k) => ({ text: plainQ(this.q[k].text), answer: this.q[k].answer }))
    });
    const link = weak[0]?.note || Object.values(this.units_ || {})[0]?.path || null;
    await saveGeneratedNote(
        this.ctx, resultTitle(this.cls.group, new Date()), text, link, { toastDone: 'Saved to your Inbox.' });
  }

  key(e) {
    if (this.state !== 'running' || e.target?.tagName === 'INPUT' || e.target?.tagName === 'TEXTAREA') return false;
    if (e.key === 'ArrowRight') return this.go(this.cur + 1), true;
    if (e.key.toLowerCase() === 'f' && this.cur < this.q.length) return this.flag(this.cur), true;
    if (e.key === 'Escape') return this.ask(), true;
    return false;
  }
}

let one = null;
export function examWindow(ctx) {
  if (!one) one = new ExamWindow(ctx);
  return one;
}
