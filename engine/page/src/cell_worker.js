// Runs beside the page: draws the white neuron cells (thousands of strokes each, tens of ms)
// and hands each back as a bitmap, so the page never stalls on one.
import { drawCell, SPRITE } from './sprites.js';

self.onmessage = (e) => {
  const { type, variant, scale } = e.data;
  const cv = new OffscreenCanvas(SPRITE * scale, SPRITE * scale);
  drawCell(cv.getContext('2d'), type, variant, scale);
  const bitmap = cv.transferToImageBitmap();
  self.postMessage({ type, variant, scale, bitmap }, [bitmap]);
};
