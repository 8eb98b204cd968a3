// Drawing one neuron: the four seeded cell types in white, tinted and shaded per colour,
// their smaller and blurred copies, a stamp at its drawn size and turn, and the background
// tissue. Pure drawing onto canvases it is given: what is kept is sprite_cache.js, when it is
// made is sprites.js. The sprite worker uses only this file.
import {seededRandom, hash1} from '../hash.js';
import {parseHex} from '../colors.js';
import {makeCanvas} from './glows.js';

export const SPRITE = 320;
export const BODY = 12;
export const MAX_SEGMENTS = 6500;
export const TYPES = ['pyramidal', 'stellate', 'purkinje', 'bipolar'];
export const ROTATIONS = 16;
export const SMALL_LEVELS = [40, 80, 160];

// The cell type of a note: Purkinje for the diary, pyramidal for concepts and hubs, bipolar
// for tasks, otherwise a fixed coin per note.
export function cellType(i, groupName, layerName) {
  if (groupName === 'Diary') return 2;
  if (layerName === 'Concepts' || layerName === 'Hubs') return 0;
  if (layerName === 'Tasks & news') return 3;
  return hash1(3.7 * i + 1) < 0.6 ? 0 : 1;
}

export function cellVariant(i) {
  return Math.floor(3 * hash1(i + 11));
}

