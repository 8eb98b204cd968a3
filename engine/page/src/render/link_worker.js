// Runs beside the page and makes the bottom of its frames while the view drifts slowly: the
// background, the small glows added in script, and the link bands drawn in script with
// PixelPen and added on top. The page puts the frame as it comes and draws the rest over it.
import {BaseLayer} from './base_layer.js';
import {LinkPainter} from './links.js';
import {PixelPen} from './pixel_pen.js';

const pen = new PixelPen();
const painter = new LinkPainter();
const base = new BaseLayer();
// Frame buffers the page has put and handed back.
const spare = [];

self.onmessage = (e) => {
  const { id, w, h, dpr, scene, key, ready, colors, orbs, back } = e.data;
  if (back) spare.push(...back);
  if (ready) base.adopt(key, w, h, ready);
  if (base.key !== key || base.w !== w || base.h !== h) {
    // The page changed its background and the one it sent is still on its way: skip.
    self.postMessage({ id, w, h, key, pixels: null });
    return;
  }
  let buf = spare.pop();
  while (buf && buf.byteLength !== w * h * 4) buf = spare.pop();
  const pixels = new Uint8ClampedArray(buf || w * h * 4);
  const words = new Uint32Array(pixels.buffer);
  base.paint(words, colors, orbs);
  pen.resize(w, h);
  pen.setTransform(dpr, 0, 0, dpr, 0, 0);
  painter.draw(pen, scene);
  pen.addOnto(words);
  self.postMessage({ id, w, h, key, pixels }, [pixels.buffer]);
};
