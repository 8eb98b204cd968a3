// Sounds made on the fly with Web Audio: ambient noise for focus sessions and a soft ping
// when a note fires. Both are off until the student turns them on.
import {el, clear, toast} from '../../ui/dom.js';
import {centerFor} from '../center/center.js';
import {AMBIENT, AMB_NAMES, FADE_S, LOOP_S, PING_GAP_MS, PREVIEW, brownNoise, cleanAmb, cleanSounds, crossfadeLoop, pingFrequency, pinkNoise, wantedSound} from '../../extras/sounds.js';
import {onPageReady} from '../../extras/ready.js';

const RECHECK_MS = 600;
const PREVIEW_MS = 4000;

let audio = null;
function ctxAudio() {
  if (!audio) {
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return null;
    audio = new AC();
  }
  if (audio.state === 'suspended') audio.resume().catch(() => {});
  return audio;
}

const loops = new Map();
function loopBuffer(ac, kind) {
  if (loops.has(kind)) return loops.get(kind);
  const len = Math.round(ac.sampleRate * LOOP_S);
  const fade = Math.round(ac.sampleRate * FADE_S);
  const buf = ac.createBuffer(2, len - fade, ac.sampleRate);
  for (let ch = 0; ch < 2; ch++) {
    const raw = new Float32Array(len);
    (kind === 'brown' ? brownNoise : pinkNoise)(raw);
    buf.copyToChannel(crossfadeLoop(raw, fade), ch);
  }
  loops.set(kind, buf);
  return buf;
}

function chain(ac, nodes, out) {
  for (let k = 0; k < nodes.length - 1; k++) nodes[k].connect(nodes[k + 1]);
  nodes[nodes.length - 1].connect(out);
  return nodes[0];
}

function filter(ac, type, freq) {
  const f = ac.createBiquadFilter();
  f.type = type;
  f.frequency.value = freq;
  return f;
}

function gain(ac, v) {
  const g = ac.createGain();
  g.gain.value = v;
  return g;
}

function noiseSource(ac, kind) {
  const s = ac.createBufferSource();
  s.buffer = loopBuffer(ac, kind);
  s.loop = true;
  return s;
}

// A click: a short burst of noise through a filter.
function click(ac, out, type, lo, hi, msLo, msHi, gLo, gHi) {
  const s = noiseSource(ac, 'pink');
  const f = filter(ac, type, lo + Math.random() * (hi - lo));
  const g = ac.createGain();
  const t = ac.currentTime;
  const dur = (msLo + Math.random() * (msHi - msLo)) / 1000;
  const peak = gLo + Math.random() * (gHi - gLo);
  g.gain.setValueAtTime(0, t);
  g.gain.linearRampToValueAtTime(peak, t + Math.min(0.005, dur / 4));
  g.gain.exponentialRampToValueAtTime(0.0001, t + dur);
  s.connect(f).connect(g).connect(out);
  s.start(t, Math.random() * 3);
  s.stop(t + dur + 0.02);
}

// One ambient sound: {stop()} after fading out.
function startAmbient(ac, kind, vol) {
  const master = ac.createGain();
  master.gain.value = 0;
  master.connect(ac.destination);
  master.gain.linearRampToValueAtTime(0.55 * vol, ac.currentTime + 1.5);
  const sources = [];
  const timers = [];
  const src = (k) => {
    const s = noiseSource(ac, k);
    sources.push(s);
    return s;
  };
  if (kind === 'rain') {
    chain(ac, [src('pink'), filter(ac, 'highpass', 400), filter(ac, 'lowpass', 6500), gain(ac, 0.9)], master);
    chain(ac, [src('brown'), filter(ac, 'lowpass', 350), gain(ac, 0.5)], master);
    timers.push(setInterval(() => {
      for (let k = 0; k < 3; k++)
        if (Math.random() < 0.55) click(ac, master, 'bandpass', 1800, 6300, 20, 50, 0.05, 0.15);
    }, 60));
  } else if (kind === 'waves') {
    const lp = filter(ac, 'lowpass', 650);
    const g = gain(ac, 0.55);
    chain(ac, [src('brown'), lp, g], master);
    const lfo = ac.createOscillator();
    lfo.frequency.value = 0.08;
    lfo.connect(gain(ac, 420)).connect(lp.frequency);
    lfo.connect(gain(ac, 0.45)).connect(g.gain);
    lfo.start();
    sources.push(lfo);
    chain(ac, [src('pink'), filter(ac, 'highpass', 2500), gain(ac, 0.05)], master);
  } else if (kind === 'fire') {
    chain(ac, [src('brown'), filter(ac, 'lowpass', 700), gain(ac, 0.85)], master);
    timers.push(setInterval(() => {
      for (let k = 0; k < 3; k++)
        if (Math.random() < 0.22) click(ac, master, 'highpass', 2500, 7500, 4, 24, 0.15, 0.5);
    }, 50));
    timers.push(setInterval(() => {
      if (Math.random() < 0.08) click(ac, master, 'lowpass', 300, 600, 120, 120, 0.25, 0.25);
    }, 400));
  } else if (kind === 'brown') {
    chain(ac, [src('brown'), filter(ac, 'lowpass', 900), gain(ac, 1)], master);
  } else if (kind === 'pink') {
    chain(ac, [src('pink'), filter(ac, 'lowpass', 9000), gain(ac, 0.75)], master);
  }
  for (const s of sources)
    if (s.start && s instanceof AudioBufferSourceNode) s.start();
  return {
    kind,
    stop() {
      for (const t of timers) clearInterval(t);
      const t = ac.currentTime;
      master.gain.cancelScheduledValues(t);
      master.gain.setValueAtTime(master.gain.value, t);
      master.gain.linearRampToValueAtTime(0, t + 0.6);
      setTimeout(() => {
        for (const s of sources) try {
            s.stop();
          } catch {}
        master.disconnect();
      }, 700);
    },
  };
}

