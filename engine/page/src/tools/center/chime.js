// Short chimes made with Web Audio: sine tones that rise in 15 ms and die away, nothing fetched.
import {chimePlan} from './rules.js';

let audio = null;

function context() {
  if (audio) return audio;
  const AC = typeof window !== 'undefined' && (window.AudioContext || window.webkitAudioContext);
  if (!AC) return null;
  try {
    audio = new AC();
  } catch {
    audio = null;
  }
  return audio;
}

export function playChime(kind, volume) {
  const ac = context();
  if (!ac) return false;
  if (ac.state === 'suspended') ac.resume().catch(() => {});
  const plan = chimePlan(kind, volume);
  const t0 = ac.currentTime + 0.02;
  for (const tone of plan.tones) {
    const osc = ac.createOscillator();
    const gain = ac.createGain();
    osc.type = 'sine';
    osc.frequency.value = tone.freq;
    const at = t0 + tone.at;
    gain.gain.setValueAtTime(0.0001, at);
    gain.gain.linearRampToValueAtTime(plan.gain, at + plan.attack);
    gain.gain.exponentialRampToValueAtTime(0.0001, at + plan.attack + plan.decay);
    osc.connect(gain).connect(ac.destination);
    osc.start(at);
    osc.stop(at + plan.attack + plan.decay + 0.05);
  }
  return true;
}
