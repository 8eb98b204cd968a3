// The synthesised sounds, as plain numbers: neuron ping pitches and the noise loops the
// ambient sounds are built from. The tool hands these to Web Audio.

export const PENTA = Object.freeze([0, 2, 4, 7, 9, 12, 14, 16]);
export const PING_GAP_MS = 140;
export const AMBIENT = Object.freeze(['off', 'rain', 'waves', 'fire', 'brown', 'pink']);
export const AMB_NAMES =
    Object.freeze({off: 'Off', rain: 'Rain', waves: 'Waves', fire: 'Fire', brown: 'Brown noise', pink: 'Pink noise'});
export const PREVIEW = "This plays while your focus timer runs. Here's a short preview.";
export const LOOP_S = 5;
export const FADE_S = 0.05;

export function pingFrequency(group, index) {
  const g = ((group % 8) + 8) % 8;
  const o = (((index % 3) + 3) % 3) - 1;
  return 440 * 2 ** ((PENTA[g] - 9 + 6 * o) / 12);
}

// Brown noise: white noise integrated, last = (last + 0.02 w) / 1.02, times 3.5.
export function brownNoise(out, rand = Math.random) {
  let last = 0;
  for (let k = 0; k < out.length; k++) {
    last = (last + 0.02 * (rand() * 2 - 1)) / 1.02;
    out[k] = last * 3.5;
  }
  return out;
}

// Pink noise by the refined filter of seven poles.
export function pinkNoise(out, rand = Math.random) {
  let b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (let k = 0; k < out.length; k++) {
    const w = rand() * 2 - 1;
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.969 * b2 + w * 0.153852;
    b3 = 0.8665 * b3 + w * 0.3104856;
    b4 = 0.55 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.016898;
    out[k] = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362) * 0.11;
    b6 = w * 0.115926;
  }
  return out;
}

// Makes a buffer loop without a click: its last `fade` samples are cross-faded into its start.
// Returns the shortened loop (length - fade samples).
export function crossfadeLoop(buf, fade) {
  const n = buf.length - fade;
  if (fade <= 0 || n <= fade) return buf;
  const out = buf.slice(0, n);
  for (let k = 0; k < fade; k++) {
    const a = k / fade;
    out[k] = buf[n + k] * (1 - a) + buf[k] * a;
  }
  return out;
}

export function cleanAmb(v) {
  const o = v && typeof v === 'object' ? v : {};
  const vol = Number(o.vol);
  return {
    kind: AMBIENT.includes(o.kind) ? o.kind : 'off',
    vol: Number.isFinite(vol) ? Math.max(0, Math.min(1, vol)) : 0.5,
    withTimer: o.withTimer !== false
  };
}

export function cleanSounds(v) {
  const o = v && typeof v === 'object' ? v : {};
  const vol = Number(o.vol);
  return { on: o.on === true, vol: Number.isFinite(vol) ? Math.max(0, Math.min(1, vol)) : 0.35 };
}

// Which sound should play now: the chosen one, only during a running focus session when tied
// to the timer (a preview plays until `previewUntil`).
export function wantedSound(amb, {focusRunning = false, now = 0, previewUntil = 0} = {}) {
  const a = cleanAmb(amb);
  if (a.kind === 'off') return 'off';
  if (!a.withTimer || focusRunning || now < previewUntil) return a.kind;
  return 'off';
}
