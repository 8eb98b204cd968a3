// Topics: groups of closely linked notes found by label propagation, for the "Topics" colour
// mode. Runs as a generator of steps so a big vault is worked through in short slices.
import {clip} from '../study/notes.js';
import {fract} from '../hash.js';
import {isKitNote, isDiary} from './notes.js';

export const TOPICS = 7;
export const ROUNDS = 16;
export const MIN_SIZE = 3;
export const EVERYTHING_ELSE = 'Everything else';
const NAME_MAX = 26;
const MAX_LINKS = 40;
const EPS = 1e-9;
// Notes visited between two pauses.
const STEP = 2000;

export function order(i, round) {
  return fract(Math.sin(12.9898 * i + 78.233 * round) * 43758.5453);
}

// Whether a neighbour's label counts.
export function counts(g, i) {
  if (g.dead[i] || g.layerName(i) === 'Hubs' || g.deg[i] > MAX_LINKS || isKitNote(g, i)) return false;
  const low = g.nodes[i].n.toLowerCase();
  return !low.includes('key ideas') && !low.includes('study guide');
}

// A topic's name from its best note: the group's name and a leading unit label taken off.
export function topicName(g, i) {
  let s = g.nodes[i].n;
  const grp = g.groupName(i);
  if (grp && s.toLowerCase().startsWith(grp.toLowerCase())) s = s.slice(grp.length);
  s = s.replace(/^\s+/, '').replace(/^(?:u|unit\s*)\d{1,2}\b\s*/i, '').trim();
  return clip(s || g.nodes[i].n, NAME_MAX);
}

// Steps of the propagation; the result is {topic: Int8Array (-1: everything else), names, rounds}.
export function* topicSteps(g) {
  const n = g.n;
  const label = new Int32Array(n);
  const live = [];
  const cnt = new Uint8Array(n);
  const weight = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    label[i] = i;
    if (g.dead[i]) continue;
    live.push(i);
    if (counts(g, i)) {
      cnt[i] = 1;
      weight[i] = 1 / Math.log(2.2 + g.deg[i]);
    }
  }
  const sum = new Float64Array(n);
  const touched = [];
  let rounds = 0;
  const keys = new Float64Array(n);
  for (let round = 0; round < ROUNDS; round++) {
    rounds++;
    for (const i of live) keys[i] = order(i, round);
    const seq = live.slice().sort((a, b) => keys[a] - keys[b] || a - b);
    yield;
    let changed = 0;
    let k = 0;
    for (const i of seq) {
      if (++k % STEP === 0) yield;
      const adj = g.adj[i];
      if (!adj.length) continue;
      for (const j of adj) {
        if (!cnt[j]) continue;
        const l = label[j];
        if (sum[l] === 0) touched.push(l);
        sum[l] += weight[j];
      }
      if (!touched.length) continue;
      let best = -1, bw = 0;
      for (const l of touched)
        if (sum[l] > bw + EPS || (Math.abs(sum[l] - bw) <= EPS && l < best)) {
          best = l;
          bw = sum[l];
        }
      const own = label[i];
      const ow = sum[own];
      let next = own;
      if (bw > ow + EPS) next = best;
      else if (best !== own && Math.abs(bw - ow) <= EPS && bw > 0 && best < own) next = best;
      for (const l of touched) sum[l] = 0;
      touched.length = 0;
      if (next !== own) {
        label[i] = next;
        changed++;
      }
    }
    if (!changed) break;
  }
  // The largest labels (at least 3 notes) become topics 0..6.
  const size = new Map();
  for (const i of live) size.set(label[i], (size.get(label[i]) || 0) + 1);
  const big = [...size].filter(([, c]) => c >= MIN_SIZE).sort((a, b) => b[1] - a[1] || a[0] - b[0]).slice(0, TOPICS);
  const topicOf = new Map(big.map(([l], t) => [l, t]));
  const topic = new Int8Array(n).fill(-1);
  for (const i of live) topic[i] = topicOf.has(label[i]) ? topicOf.get(label[i]) : -1;
  yield;
  const names = big.map((_, t) => `Topic ${t + 1}`);
  const best = new Array(big.length).fill(-1);
  const bestScore = new Array(big.length).fill(-Infinity);
  for (const i of live) {
    const t = topic[i];
    if (t < 0 || !cnt[i] || isDiary(g, i)) continue;
    let s = 0;
    for (const j of g.adj[i])
      if (topic[j] === t) s++;
    const layer = g.layerName(i);
    s += layer === 'Concepts' ? 4 : layer === 'Units' ? 2 : 0;
    if (s > bestScore[t]) {
      bestScore[t] = s;
      best[t] = i;
    }
  }
  best.forEach((i, t) => {
    if (i >= 0) names[t] = topicName(g, i);
  });
  return { topic, names, rounds };
}

export function findTopics(g) {
  const it = topicSteps(g);
  for (;;) {
    const r = it.next();
    if (r.done) return r.value;
  }
}

// The legend's rows while coloured by topic: the found topics by name, "Everything else" last;
// slots of topics not found are null.
export function topicLegend(labels, names) {
  const found = Array.isArray(names) ? names : [];
  return labels.map((label, k) => (k === labels.length - 1 ? EVERYTHING_ELSE : k < found.length ? found[k] : null));
}