// Draws the cell's geometry in white onto ctx, centred, at the given scale. Returns the
// number of segments drawn.
export function drawCell(ctx, type, variant, scale = 1) {
  const rand = seededRandom(type * 97 + variant * 13 + 7);
  const c = (SPRITE * scale) / 2;
  let segments = 0;
  ctx.save();
  ctx.translate(c, c);
  ctx.scale(scale, scale);
  ctx.lineCap = 'round';
  ctx.strokeStyle = '#fff';
  ctx.fillStyle = '#fff';
  const branch = (x, y, ang, len, w, depth, spines, curl = 0.22) => {
    let px = x, py = y, a = ang;
    const steps = Math.max(3, Math.round(len / 5));
    const stepLen = len / steps;
    for (let s = 0; s < steps && segments < MAX_SEGMENTS; s++) {
      a += (rand() - 0.5) * curl;
      const nx = px + Math.cos(a) * stepLen;
      const ny = py + Math.sin(a) * stepLen;
      const ww = Math.max(0.35, w * (1 - (s / steps) * 0.7));
      ctx.globalAlpha = 0.55 + 0.45 * (ww / (w + 0.01));
      ctx.lineWidth = ww;
      ctx.beginPath();
      ctx.moveTo(px, py);
      ctx.lineTo(nx, ny);
      ctx.stroke();
      segments++;
      if (spines && rand() < 0.5 && segments < MAX_SEGMENTS) {
        const sa = a + (rand() < 0.5 ? 1 : -1) * (0.9 + rand() * 0.6);
        ctx.lineWidth = 0.45;
        ctx.globalAlpha = 0.55;
        ctx.beginPath();
        ctx.moveTo(nx, ny);
        ctx.lineTo(nx + Math.cos(sa) * 1.8, ny + Math.sin(sa) * 1.8);
        ctx.stroke();
        segments++;
      }
      if (depth > 0 && s > 1 && rand() < 0.16) {
        branch(
            nx, ny, a + (rand() < 0.5 ? 1 : -1) * (0.35 + rand() * 0.5), len * (0.45 + rand() * 0.25), ww * 0.75,
            depth - 1, spines, curl);
      }
      px = nx;
      py = ny;
    }
    if (depth > 0 && segments < MAX_SEGMENTS) {
      branch(px, py, a - 0.35 - rand() * 0.3, len * 0.5, w * 0.45, depth - 1, spines, curl);
      branch(px, py, a + 0.35 + rand() * 0.3, len * 0.5, w * 0.45, depth - 1, spines, curl);
    }
  };
  const axon = (x, y, ang, len) => {
    let px = x, py = y, a = ang;
    const steps = Math.round(len / 6);
    for (let s = 0; s < steps && segments < MAX_SEGMENTS; s++) {
      a += (rand() - 0.5) * 0.12;
      const nx = px + Math.cos(a) * 6;
      const ny = py + Math.sin(a) * 6;
      // Myelin sheaths with gaps (nodes of Ranvier) along the middle of the axon.
      const myelin = s > 3 && s < steps - 4 && s % 5 !== 0;
      ctx.lineWidth = myelin ? 2.1 : 0.9;
      ctx.globalAlpha = myelin ? 0.75 : 0.9;
      ctx.beginPath();
      ctx.moveTo(px, py);
      ctx.lineTo(nx, ny);
      ctx.stroke();
      segments++;
      px = nx;
      py = ny;
    }
    for (let t = 0; t < 4; t++) {
      const ta = a + (t - 1.5) * 0.45;
      const ex = px + Math.cos(ta) * 14;
      const ey = py + Math.sin(ta) * 14;
      ctx.lineWidth = 0.6;
      ctx.beginPath();
      ctx.moveTo(px, py);
      ctx.lineTo(ex, ey);
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(ex, ey, 1.4, 0, Math.PI * 2);
      ctx.fill();
      segments += 2;
    }
  };
  const up = -Math.PI / 2;
  const down = Math.PI / 2;
  if (type === 0) {
    // Pyramidal: apical trunk with oblique branches and a tuft, basal dendrites, axon down.
    let px = 0, py = -BODY * 0.8;
    const trunk = 95 + rand() * 25;
    for (let s = 0; s < trunk / 6 && segments < MAX_SEGMENTS; s++) {
      const nx = px + (rand() - 0.5) * 1.6;
      const ny = py - 6;
      ctx.lineWidth = 3.2 * (1 - s / (trunk / 6)) + 0.7;
      ctx.globalAlpha = 0.95;
      ctx.beginPath();
      ctx.moveTo(px, py);
      ctx.lineTo(nx, ny);
      ctx.stroke();
      segments++;
      if (s > 2 && rand() < 0.28)
        branch(nx, ny, up + (rand() < 0.5 ? -1 : 1) * (0.7 + rand() * 0.5), 22 + rand() * 20, 1.2, 1, true);
      px = nx;
      py = ny;
    }
    for (let t = 0; t < 5; t++)
      branch(px, py, up + (t - 2) * 0.4 + (rand() - 0.5) * 0.2, 22 + rand() * 18, 1.1, 1, true);
    const basal = 4 + Math.floor(rand() * 3);
    for (let b = 0; b < basal; b++) {
      const a = down + ((b / (basal - 1)) - 0.5) * 2.6 + (rand() - 0.5) * 0.3;
      branch(Math.cos(a) * BODY * 0.8, Math.sin(a) * BODY * 0.8, a, 34 + rand() * 22, 2, 2, true);
    }
    axon(0, BODY, down + (rand() - 0.5) * 0.2, 110 + rand() * 25);
  } else if (type === 1) {
    // Spiny stellate: six to nine radial dendrites.
    const n = 6 + Math.floor(rand() * 4);
    for (let b = 0; b < n; b++) {
      const a = (b / n) * Math.PI * 2 + (rand() - 0.5) * 0.5;
      branch(Math.cos(a) * BODY * 0.8, Math.sin(a) * BODY * 0.8, a, 45 + rand() * 35, 2, 2, true, 0.3);
    }
    axon(0, BODY, down + 0.3, 80);
  } else if (type === 2) {
    // Purkinje: two dense fans above the body.
    for (const side of [-1, 1]) {
      const a = up + side * 0.45;
      branch(side * BODY * 0.4, -BODY * 0.8, a, 40, 3, 4, true, 0.3);
    }
    axon(0, BODY, down, 90);
  } else {
    // Bipolar: one dendrite up, the axon down.
    branch(0, -BODY * 0.9, up, 80 + rand() * 30, 2.4, 2, true, 0.18);
    axon(0, BODY * 0.9, down, 120);
  }
  ctx.globalAlpha = 1;
  ctx.restore();
  return segments;
}

