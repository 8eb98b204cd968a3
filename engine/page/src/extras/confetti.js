// Confetti pieces and their motion, per frame of about 16 ms: drawn by the page on a canvas.

export const PIECES = 140;
export const LIFE_MS = 2600;
export const GRAVITY = 0.38;
export const DAMPING = 0.99;
export const COLORS = Object.freeze(['#ff6b6b', '#ffd166', '#30d158', '#64d2ff', '#bf5af2', '#ff9f0a']);

export function spawnConfetti(w, h, accent, rand = Math.random) {
  const colors = [...COLORS, accent || '#7fe7ff'];
  const out = [];
  for (let k = 0; k < PIECES; k++)
    out.push({
      x: w / 2 + (rand() * 2 - 1) * 120,
      y: h * 0.35,
      vx: (rand() * 2 - 1) * 6.5,
      vy: -4 - rand() * 13,
      rot: rand() * Math.PI * 2,
      spin: (rand() - 0.5) * 0.4,
      size: 5 + rand() * 6,
      color: colors[k % colors.length]
    });
  return out;
}

export function stepConfetti(pieces) {
  for (const p of pieces) {
    p.vy += GRAVITY;
    p.vx *= DAMPING;
    p.x += p.vx;
    p.y += p.vy;
    p.rot += p.spin;
  }
}

export function confettiAlpha(elapsedMs) {
  return Math.max(0, 1 - elapsedMs / LIFE_MS);
}
