// The command palette (Ctrl+K): one box for actions, notes and reminders, fuzzy matched.
import {el, clear, toast} from '../../ui/dom.js';
import {keyName} from '../registry.js';
import {NoteIndex, paletteResults, moveCursor} from '../../nav/palette.js';
import {SHAPES} from '../../layout.js';
import {COLOR_MODES, THEMES} from '../../colors.js';
import {themeChanges, phoneText} from '../../nav/actions.js';
import {cardsFor} from '../cards/tool.js';
import {centerFor} from '../center/center.js';
import {cheatWindow} from '../../games/cheat_window.js';
import {noteWindows} from '../notes/tool.js';
import {savedViews, loadView} from '../views/views.js';
import {SENT, NOT_SENT} from '../phone/phone.js';
import {openKit} from '../../plan/kits.js';
import {AMBIENT, AMB_NAMES, cleanAmb} from '../../extras/sounds.js';

const palettes = new WeakMap();

// Hidden words that find a tool's action besides its label.
const KEYWORDS = {
  cards: 'cards srs study spaced repetition review deck',
  progress: 'level xp streak heatmap stats achievements report',
  center: 'notifications alerts reminders inbox',
  capture: 'capture jot inbox new note write',
  insights: 'stats hubs unlinked due overview',
  'study-timer': 'pomodoro focus timer study session',
  testme: 'quiz test exam questions',
  replay: 'growth history animation timeline video',
  tour: 'camera hubs fly',
  random: 'surprise shuffle',
  screenshot: 'picture image png capture save',
  zen: 'hide panels clean calm',
  path: 'route chain connect between',
  focus: 'neighbours neighbors isolate nearby',
  planner: 'plan schedule sessions test exam',
  views: 'camera bookmark save view',
  back: 'previous history return',
  forward: 'next history',
  tones: 'sound audio beep activity',
  'wallpaper-4k': 'background desktop picture image',
  'wallpaper-phone': 'background lock screen picture image',
};

class Palette {
  constructor(ctx) {
    this.ctx = ctx;
    this.app = ctx.app;
    // Notes selected before the palette first opened count too.
    this.recent = [...new Set([...this.app.visits.items].reverse())].slice(0, 12);
    this.index = null;
    this.indexedN = -1;
    this.track = () => {
      const i = this.app.selected;
      if (i < 0) return;
      this.recent = [i, ...this.recent.filter((j) => j !== i)].slice(0, 12);
    };
    this.app.on((what) => {
      if (what === 'select') this.track();
      if (what === 'structure') this.indexedN = -1;
    });
    this.track();
  }

  noteIndex() {
    const g = this.app.graph;
    if (!this.index || this.indexedN !== g.n) {
      this.index =
          new NoteIndex(g.nodes.slice(0, g.n).map((r, i) => ({ name: r.n, links: g.deg[i], live: !g.dead[i] })));
      this.indexedN = g.n;
    } else {
      // Links and deletions change without new notes: cheap to refresh in place.
      for (let i = 0; i < g.n; i++) {
        this.index.links[i] = g.deg[i];
        this.index.live[i] = g.dead[i] ? 0 : 1;
      }
    }
    return this.index;
  }