// A tinted, shaded sprite from a white stamp, on a new canvas or `cv` (size by size).
export function tint(stamp, color, size, cv = makeCanvas(size, size)) {
  const ctx = cv.getContext('2d');
  ctx.clearRect(0, 0, size, size);
  ctx.drawImage(stamp, 0, 0, size, size);
  ctx.globalCompositeOperation = 'source-in';
  ctx.fillStyle = color;
  ctx.fillRect(0, 0, size, size);
  ctx.globalCompositeOperation = 'source-over';
  const c = size / 2;
  const k = size / SPRITE;
  const rgb = parseHex(color) || [255, 255, 255];
  const lit = `rgb(${Math.min(255, rgb[0] + 90)},${Math.min(255, rgb[1] + 90)},${Math.min(255, rgb[2] + 90)})`;
  const body = ctx.createRadialGradient(c - 3 * k, c - 4 * k, 1, c, c, BODY * k);
  body.addColorStop(0, lit);
  body.addColorStop(0.7, color);
  body.addColorStop(1, `rgba(${rgb[0]},${rgb[1]},${rgb[2]},0.6)`);
  ctx.fillStyle = body;
  ctx.beginPath();
  ctx.arc(c, c, BODY * k, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = `rgba(${rgb[0] >> 2},${rgb[1] >> 2},${rgb[2] >> 2},0.55)`;
  ctx.beginPath();
  ctx.arc(c + 1 * k, c + 0.5 * k, BODY * 0.45 * k, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = 'rgba(255,255,255,0.85)';
  ctx.beginPath();
  ctx.arc(c + 2 * k, c - 0.5 * k, BODY * 0.14 * k, 0, Math.PI * 2);
  ctx.fill();
  const rand = seededRandom(size + rgb[0] * 7 + rgb[1] * 3 + rgb[2]);
  ctx.fillStyle = 'rgba(255,255,255,0.35)';
  for (let s = 0; s < 7; s++) {
    const a = rand() * Math.PI * 2;
    const r = (0.5 + rand() * 0.4) * BODY * k;
    ctx.fillRect(c + Math.cos(a) * r, c + Math.sin(a) * r, 0.8 * k, 0.8 * k);
  }
  return cv;
}

// A blurred copy of src at size by size, on a new canvas or `cv`, by way of `small` (a
// quarter of the size).
export function blurred(src, size, small = makeCanvas(blurStep(size), blurStep(size)), cv = makeCanvas(size, size)) {
  // Down and up again: a cheap blur that works in every engine.
  const sctx = small.getContext('2d');
  sctx.clearRect(0, 0, small.width, small.height);
  sctx.drawImage(src, 0, 0, small.width, small.height);
  const ctx = cv.getContext('2d');
  ctx.clearRect(0, 0, size, size);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(small, 0, 0, size, size);
  return cv;
}

export function blurStep(size) {
  return Math.max(8, size >> 2);
}

// The name a white cell of a type, variant and scale is kept under.
export function cellKey(type, variant, scale) {
  return `${type * 3 + variant}@${scale}`;
}
// Halves a canvas down to the given sizes, each from the one above, for cheap scaled drawing;
// onto new canvases or those in `into`.
export function mips(src, sizes, into = sizes.map((size) => makeCanvas(size, size))) {
  const out = [];
  let from = src;
  for (const [k, size] of sizes.entries()) {
    const cv = into[k];
    const ctx = cv.getContext('2d');
    ctx.clearRect(0, 0, size, size);
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(from, 0, 0, size, size);
    out.push(cv);
    from = cv;
  }
  return out;
}

// The sharp copy to scale to `size` pixels: the smallest not much smaller than that.
export function sharpFor(sprite, size) {
  for (let k = 0; k < SMALL_LEVELS.length; k++)
    if (size <= SMALL_LEVELS[k] * 1.05) return sprite.small[k];
  return sprite.sharp;
}

// The blurred copy to scale to `size` pixels.
export function softFor(sprite, size) {
  return size <= 72 ? sprite.blurSmall : sprite.blur;
}

// A neuron at its drawn size onto ctx's top-left `size` square: its faint glow under it, then
// the cell (sharp or blurred) turned to step r. glowK 0 leaves the glow out.
export function drawStamp(ctx, sprite, glow, size, r, blurred, glowK, light) {
  ctx.save();
  ctx.imageSmoothingQuality = 'high';
  const c = size / 2;
  ctx.globalCompositeOperation = light ? 'source-over' : 'lighter';
  if (glowK > 0) {
    const g = (7 * BODY * size) / SPRITE;
    ctx.globalAlpha = Math.min(1, 0.22 * glowK);
    ctx.drawImage(glow, c - g / 2, c - g / 2, g, g);
    ctx.globalAlpha = 1;
  }
  const src = blurred ? softFor(sprite, size) : sharpFor(sprite, size);
  ctx.translate(c, c);
  if (r) ctx.rotate((r / ROTATIONS) * Math.PI * 2);
  ctx.drawImage(src, -c, -c, size, size);
  ctx.restore();
}

// The smallest box holding every pixel whose alpha is above `floor` in RGBA data w by h, or
// null when none is: copying the empty margins of a turned neuron costs as much as its cell.
// Where a cell shows, as points around it: the corners of the first and last pixel of each row
// of a w-by-h RGBA image (`data`) whose alpha is above 0, in sprite units (the image spans
// SPRITE) from its centre. Every pixel that shows lies within their hull.
export function outlinePoints(data, w, h) {
  const unit = SPRITE / w;
  const pts = [];
  for (let y = 0; y < h; y++) {
    let first = -1, last = -1;
    for (let x = 0, o = y * w * 4 + 3; x < w; x++, o += 4) {
      if (data[o] > 0) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    for (const x of [first, last + 1])
      pts.push((x - w / 2) * unit, (y - h / 2) * unit, (x - w / 2) * unit, (y + 1 - h / 2) * unit);
  }
  return Float32Array.from(pts);
}

// Device pixels a stamp's edge may reach past its outline: the smoothing of a scaled draw.
export const STAMP_MARGIN = 2;

// The box of a `size` square stamp (see drawStamp) that holds everything it shows, worked
// out from its cell's outline (outlinePoints) turned to step r, and its glow (glowK > 0), so
// that a stamp needs no reading back to be trimmed. Null when the outline is empty and there
// is no glow.
export function stampBox(points, size, r, glowK) {
  const c = size / 2;
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  if (points.length) {
    const a = (r / ROTATIONS) * Math.PI * 2;
    const k = size / SPRITE;
    const cos = Math.cos(a) * k, sin = Math.sin(a) * k;
    for (let j = 0; j < points.length; j += 2) {
      const px = points[j], py = points[j + 1];
      const x = c + px * cos - py * sin, y = c + px * sin + py * cos;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  if (glowK > 0) {
    const g = (7 * BODY * size) / SPRITE / 2;
    x0 = Math.min(x0, c - g);
    y0 = Math.min(y0, c - g);
    x1 = Math.max(x1, c + g);
    y1 = Math.max(y1, c + g);
  }
  if (x0 > x1) return null;
  const bx = Math.max(0, Math.floor(x0) - STAMP_MARGIN), by = Math.max(0, Math.floor(y0) - STAMP_MARGIN);
  const ex = Math.min(size, Math.ceil(x1) + STAMP_MARGIN), ey = Math.min(size, Math.ceil(y1) + STAMP_MARGIN);
  return ex > bx && ey > by ? { x: bx, y: by, w: ex - bx, h: ey - by } : null;
}

export function alphaBounds(data, w, h, floor = 1) {
  let x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (let y = 0; y < h; y++) {
    let o = y * w * 4 + 3;
    for (let x = 0; x < w; x++, o += 4) {
      if (data[o] > floor) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        y1 = y;
      }
    }
  }
  return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}
// The background tissue: 46 faint blurred copies of six neurons at half resolution.
export function buildTissue(factory, w, h, color) {
  const cw = Math.max(1, Math.round(w / 2));
  const ch = Math.max(1, Math.round(h / 2));
  const cv = makeCanvas(cw, ch);
  const ctx = cv.getContext('2d');
  const rand = seededRandom(4242);
  const six = [];
  for (let k = 0; k < 6; k++) six.push(blurred(tint(factory.stamp(k % 4, k % 3), color, SPRITE), SPRITE / 2));
  for (let k = 0; k < 46; k++) {
    const s = six[k % 6];
    const size = (0.6 + rand() * 1.4) * Math.min(cw, ch) * 0.45;
    ctx.save();
    ctx.globalAlpha = 0.04 + rand() * 0.06;
    ctx.translate(rand() * cw, rand() * ch);
    ctx.rotate(rand() * Math.PI * 2);
    ctx.drawImage(s, -size / 2, -size / 2, size, size);
    ctx.restore();
  }
  return cv;
}
