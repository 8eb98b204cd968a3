// Runs beside the page: draws the link bands in script onto pixels of its own (PixelPen) and
// hands the picture back as the packed premultiplied pixels that show (with where they are),
// which the page adds into the bottom of its frame.
import { LinkPainter } from './links.js';
import { PixelPen } from './pixel_pen.js';

const pen = new PixelPen();
const painter = new LinkPainter();

self.onmessage = (e) => {
  const { id, w, h, dpr, scene } = e.data;
  pen.resize(w, h);
  pen.setTransform(dpr, 0, 0, dpr, 0, 0);
  painter.draw(pen, scene);
  // Only the pixels that show go back: less to hand over and to add.
  const spots = pen.spots();
  self.postMessage({ id, w, h, spots }, [spots.buffer]);
};
