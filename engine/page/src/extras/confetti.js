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

// One burst over the whole window on a canvas of its own, removed when the pieces have faded.
// Nothing with reduced motion.
export function burstConfetti(accent) {
  if (typeof document === 'undefined' || window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return;
  const w = window.innerWidth, h = window.innerHeight;
  const canvas = document.createElement('canvas');
  canvas.className = 'lf-confetti';
  canvas.setAttribute('aria-hidden', 'true');
  canvas.width = w;
  canvas.height = h;
  document.body.append(canvas);
  const c2 = canvas.getContext('2d');
  const pieces =
      spawnConfetti(w, h, accent || getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());
  const t0 = performance.now();
  let last = t0;
  const frame = (now) => {
    const a = confettiAlpha(now - t0);
    if (a <= 0 || !c2) return canvas.remove();
    // Motion is per 16 ms frame: slower displays take several steps at once.
    for (let k = Math.min(4, Math.max(1, Math.round((now - last) / 16))); k > 0; k--) stepConfetti(pieces);
    last = now;
    c2.clearRect(0, 0, w, h);
    c2.globalAlpha = a;
    for (const p of pieces) {
      if (p.y > h + 20) continue;
      c2.save();
      c2.translate(p.x, p.y);
      c2.rotate(p.rot);
      c2.fillStyle = p.color;
      c2.fillRect(-p.size / 2, -p.size / 4, p.size, p.size / 2);
      c2.restore();
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}
