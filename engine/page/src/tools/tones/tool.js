// Activity tones: a short chord for each kind of live activity and for a path found, played
// with Web Audio while the `sound` setting is on (off by default).
import {toast} from '../../ui/dom.js';
import {toneNotes, ToneGate, ATTACK} from '../../nav/tones.js';

const players = new WeakMap();

class TonePlayer {
  constructor(app) {
    this.app = app;
    this.gate = new ToneGate();
    this.audio = null;
  }

  context() {
    if (this.audio) return this.audio;
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return null;
    try {
      this.audio = new AC();
    } catch {
      return null;
    }
    return this.audio;
  }

  // Plays the tone of `kind`; false when nothing was played (sounds off, too soon, no audio).
  play(kind, now = performance.now()) {
    const notes = toneNotes(kind, this.app.cfg);
    if (!notes.length || !this.gate.admit(now)) return false;
    const ac = this.context();
    if (!ac) return false;
    if (ac.state === 'suspended') ac.resume().catch(() => {});
    const t0 = ac.currentTime + 0.01;
    for (const n of notes) {
      const osc = ac.createOscillator();
      const gain = ac.createGain();
      osc.type = n.wave;
      osc.frequency.value = n.hz;
      const at = t0 + n.at;
      gain.gain.setValueAtTime(0.0001, at);
      gain.gain.linearRampToValueAtTime(n.peak, at + ATTACK);
      gain.gain.exponentialRampToValueAtTime(0.0001, at + n.dur);
      osc.connect(gain).connect(ac.destination);
      osc.start(at);
      osc.stop(at + n.dur + 0.02);
    }
    this.app.lastTone = kind;
    return true;
  }
}

export function tonesFor(app) {
  let p = players.get(app);
  if (!p) players.set(app, (p = new TonePlayer(app)));
  return p;
}

export default {
  id: 'tones',
  label: 'Activity tones on or off',
  events: ['read', 'edit', 'create', 'delete', 'step'],
  open(ctx) {
    const app = ctx.app;
    app.cfg.sound = app.cfg.sound !== true;
    app.changed();
    // Heard at once, so the student knows what the setting does.
    if (app.cfg.sound) tonesFor(app).play('create');
    toast(app.cfg.sound ? 'Activity tones on.' : 'Activity tones off.');
  },
  onEvent(ev, ctx) {
    tonesFor(ctx.app).play(ev.kind);
  },
};
