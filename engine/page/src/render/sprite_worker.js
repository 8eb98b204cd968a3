// Runs beside the page: makes the neuron images (a white cell takes thousands of strokes,
// tens of ms; tinting, halving and blurring it a few ms more) and hands them back as bitmaps,
// so the page never stalls on one. White cells are kept here for the next colour.
import {drawCell, tint, mips, blurred, blurStep, cellKey, SPRITE} from './cell.js';
import {makeCanvas, keepCanvasesInMemory} from './glows.js';

const cells = new Map();

// The canvases here draw in memory, not on the GPU: the page reads their images back to make
// neuron stamps as pixels (on an accelerated canvas each read would wait for the GPU), and
// thousands of short strokes cost a software canvas less than a GPU emulated in software.
keepCanvasesInMemory(true);

function cell(type, variant, scale) {
  const k = cellKey(type, variant, scale);
  let cv = cells.get(k);
  if (!cv) {
    cv = makeCanvas(SPRITE * scale, SPRITE * scale);
    drawCell(cv.getContext('2d'), type, variant, scale);
    cells.set(k, cv);
  }
  return cv;
}

// The images are drawn on the same canvases each time: a new canvas costs a worker far more
// than drawing on it.
const scratch = new Map();
function canvas(name, size) {
  let cv = scratch.get(name);
  if (!cv) scratch.set(name, (cv = makeCanvas(size, size)));
  return cv;
}

// One job at a time, in the order asked: they share the canvases above.
async function make({ k, kind, type, variant, color }) {
  if (kind === 'close') {
    const img = await createImageBitmap(tint(cell(type, variant, 2), color, SPRITE * 2, canvas('close', SPRITE * 2)));
    self.postMessage({ k, kind, img }, [img]);
    return;
  }
  const sharp = tint(cell(type, variant, 1), color, SPRITE, canvas('sharp', SPRITE));
  const small = mips(sharp, [160, 80, 40], [canvas('160', 160), canvas('80', 80), canvas('40', 40)]);
  const blur = blurred(sharp, SPRITE / 2, canvas('blur/4', blurStep(SPRITE / 2)), canvas('blur', SPRITE / 2));
  const [blurSmall] = mips(blur, [64], [canvas('blur64', 64)]);
  const [a, b, c, d, f, g] =
      await Promise.all([sharp, small[2], small[1], small[0], blur, blurSmall].map((cv) => createImageBitmap(cv)));
  self.postMessage({ k, kind, set: { sharp: a, small: [d, c, b], blur: f, blurSmall: g } }, [a, b, c, d, f, g]);
}

// A job that fails is thrown where the page hears of it (it makes the images itself then).
let last = Promise.resolve();
self.onmessage = (e) => {
  last = last.then(() => make(e.data)).catch((err) => setTimeout(() => {
                                               throw err;
                                             }));
};
