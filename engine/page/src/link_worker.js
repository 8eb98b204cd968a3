// Runs beside the page: strokes the link bands on a canvas of its own and hands the picture
// back as premultiplied pixels (the box they are in), which the page adds into the bottom of its
// frame in script.
// (Handing back a bitmap made a new canvas store each time, which cost several times the
// drawing itself on a software canvas.)
import { LinkPainter } from './links.js';
import { premultiplyWords, cropWords } from './base_layer.js';

let canvas = null;
let ctx = null;
const painter = new LinkPainter();

self.onmessage = (e) => {
  const { id, w, h, dpr, scene } = e.data;
  if (!canvas || canvas.width !== w || canvas.height !== h) {
    canvas = new OffscreenCanvas(w, h);
    ctx = canvas.getContext('2d', { willReadFrequently: true });
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalCompositeOperation = 'source-over';
  ctx.clearRect(0, 0, w, h);
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  painter.draw(ctx, scene);
  const all = new Uint32Array(ctx.getImageData(0, 0, w, h).data.buffer);
  // Only the box the links are in goes back: less to hand over and to add.
  const box = premultiplyWords(all, w) || { x: 0, y: 0, w: 0, h: 0 };
  const words = cropWords(all, w, box);
  self.postMessage({ id, w, h, box, words }, [words.buffer]);
};
