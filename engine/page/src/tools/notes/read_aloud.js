// Read aloud: a window's headings, paragraphs, list items, table cells and quotes spoken one
// after another with the system's speech synthesis, each highlighted while it is read.
import {el, clear, toast} from '../../ui/dom.js';

export const NO_SPEECH = "Read aloud isn't available on this computer.";
export const RATES = [0.8, 1, 1.25, 1.5, 1.75];
const MAX_CHARS = 3000;
const BLOCKS = 'h1, h2, h3, h4, h5, h6, p, li, td, th, blockquote';

// The voice: the first US-English one with a natural-sounding name, else the first English one.
export function pickVoice(voices) {
  const list = Array.from(voices || []);
  const us = list.find((v) => /^en[-_]US$/i.test(v.lang) && /natural|online|aria|jenny|guy/i.test(v.name));
  return us || list.find((v) => /^en\b|^en[-_]/i.test(v.lang)) || null;
}

// The innermost readable blocks of a page, with the text to speak (at least 2 characters).
export function readableBlocks(root) {
  const out = [];
  for (const b of root.querySelectorAll(BLOCKS)) {
    if (b.closest('.nw-linked, .nw-path, .nw-actions, button')) continue;
    if (b.querySelector(BLOCKS)) continue;
    const text = b.textContent.replace(/\s+/g, ' ').trim();
    if (text.length >= 2) out.push({ el: b, text: text.slice(0, MAX_CHARS) });
  }
  return out;
}

export class ReadAloud {
  constructor(app) {
    this.app = app;
    this.win = null;
  }

  toggle(w) {
    if (this.win === w) this.stop();
    else this.start(w);
  }

  start(w) {
    const synth = window.speechSynthesis;
    if (!synth || typeof window.SpeechSynthesisUtterance !== 'function') {
      toast(NO_SPEECH, 4000);
      return;
    }
    this.stop();
    this.win = w;
    this.blocks = readableBlocks(w.body);
    this.at = 0;
    this.bar(w);
    this.next();
  }

  rate() {
    const r = Number(this.app.cfg.tts);
    return RATES.includes(r) ? r : 1;
  }

  bar(w) {
    clear(w.speakBar);
    w.speakBar.hidden = false;
    w.speakBar.append(
        el('button', {
          cls: 'btn ghost',
          text: `${this.rate()}×`,
          attrs: { title: 'Speed' },
          on: {
            click: (e) => {
              const r = RATES[(RATES.indexOf(this.rate()) + 1) % RATES.length];
              this.app.cfg.tts = r;
              this.app.changed();
              e.target.textContent = `${r}×`;
            }
          }
        }),
        el('button', {
          cls: 'btn ghost',
          text: 'Skip',
          on: {
            click: () => {
              this.skip = true;
              window.speechSynthesis.cancel();
            }
          }
        }),
        el('button', { cls: 'btn ghost', text: 'Stop', on: { click: () => this.stop() } }),
    );
  }

  next() {
    const w = this.win;
    if (!w) return;
    this.mark(null);
    const b = this.blocks[this.at++];
    if (!b) {
      this.stop();
      return;
    }
    this.mark(b.el);
    b.el.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
    const u = new window.SpeechSynthesisUtterance(b.text);
    const v = pickVoice(window.speechSynthesis.getVoices());
    if (v) u.voice = v;
    u.rate = this.rate();
    const go = () => {
      if (this.win === w && this.current === u) this.next();
    };
    u.onend = go;
    u.onerror = go;
    this.current = u;
    window.speechSynthesis.speak(u);
  }

  mark(node) {
    this.marked?.classList.remove('speaking');
    this.marked = node;
    node?.classList.add('speaking');
  }

  // Stops reading (only when reading w, if given).
  stop(w = null) {
    if (w && this.win !== w) return;
    const was = this.win;
    this.win = null;
    this.current = null;
    this.mark(null);
    if (was) was.speakBar.hidden = true;
    if (window.speechSynthesis) window.speechSynthesis.cancel();
  }
}
