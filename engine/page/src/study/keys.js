// Card keys: a 53-bit string hash in base 36, stable across versions and devices, since the
// schedules and the Mistakes deck in the shared settings are keyed by it.

// 53-bit hash over UTF-16 code units (two 32-bit lanes, mixed at the end).
export function cyrb53(str, seed = 0) {
  let h1 = 0xdeadbeef ^ seed;
  let h2 = 0x41c6ce57 ^ seed;
  const s = String(str);
  for (let i = 0; i < s.length; i++) {
    const ch = s.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, 2654435761);
    h2 = Math.imul(h2 ^ ch, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507);
  h1 ^= Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507);
  h2 ^= Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return 4294967296 * (2097151 & h2) + (h1 >>> 0);
}

const SEP = '\u0001';
const key = (s) => cyrb53(s).toString(36);

// A card from a note: its path and front.
export function cardKey(path, front) {
  return key(`${path}${SEP}${String(front).toLowerCase()}`);
}

// A missed Test me question.
export function quizKey(question) {
  return key(`quiz${SEP}${String(question).toLowerCase()}`);
}

// The student's own fill-in card.
export function clozeKey(path, front) {
  return key(`cloze${SEP}${path}${SEP}${String(front).toLowerCase()}`);
}

// What a stored key may look like: anything else in the settings is not ours.
export const KEY_RE = /^[0-9a-z]{1,11}$/;
