// Activity tones: a short chord of notes per kind of live activity, at most one every 80 ms.
// DOM-free: `toneNotes` says what to play and when; the tones tool plays it with Web Audio.

export const TONES = Object.freeze({
  read: {hz: [1318.5], gap: 0, dur: 0.16, wave: 'sine'},
  edit: {hz: [659.3, 987.8], gap: 0.08, dur: 0.4, wave: 'sine'},
  create: {hz: [523.3, 659.3, 784], gap: 0.07, dur: 0.5, wave: 'triangle'},
  delete: {hz: [392, 261.6], gap: 0.1, dur: 0.45, wave: 'triangle'},
  step: {hz: [880, 1174.7], gap: 0.05, dur: 0.22, wave: 'triangle'},
  route: {hz: [784, 1046.5, 1318.5], gap: 0.06, dur: 0.45, wave: 'sine'},
  fire: {hz: [220, 330, 440, 660], gap: 0.035, dur: 0.3, wave: 'triangle'},
});

export const TONE_GAP_MS = 80;
export const ATTACK = 0.012;
export const LOUDNESS = 0.16;

// The notes of one tone: [{hz, at, dur, wave, peak}] (seconds from now), or [] when the kind is
// unknown, sounds are off or the volume is nothing.
export function toneNotes(kind, cfg) {
  const t = Object.hasOwn(TONES, kind) ? TONES[kind] : null;
  if (!t || !cfg || cfg.sound !== true) return [];
  const v = Number(cfg.volume);
  const peak = LOUDNESS * (Number.isFinite(v) ? Math.max(0, Math.min(1, v)) : 0.6);
  if (peak <= 0) return [];
  return t.hz.map((hz, k) => ({ hz, at: k * t.gap, dur: t.dur, wave: t.wave, peak }));
}

// At most one tone every 80 ms: true when one may start at `now` (ms), which then counts.
export class ToneGate {
  constructor(gap = TONE_GAP_MS) {
    this.gap = gap;
    this.last = -Infinity;
  }
  admit(now) {
    if (now - this.last < this.gap) return false;
    this.last = now;
    return true;
  }
}
