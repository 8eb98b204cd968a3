// A picture of the network for saving: the canvas over the background gradient (the second
// background colour at the centre to the first from 70 % outward, centred at 45 % of the
// height), with the canvas's filter, multiplied in light mode, and a footer at the bottom left.

export function composeFrame(app, out, footer) {
  const src = app.canvas;
  const w = out.width, h = out.height;
  const ctx = out.getContext('2d');
  ctx.save();
  const bg = app.cfg.bg || '#05070d', bg2 = app.cfg.bg2 || bg;
  const grad = ctx.createRadialGradient(w / 2, h * 0.45, 0, w / 2, h * 0.45, 0.7 * Math.hypot(w / 2, h * 0.55));
  grad.addColorStop(0, bg2);
  grad.addColorStop(1, bg);
  ctx.fillStyle = grad;
  ctx.fillRect(0, 0, w, h);
  const filter = getComputedStyle(src).filter;
  if (filter && filter !== 'none') ctx.filter = filter;
  if (app.light) ctx.globalCompositeOperation = 'multiply';
  ctx.drawImage(src, 0, 0, w, h);
  ctx.restore();
  const px = Math.max(8, Math.round((11 * w) / Math.max(1, app.w)));
  ctx.font = `${px}px Inter, system-ui, sans-serif`;
  ctx.fillStyle = app.light ? 'rgba(0,0,0,0.6)' : 'rgba(255,255,255,0.7)';
  ctx.textBaseline = 'bottom';
  ctx.fillText(footer, px * 1.2, h - px * 0.9);
}

export function todayText(d = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
