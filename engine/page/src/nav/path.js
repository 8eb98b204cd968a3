// Shortest chains of links, and the notes near one note: breadth-first searches over the page's
// graph (`adj`, `dead`), with scratch arrays kept between calls so a search allocates nothing
// per note on a big vault.

let scratch = { pred: new Int32Array(0), seen: new Uint32Array(0), queue: new Int32Array(0), mark: 0 };

function arrays(n) {
  if (scratch.pred.length < n)
    scratch = { pred: new Int32Array(n), seen: new Uint32Array(n), queue: new Int32Array(n), mark: 0 };
  scratch.mark = (scratch.mark + 1) >>> 0;
  if (scratch.mark === 0) {
    scratch.seen.fill(0);
    scratch.mark = 1;
  }
  return scratch;
}

// The chain of note indexes from `from` to `to` (both ends included), or null. Only notes
// `enter(i)` allows are stepped into; the search stops the first time the target is reached.
export function findPath(adj, from, to, enter = () => true) {
  const n = adj.length;
  if (!(from >= 0 && from < n && to >= 0 && to < n)) return null;
  if (from === to) return [from];
  const { pred, seen, queue, mark } = arrays(n);
  seen[from] = mark;
  pred[from] = -1;
  let head = 0, tail = 0;
  queue[tail++] = from;
  while (head < tail) {
    const v = queue[head++];
    const nb = adj[v];
    for (let k = 0; k < nb.length; k++) {
      const w = nb[k];
      if (seen[w] === mark || !enter(w)) continue;
      seen[w] = mark;
      pred[w] = v;
      if (w === to) {
        const chain = [to];
        for (let x = v; x >= 0; x = pred[x]) chain.push(x);
        return chain.reverse();
      }
      queue[tail++] = w;
    }
  }
  return null;
}

// What the pill says when no chain was found.
export function noPathText(first, second, someHidden) {
  return `No chain of links connects “${first}” and “${second}”${someHidden ? ' while some notes are hidden' : ''}.`;
}

export function pathText(first, last, links) {
  return `Path ${first} → ${last} · ${links} link${links === 1 ? '' : 's'}`;
}

// How far the camera stands back to show a path: the farthest note's distance from the first.
export function pathCameraDistance(pos, chain) {
  const a = chain[0] * 3;
  let far = 0;
  for (const i of chain) {
    const dx = pos[i * 3] - pos[a], dy = pos[i * 3 + 1] - pos[a + 1], dz = pos[i * 3 + 2] - pos[a + 2];
    far = Math.max(far, Math.sqrt(dx * dx + dy * dy + dz * dz));
  }
  return Math.min(4000, 2.6 * far + 80);
}

// The bead's place on a path of `links` links after `ms`: 700 ms a link with smoothstep easing,
// then a 900 ms pause at the end. {link, t (0..1 along it), arrived (the pause)}.
export const BEAD_LINK_MS = 700;
export const BEAD_PAUSE_MS = 900;
export function beadAt(ms, links) {
  if (links < 1) return { link: 0, t: 0, arrived: true };
  const run = links * BEAD_LINK_MS;
  const m = ((ms % (run + BEAD_PAUSE_MS)) + run + BEAD_PAUSE_MS) % (run + BEAD_PAUSE_MS);
  if (m >= run) return { link: links - 1, t: 1, arrived: true };
  const link = Math.floor(m / BEAD_LINK_MS);
  const x = (m - link * BEAD_LINK_MS) / BEAD_LINK_MS;
  return { link, t: x * x * (3 - 2 * x), arrived: false };
}

// Focus: the note and every live note up to `depth` links away. From the second step on, a
// note with more than `hubLimit` links is taken in but not expanded, so a giant hub doesn't
// pull in the whole vault.
export const FOCUS_HUB_LIMIT = 60;
export function focusSet(adj, dead, start, depth = 1, hubLimit = FOCUS_HUB_LIMIT) {
  const out = new Set();
  if (!(start >= 0 && start < adj.length) || (dead && dead[start])) return out;
  out.add(start);
  let ring = [start];
  for (let step = 1; step <= depth && ring.length; step++) {
    const next = [];
    for (const v of ring) {
      if (step > 1 && adj[v].length > hubLimit) continue;
      for (const w of adj[v]) {
        if (out.has(w) || (dead && dead[w])) continue;
        out.add(w);
        next.push(w);
      }
    }
    ring = next;
  }
  return out;
}
