// Fixed per-note jitter and the seeded generator behind the neuron sprites. These must stay
// bit-for-bit stable: layouts and cell types are derived from them on every load.

export function fract(x) {
  return x - Math.floor(x);
}

export function hash1(i) {
  return fract(Math.sin(127.1 * i + 311.7) * 43758.5453);
}

export function hash2(a, b) {
  return fract(Math.sin(12.9898 * a + 78.233 * b) * 43758.5453);
}

// Linear congruential generator, modulo 2^32; returns floats in [0, 1).
export function seededRandom(seed) {
  let s = Math.imul(seed >>> 0, 2654435761) >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

// Ten random base-36 characters: the page's client id for settings saves.
export function clientId(rand = Math.random) {
  let id = '';
  for (let k = 0; k < 10; k++) id += Math.floor(rand() * 36).toString(36);
  return id;
}
