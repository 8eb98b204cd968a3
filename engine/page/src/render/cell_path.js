// Which way neurons reach a dark frame, from a short measurement at the first frame rather than
// a guess about the browser: a software canvas copies a small image in a few microseconds, an
// accelerated one (the GPU path most students' browsers take) spends a draw call on each, and
// a frame has hundreds. Adding their pixels into the base in script costs the same anywhere.
import {makeCanvas} from './glows.js';
import {addRect} from './base_layer.js';
import {packPremultiplied} from './sprites.js';

// The images drawn and the rounds each way is timed (the quickest round counts: at the first
// frame a big layout keeps both cores busy, and a software canvas once measured eight times
// its usual in three rounds).
const COUNT = 160;
const SIDE = 28;
const ROUNDS = 7;
// The side of the canvas drawn onto and of the frame added into.
const TARGET = 512;

// { added, drawnMs, addedMs }: `added` when adding is plainly (four times) cheaper; null without a
// document. The drawing goes onto a canvas like the page's and is made to finish with a
// one-pixel read; the adding into a frame of the target's size (the cost is per pixel added).
export function measureCellPath({now = () => performance.now()} = {}) {
  if (typeof document === 'undefined') return null;
  const target = makeCanvas(TARGET, TARGET);
  const tctx = target.getContext('2d');
  const transfer =
      typeof OffscreenCanvas === 'function' && typeof OffscreenCanvas.prototype.transferToImageBitmap === 'function';
  const reader = makeCanvas(SIDE, SIDE).getContext('2d', { willReadFrequently: true });
  const images = [];
  const pixels = [];
  for (let k = 0; k < COUNT; k++) {
    // Made as stamps are: drawn on their own canvas and handed over as a bitmap.
    const tile = transfer ? new OffscreenCanvas(SIDE, SIDE) : makeCanvas(SIDE, SIDE);
    for (const c of [tile.getContext('2d'), reader]) {
      c.clearRect(0, 0, SIDE, SIDE);
      c.fillStyle = `hsl(${(k * 37) % 360} 80% 60%)`;
      c.beginPath();
      c.arc(SIDE / 2, SIDE / 2, SIDE / 2 - 2, 0, Math.PI * 2);
      c.fill();
    }
    pixels.push(packPremultiplied(reader.getImageData(0, 0, SIDE, SIDE).data));
    images.push(transfer ? tile.transferToImageBitmap() : tile);
  }
  const w = TARGET, h = TARGET;
  const frame = new Uint32Array(w * h);
  const at = (k) => [(k * 41) % (TARGET - SIDE), (k * 23) % (TARGET - SIDE)];
  const drawn = () => {
    const t = now();
    tctx.globalCompositeOperation = 'lighter';
    for (let k = 0; k < COUNT; k++) {
      tctx.globalAlpha = 0.4 + (k % 5) * 0.1;
      const [x, y] = at(k);
      tctx.drawImage(images[k], x, y);
    }
    tctx.getImageData(0, 0, 1, 1);
    return now() - t;
  };
  const added = () => {
    const t = now();
    for (let k = 0; k < COUNT; k++) {
      const [x, y] = at(k);
      addRect(frame, w, h, pixels[k], SIDE, SIDE, x, y, 0.4 + (k % 5) * 0.1);
    }
    return now() - t;
  };
  drawn();
  added();
  let drawnMs = Infinity, addedMs = Infinity;
  for (let r = 0; r < ROUNDS; r++) {
    drawnMs = Math.min(drawnMs, drawn());
    addedMs = Math.min(addedMs, added());
  }
  for (const img of images)
    if (img.close) img.close();
  return { added: addedMs * 4 < drawnMs, drawnMs: +drawnMs.toFixed(2), addedMs: +addedMs.toFixed(2) };
}
