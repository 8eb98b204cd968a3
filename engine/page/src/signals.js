// Impulses travelling along links: a fixed pool (420 at most) in typed arrays.

export const MAX_SIGNALS = 420;

export class Signals {
  constructor(cap = MAX_SIGNALS) {
    this.cap = cap;
    this.count = 0;
    this.from = new Int32Array(cap);
    this.to = new Int32Array(cap);
    this.start = new Float64Array(cap);
    this.dur = new Float32Array(cap);
    this.energy = new Int8Array(cap);
    this.size = new Float32Array(cap);
    this.glow = new Float32Array(cap);
    this.phase = new Float32Array(cap);
    this.color = new Array(cap).fill(null);
  }

  // Starts one impulse; false when the pool is full.
  launch(from, to, now, dur, energy, size, glow, phase = 0, color = null) {
    if (this.count >= this.cap) return false;
    const k = this.count++;
    this.from[k] = from;
    this.to[k] = to;
    this.start[k] = now;
    this.dur[k] = dur;
    this.energy[k] = energy;
    this.size[k] = size;
    this.glow[k] = glow;
    this.phase[k] = phase;
    this.color[k] = color;
    return true;
  }

  remove(k) {
    const last = --this.count;
    if (k !== last) {
      this.from[k] = this.from[last];
      this.to[k] = this.to[last];
      this.start[k] = this.start[last];
      this.dur[k] = this.dur[last];
      this.energy[k] = this.energy[last];
      this.size[k] = this.size[last];
      this.glow[k] = this.glow[last];
      this.phase[k] = this.phase[last];
      this.color[k] = this.color[last];
    }
    this.color[last] = null;
  }

  // Removes finished impulses, calling arrive(from, to, energy, color) for each.
  advance(now, sigSpeed, arrive) {
    for (let k = this.count - 1; k >= 0; k--) {
      const t = (now - this.start[k]) * (sigSpeed || 1);
      if (t >= this.dur[k]) {
        const f = this.from[k];
        const to = this.to[k];
        const e = this.energy[k];
        const c = this.color[k];
        this.remove(k);
        arrive(f, to, e, c);
      }
    }
  }

  clear() {
    this.count = 0;
    this.color.fill(null);
  }
}

export function smoothstep(t) {
  t = Math.max(0, Math.min(1, t));
  return t * t * (3 - 2 * t);
}

// A random look for an ambient impulse.
export function randomLook(rand = Math.random) {
  const r = rand();
  return {
    size: 0.55 + 2.1 * r * r,
    glow: rand() < 0.22 ? 1 + rand() * 1.6 : rand() * 0.7,
    phase: rand() * Math.PI * 2,
    dur: 520 + rand() * 520,
  };
}

// Ambient firing: returns how many hubs to fire this frame and keeps the remainder.
export class Ambient {
  constructor() {
    this.acc = 0;
  }

  tick(dt, amount, levelFactor, staticPage) {
    this.acc += dt * amount * levelFactor;
    const every = staticPage ? 260 : 520;
    let n = 0;
    while (this.acc >= every && n < 6) {
      this.acc -= every;
      n++;
    }
    if (this.acc > every * 6) this.acc = every * 6;
    return n;
  }
}

// A hub index biased toward the most linked: floor(r1 * r2 * count).
export function pickHub(hubs, visible, rand = Math.random) {
  if (!hubs.length) return -1;
  for (let t = 0; t < 20; t++) {
    const i = hubs[Math.floor(rand() * rand() * hubs.length)];
    if (visible(i)) return i;
  }
  return -1;
}