  actions() {
    const { app, ctx } = this;
    const tools = app.tools;
    const out = [];
    const used = new Set();
    const add = (label, run, keywords = '', key = null) =>
        out.push({ label, lower: label.toLowerCase(), keywords, run, key });
    const tool = (id, label = null) => {
      const t = tools.get(id);
      if (!t) return;
      used.add(id);
      add(label || t.label, () => tools.open(id), KEYWORDS[id] || '', t.key ? keyName(t.key) : null);
    };
    tool('cards', 'Review flashcards');
    tool('progress');
    tool('center', 'Notification Center');
    if (tools.get('center')) add('New reminder', () => tools.open('center'), 'remind todo alarm due');
    tool('calendar', 'Calendar');
    tool('capture', 'Quick note');
    tool('insights');
    tool('study-timer', 'Start or pause the focus timer');
    if (tools.get('sounds')) {
      for (const k of AMBIENT) {
        add(`Ambient sound: ${AMB_NAMES[k]}`, () => {
          app.cfg.amb = cleanAmb({...cleanAmb(app.cfg.amb), kind: k });
          app.changed();
          toast(k === 'off' ? 'Ambient sound off.' : `Ambient sound: ${AMB_NAMES[k]}, while your focus timer runs.`);
        }, 'ambient sound noise music focus background');
      }
    }
    const i = app.selected;
    if (i >= 0) {
      const name = app.graph.nodes[i].n;
      tool('testme', `Test me on ${name}`);
      add(`Flashcards for ${name}`, () => cardsFor(ctx).open({ kind: 'note', sel: i }), 'cards deck note');
      tool('cheats', `Cheat sheet for ${name}`);
      tool('planner', `Plan study sessions for ${name}`);
      if (app.openNote) add(`Open ${name}`, () => app.openNote(i), 'read note window');
      add(app.pinned.has(i) ? `Unpin ${name}` : `Pin ${name}`, () => {
        toast(app.togglePin(i) ? 'Pinned.' : 'Unpinned.');
        app.notify('select');
      }, 'pin bookmark', 'B');
      tool('focus', `Focus on ${name}`);
      tool('path', `Find a path from ${name}`);
      if (app.mode?.live && !app.mode.phone)
        add(`Send ${name} to the phone`, () => this.sendToPhone(i), 'phone push notification mobile');
    }
    const reader = noteWindows(ctx);
    const shown = reader.active?.active;
    if (shown && Number.isInteger(shown.i) && !app.graph.dead[shown.i])
      add(`Read ${app.graph.nodes[shown.i].n} aloud`, () => reader.speech.toggle(reader.active),
          'speak speech voice listen tts');
    const g = app.graph;
    const classes = new Set();
    for (let k = 0; k < g.n; k++)
      if (!g.dead[k] && g.layerName(k) === 'Units') classes.add(g.grp[k]);
    for (const gi of classes) {
      const cls = g.groups[gi]?.name || 'Class';
      add(`${cls} flashcards`, () => cardsFor(ctx).open({ kind: 'class', group: gi, label: cls }), 'cards class deck');
      add(`${cls} cheat sheet`, () => {
        const sheet = cheatWindow(ctx);
        sheet.scope = { kind: 'class', group: gi };
        sheet.open();
      }, 'cheat sheet class print summary');
    }
    savedViews(app).slice(0, 9).forEach(
        (v, k) => add(`View: ${v.name}`, () => loadView(ctx, k), 'saved view camera', `Shift+${k + 1}`));
    for (const [mode, m] of Object.entries(COLOR_MODES))
      add(`Color by ${m.name.toLowerCase()}`, () => {
        app.cfg.colorBy = mode;
        app.recolor();
        app.changed();
        app.notify('colors');
      }, mode === 'cluster' ? 'colour topics clusters' : 'colour');
    SHAPES.forEach((s, k) => add(`Shape: ${s.name}`, () => app.setShape(s.key), 'layout view shape', String(k + 1)));
    if (app.hooks.applyLook)
      for (const [key, t] of Object.entries(THEMES))
        add(`Theme: ${t.name}`, () => {
          Object.assign(app.cfg, themeChanges(app.cfg, key));
          app.hooks.applyLook();
        }, 'theme colours colors palette look');
    for (const [key, label] of [['signals', 'Signals'], ['spin', 'Spin']])
      add(`${label} ${app.cfg[key] ? 'off' : 'on'}`, () => {
        app.cfg[key] = !app.cfg[key];
        if (key === 'signals' && !app.cfg.signals) app.signals.clear();
        app.changed();
      }, 'toggle view');
    add(`Labels ${app.cfg.labelsOn ? 'off' : 'on'}`, () => {
      app.cfg.labelsOn = !app.cfg.labelsOn;
      app.changed();
    }, 'hub names toggle');
    if (tools.get('center'))
      add(`Do Not Disturb ${app.cfg.nc?.dnd ? 'off' : 'on'}`, () => {
        app.cfg.nc = {...app.cfg.nc, dnd: !app.cfg.nc?.dnd };
        app.changed();
        toast(app.cfg.nc.dnd ? 'Do Not Disturb is on.' : 'Do Not Disturb is off.');
      }, 'dnd quiet silence notifications');
    if (app.hooks.openAdjust)
      add('Adjust the view', () => app.hooks.openAdjust(), 'settings look sizes colours colors layout motion');
    for (const id of ['replay', 'tour', 'random', 'screenshot', 'zen', 'back', 'forward']) tool(id);
    for (const [label, q] of [
             ['Find untested unit notes', 'type:units tested:no'], ['Find unlinked notes', 'is:orphan'],
             ['Find notes due soon', 'is:due'], ['Find notes you scored low on', 'mastery:low']])
      add(label, () => this.searchFor(q), `search filter ${q}`);
    add('Keyboard shortcuts', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: '?' })), 'keys help', '?');
    // Every other tool.
    for (const t of tools.tools.values())
      if (!used.has(t.id) && t.id !== 'palette' && t.menu) tool(t.id);
    return out;
  }

  // The note's text, plain and short, as a phone notification.
  async sendToPhone(i) {
    const { app, ctx } = this;
    const rec = app.graph.nodes[i];
    try {
      const r = await ctx.client.get('/note', { p: rec.p });
      await ctx.client.post('/push', { title: rec.n, body: phoneText(r?.text ?? '') });
      toast(SENT);
    } catch (err) {
      console.warn('Mind Atlas: not sent to the phone:', err.message);
      toast(NOT_SENT);
    }
  }

  searchFor(q) {
    const box = document.getElementById('search');
    if (!box) return;
    box.value = q;
    box.dispatchEvent(new Event('input'));
    box.focus();
  }

  reminders() {
    try {
      return (centerFor(this.ctx).rems || []).filter((r) => !r.done && r.text);
    } catch {
      return [];
    }
  }

  get isOpen() {
    return !!this.back && !this.back.hidden;
  }

  open() {
    if (this.isOpen) return this.close();
    this.acts = this.actions();
    this.rems = this.reminders();
    this.noteIndex();
    if (!this.back) this.build();
    this.back.hidden = false;
    this.input.value = '';
    this.run();
    this.input.focus();
  }

  build() {
    this.input = el('input', {
      attrs: {
        id: 'palette-input',
        type: 'text',
        placeholder: 'Type a command, a note or a reminder',
        autocomplete: 'off',
        spellcheck: 'false',
        'aria-label': 'Command palette'
      }
    });
    this.list = el('div', { cls: 'pal-list', attrs: { id: 'palette-list', role: 'listbox' } });
    this.back = el('div', { cls: 'pal-back', attrs: { id: 'palette' } }, [
      el('div', { cls: 'pal', attrs: { role: 'dialog', 'aria-label': 'Command palette' } }, [this.input, this.list])
    ]);
    this.back.addEventListener('pointerdown', (e) => {
      if (e.target === this.back) this.close();
    });
    this.input.addEventListener('input', () => this.run());
    this.input.addEventListener('keydown', (e) => this.key(e));
    document.body.append(this.back);
  }

  close() {
    if (this.back) this.back.hidden = true;
    if (document.activeElement === this.input) this.input.blur();
  }

  run() {
    this.groups = paletteResults(
        this.input.value, { index: this.index, actions: this.acts, reminders: this.rems, recent: this.recent });
    this.items = this.groups.flatMap((g) => g.items);
    this.cursor = this.items.length ? 0 : -1;
    this.render();
  }

  label(it) {
    const g = this.app.graph;
    if (it.kind === 'note') return [g.nodes[it.i].n, g.groupName(it.i)];
    if (it.kind === 'action') return [it.action.label, it.action.key || ''];
    if (it.kind === 'reminder') return [it.reminder.text, it.reminder.d || ''];
    return [it.label, ''];
  }

  render() {
    const list = clear(this.list);
    if (!this.items.length) {
      list.append(el('div', { cls: 'pal-empty', text: 'No matches' }));
      return;
    }
    let k = 0;
    for (const g of this.groups) {
      if (g.title) list.append(el('div', { cls: 'pal-head', text: g.title }));
      for (const it of g.items) {
        const at = k++;
        const [main, meta] = this.label(it);
        list.append(
            el('div', {
              cls: `pal-item${at === this.cursor ? ' on' : ''}`,
              attrs: { role: 'option', 'data-kind': it.kind, 'aria-selected': at === this.cursor ? 'true' : 'false' },
              on: { click: () => this.choose(at) },
            },
               [
                 el('span', { text: main }),
                 meta ? el(it.kind === 'action' ? 'kbd' : 'span', { cls: 'pal-meta', text: meta }) : null
               ]));
      }
    }
    list.querySelector('.pal-item.on')?.scrollIntoView?.({ block: 'nearest' });
  }

  key(e) {
    e.stopPropagation();
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      this.cursor = moveCursor(this.cursor, e.key === 'ArrowDown' ? 1 : -1, this.items.length);
      this.render();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (this.cursor >= 0) this.choose(this.cursor);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      this.close();
    } else if (e.ctrlKey && e.key.toLowerCase() === 'k') {
      e.preventDefault();
      this.close();
    }
  }

  choose(at) {
    const it = this.items[at];
    if (!it) return;
    this.close();
    const app = this.app;
    if (it.kind === 'note') app.goTo(it.i);
    else if (it.kind === 'reminder') {
      // A reminder opens its study kit; without the kit sheet, its note or the Notification Center.
      try {
        openKit(this.ctx, it.reminder);
      } catch {
        if (Number.isInteger(it.reminder.i) && it.reminder.i >= 0) app.goTo(it.reminder.i);
        else app.tools.open('center');
      }
    } else if (it.kind === 'search') this.searchFor(it.query);
    // An action runs once the palette is closed.
    else setTimeout(() => it.action.run(), 0);
  }
}

export function paletteFor(ctx) {
  let p = palettes.get(ctx.app);
  if (!p) palettes.set(ctx.app, (p = new Palette(ctx)));
  return p;
}

export default {
  id: 'palette',
  label: 'Command palette',
  key: 'ctrl+k',
  open(ctx) {
    paletteFor(ctx).open();
  },
};
