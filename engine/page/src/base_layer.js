// The bottom of a dark frame, made in script and put onto the canvas in one call: the page's
// background and the tissue (kept ready per size and colours), then every small glowing orb
// added pixel by pixel. A software canvas spends microseconds on each image it draws, so
// thousands of small orbs cost more in calls than in pixels; added here they cost their pixels.
// Light backgrounds multiply instead of adding and keep the canvas path.
import { parseHex } from './colors.js';

// The body's background, radial-gradient(ellipse at center, bg2 0%, bg 75%), as pixels:
// the ellipse runs through the corners with the box's own proportions.
export function fillBackground(out, w, h, ratio, bg, bg2) {
  const a = parseHex(bg) || [0, 0, 0];
  const b = parseHex(bg2) || a;
  const cw = w / ratio, ch = h / ratio;
  const rx = (cw / 2) * Math.SQRT2, ry = (ch / 2) * Math.SQRT2;
  for (let y = 0; y < h; y++) {
    const dy = ((y + 0.5) / ratio - ch / 2) / ry;
    let o = y * w * 4;
    for (let x = 0; x < w; x++, o += 4) {
      const dx = ((x + 0.5) / ratio - cw / 2) / rx;
      const t = Math.min(1, Math.sqrt(dx * dx + dy * dy) / 0.75);
      out[o] = b[0] + (a[0] - b[0]) * t;
      out[o + 1] = b[1] + (a[1] - b[1]) * t;
      out[o + 2] = b[2] + (a[2] - b[2]) * t;
      out[o + 3] = 255;
    }
  }
}

// Adds premultiplied RGBA pixels (as a canvas gives them back, unpremultiplied) onto an
// opaque buffer of the same size.
export function addPixels(out, rgba) {
  for (let o = 0; o < out.length; o += 4) {
    const al = rgba[o + 3];
    if (!al) continue;
    out[o] += (rgba[o] * al) / 255;
    out[o + 1] += (rgba[o + 1] * al) / 255;
    out[o + 2] += (rgba[o + 2] * al) / 255;
  }
}

// An image's pixels premultiplied, three bytes a pixel, for adding.
export function premultiplied(rgba) {
  const px = new Uint8Array((rgba.length / 4) * 3);
  for (let o = 0, j = 0; o < rgba.length; o += 4, j += 3) {
    const al = rgba[o + 3];
    px[j] = Math.round((rgba[o] * al) / 255);
    px[j + 1] = Math.round((rgba[o + 1] * al) / 255);
    px[j + 2] = Math.round((rgba[o + 2] * al) / 255);
  }
  return px;
}

// Adds an s-by-s premultiplied image at whole pixel (x0, y0), scaled by alpha, clipped to the
// buffer. The buffer clamps at 255 like the canvas's adding does.
export function addImage(out, w, h, px, s, x0, y0, alpha) {
  const xa = Math.max(0, x0), xb = Math.min(w, x0 + s);
  const ya = Math.max(0, y0), yb = Math.min(h, y0 + s);
  if (xa >= xb || ya >= yb) return;
  const k = Math.round(Math.min(1, alpha) * 256);
  if (k <= 0) return;
  for (let y = ya; y < yb; y++) {
    let o = (y * w + xa) * 4;
    let j = ((y - y0) * s + (xa - x0)) * 3;
    for (let x = xa; x < xb; x++, o += 4, j += 3) {
      const r = px[j], g = px[j + 1], b = px[j + 2];
      if ((r | g | b) === 0) continue;
      out[o] += (r * k) >> 8;
      out[o + 1] += (g * k) >> 8;
      out[o + 2] += (b * k) >> 8;
    }
  }
}

export class BaseLayer {
  constructor() {
    this.key = '';
    this.ready = null; // background and tissue
    this.image = null;
    this.w = 0;
    this.h = 0;
    this.open = false;
    this.pixels = new Map(); // glow canvas -> premultiplied pixels
  }

  // Makes the background (and tissue, when given) for a w-by-h device-pixel canvas, once per key.
  prepare(key, w, h, ratio, bg, bg2, tissue) {
    if (key === this.key && this.image) return;
    this.key = key;
    this.w = w;
    this.h = h;
    this.image = new ImageData(w, h);
    const ready = new Uint8ClampedArray(w * h * 4);
    fillBackground(ready, w, h, ratio, bg, bg2);
    if (tissue) {
      // The tissue is made at half size and stretched once, as the canvas would every frame.
      const full = document.createElement('canvas');
      full.width = w;
      full.height = h;
      const fctx = full.getContext('2d', { willReadFrequently: true });
      fctx.drawImage(tissue, 0, 0, w, h);
      addPixels(ready, fctx.getImageData(0, 0, w, h).data);
    }
    this.ready = ready;
  }

  begin() {
    this.image.data.set(this.ready);
    this.open = true;
  }

  // Adds a glow image (a canvas s pixels square) centred at device pixel (x, y).
  add(glow, x, y, alpha) {
    let px = this.pixels.get(glow);
    if (!px) {
      const s = glow.width;
      px = premultiplied(glow.getContext('2d').getImageData(0, 0, s, s).data);
      if (this.pixels.size > 4000) this.pixels.clear();
      this.pixels.set(glow, px);
    }
    const s = glow.width;
    addImage(this.image.data, this.w, this.h, px, s, Math.round(x - s / 2), Math.round(y - s / 2), alpha);
  }

  end(ctx) {
    ctx.putImageData(this.image, 0, 0);
    this.open = false;
  }
}