let playing = null;
let previewUntil = 0;

function recheck(ctx) {
  const { app } = ctx;
  const t = centerFor(ctx).timer;
  const want =
      wantedSound(app.cfg.amb, { focusRunning: t.running && t.mode === 'focus', now: Date.now(), previewUntil });
  if ((playing?.kind ?? 'off') === want) return;
  if (playing) playing.stop();
  playing = null;
  if (want === 'off') return;
  const ac = ctxAudio();
  if (ac) playing = startAmbient(ac, want, cleanAmb(app.cfg.amb).vol);
}

onPageReady((ctx) => {
  const { app } = ctx;
  setInterval(() => recheck(ctx), RECHECK_MS);
  // A ping when a note fires, while the sounds are on and the page is in view.
  let last = 0;
  const fire = app.fire.bind(app);
  app.fire = (i, energy, ...rest) => {
    const s = app.cfg.sounds;
    if (s && s.on === true && energy > 0 && !document.hidden && audio) {
      const now = performance.now();
      if (now - last >= PING_GAP_MS) {
        last = now;
        ping(app, i, cleanSounds(s).vol);
      }
    }
    return fire(i, energy, ...rest);
  };
});

function ping(app, i, vol) {
  const ac = audio;
  if (!ac || ac.state !== 'running' || i < 0 || i >= app.graph.n) return;
  const o = ac.createOscillator();
  o.type = 'sine';
  o.frequency.value = pingFrequency(app.graph.grp[i], i);
  const g = ac.createGain();
  const t = ac.currentTime;
  g.gain.setValueAtTime(0, t);
  g.gain.linearRampToValueAtTime(0.05 * vol, t + 0.01);
  g.gain.exponentialRampToValueAtTime(0.0001, t + 0.5);
  o.connect(g).connect(ac.destination);
  o.start(t);
  o.stop(t + 0.52);
}

function openSounds(ctx) {
  const { app, wm } = ctx;
  const win = wm.open('sounds', { title: 'Sounds', w: 360, h: 320, cls: 'st-win ex-win' });
  const body = clear(win.body);
  const amb = cleanAmb(app.cfg.amb);
  const snd = cleanSounds(app.cfg.sounds);
  const kind = el('select', { attrs: { 'aria-label': 'Ambient sound', name: 'amb' } });
  for (const k of AMBIENT) kind.append(el('option', { text: AMB_NAMES[k], attrs: { value: k } }));
  kind.value = amb.kind;
  const vol =
      el('input',
         { attrs: { type: 'range', min: 0, max: 1, step: 0.05, value: amb.vol, 'aria-label': 'Ambient volume' } });
  const withTimer =
      el('input', { attrs: { type: 'checkbox', checked: amb.withTimer, 'aria-label': 'Only while focusing' } });
  const save = () => {
    app.cfg.amb = cleanAmb({ kind: kind.value, vol: Number(vol.value), withTimer: withTimer.checked });
    app.changed();
  };
  kind.addEventListener('change', () => {
    save();
    ctxAudio();
    const t = centerFor(ctx).timer;
    if (app.cfg.amb.kind !== 'off' && app.cfg.amb.withTimer && !(t.running && t.mode === 'focus')) {
      previewUntil = Date.now() + PREVIEW_MS;
      toast(PREVIEW);
    }
    if (playing) playing.stop();
    playing = null;
    recheck(ctx);
  });
  vol.addEventListener('change', () => {
    save();
    if (playing) playing.stop();
    playing = null;
    recheck(ctx);
  });
  withTimer.addEventListener('change', () => {
    save();
    recheck(ctx);
  });
  const on = el('input', { attrs: { type: 'checkbox', checked: snd.on, 'aria-label': 'Neuron sounds' } });
  const svol =
      el('input',
         { attrs: { type: 'range', min: 0, max: 1, step: 0.05, value: snd.vol, 'aria-label': 'Neuron sound volume' } });
  const saveSnd = () => {
    app.cfg.sounds = cleanSounds({ on: on.checked, vol: Number(svol.value) });
    app.changed();
    if (on.checked) ctxAudio();
  };
  on.addEventListener('change', saveSnd);
  svol.addEventListener('change', saveSnd);
  body.append(
      el('h3', { text: 'Ambient sound' }), el('label', { cls: 'st-row' }, [el('span', { text: 'Sound' }), kind]),
      el('label', { cls: 'st-row' }, [el('span', { text: 'Volume' }), vol]),
      el('label', { cls: 'st-row' }, [withTimer, el('span', { text: 'Only while focusing' })]),
      el('h3', { text: 'Neuron sounds' }),
      el('label', { cls: 'st-row' }, [on, el('span', { text: 'A soft note when a neuron fires' })]),
      el('label', { cls: 'st-row' }, [el('span', { text: 'Volume' }), svol]));
}

export default {
  id: 'sounds',
  label: 'Sounds',
  open: openSounds,
};
