// Runs beside the page: strokes the link bands on a canvas of its own and hands the picture
// back as a bitmap, so a big network's links cost the page's thread one copy.
import { LinkPainter } from './links.js';

let canvas = null;
let ctx = null;
const painter = new LinkPainter();

self.onmessage = (e) => {
  const { id, w, h, dpr, scene } = e.data;
  if (!canvas || canvas.width !== w || canvas.height !== h) {
    canvas = new OffscreenCanvas(w, h);
    ctx = canvas.getContext('2d');
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalCompositeOperation = 'source-over';
  ctx.clearRect(0, 0, w, h);
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  painter.draw(ctx, scene);
  const bitmap = canvas.transferToImageBitmap();
  self.postMessage({ id, bitmap }, [bitmap]);
};
