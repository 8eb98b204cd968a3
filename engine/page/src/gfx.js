// Graphics levels, frame caps and automatic detail.

export const LEVELS = [
  null,
  {
    name: 'Battery saver',
    ratio: (s) => 0.75 * Math.min(1, s),
    detail: 0,
    cap: 30,
    glow: 0,
    tissue: false,
    sigGlow: 0.45,
    sigCount: 0.45,
    lod: 1.5,
    closeUp: Infinity
  },
  {
    name: 'Low',
    ratio: () => 1,
    detail: 1,
    cap: 60,
    glow: 0.5,
    tissue: false,
    sigGlow: 0.7,
    sigCount: 0.7,
    lod: 1.2,
    closeUp: Infinity
  },
  {
    name: 'Medium',
    ratio: (s) => Math.min(1.5, s),
    detail: 2,
    cap: 60,
    glow: 0.85,
    tissue: true,
    sigGlow: 0.9,
    sigCount: 0.85,
    lod: 1,
    closeUp: 480
  },
  {
    name: 'High',
    ratio: (s) => Math.min(2, s),
    detail: 2,
    cap: 0,
    glow: 1,
    tissue: true,
    sigGlow: 1,
    sigCount: 1,
    lod: 1,
    closeUp: 360
  },
  {
    name: 'Ultra',
    ratio: (s) => Math.min(3, Math.max(1.5, 1.5 * s)),
    detail: 2,
    cap: 0,
    glow: 1.25,
    tissue: true,
    sigGlow: 1.2,
    sigCount: 1.3,
    lod: 0.7,
    closeUp: 220
  },
];

// Bodies smaller than this (pixels) are drawn as orbs; by detail: low, medium, full.
export const LOD_BY_DETAIL = [3.5, 2, 1.1];
export const REDUCED_TEXT =
    'Running with a bit less detail right now because frames got slow. It steps back up when things are smooth.';

export function level(n) {
  return LEVELS[Math.max(1, Math.min(5, Math.round(n) || 4))];
}

// Decides which animation frames to draw (frame cap) and lowers or raises the detail.
export class FrameGovernor {
  constructor() {
    this.nextSlot = 0;
    this.frames = 0;
    this.slow = 0;
    this.fast = 0;
    this.drop = 0; // steps below the level's detail
    this.lowRatio = false;
  }

  // True when this animation frame should be drawn.
  admit(now, cap) {
    if (!cap) return true;
    if (now < this.nextSlot - 1) return false;
    this.nextSlot = Math.max(this.nextSlot + 1000 / cap, now + 500 / cap);
    return true;
  }

  detail(lv) {
    return Math.max(0, lv.detail - this.drop);
  }

  get reduced() {
    return this.drop > 0 || this.lowRatio;
  }

  // Records the time one drawn frame took; returns true when the detail changed.
  record(ms, lv, auto) {
    this.frames++;
    if (!auto || this.frames <= 60) return false;
    const capMs = lv.cap ? 1000 / lv.cap : 1000 / 60;
    if (ms > Math.max(30, 1.4 * capMs)) this.slow++;
    else if (ms < Math.max(19, 1.15 * capMs)) {
      this.fast++;
      if (this.slow > 0) this.slow--;
    }
    if (this.slow >= 46) {
      this.slow = 0;
      this.fast = 0;
      if (this.detail(lv) > 0) this.drop++;
      else if (!this.lowRatio) this.lowRatio = true;
      else return false;
      return true;
    }
    if (this.fast >= 901) {
      this.fast = 0;
      if (this.lowRatio) this.lowRatio = false;
      else if (this.drop > 0) this.drop--;
      else return false;
      return true;
    }
    return false;
  }

  reset() {
    this.drop = 0;
    this.lowRatio = false;
    this.slow = 0;
    this.fast = 0;
  }
}
