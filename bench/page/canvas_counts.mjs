// Counts what a page asks of its canvases that is dear on an accelerated canvas: pixel
// readbacks (getImageData, an ImageBitmap made from a canvas, toDataURL/toBlob/convertToBlob),
// full-frame uploads (putImageData of at least half the canvas) and canvases made. Installed
// into the page before its own script (page.addInitScript(installCanvasCounts)); the page's
// product code is not touched. Read with readCanvasCounts, reset with resetCanvasCounts.
// Workers are not counted: only the page's own thread draws onto the canvas shown.

export function installCanvasCounts() {
  const counts = {
    getImageData: 0,
    bitmapFromCanvas: 0,
    encode: 0,
    // Readbacks from canvases that were not made for reading (willReadFrequently): on an
    // accelerated canvas each one waits for the GPU and copies its pixels back.
    fromAccelerated: 0,
    fullUploads: 0,
    canvasesMade: 0,
    // Where readbacks from accelerated canvases and new canvases came from (stack lines).
    where: {},
  };
  window.__lfCanvasCounts = counts;
  const Off = window.OffscreenCanvas;
  const readable = new WeakSet();
  const place = (kind) => {
    const at = (new Error().stack || '').split('\n').slice(3, 5).map((l) => l.trim()).join(' < ');
    counts.where[`${kind} ${at}`] = (counts.where[`${kind} ${at}`] || 0) + 1;
  };
  const note = (canvas, kind) => {
    counts[kind]++;
    if (!canvas || !readable.has(canvas)) {
      counts.fromAccelerated++;
      place(kind);
    }
  };
  for (const C of [window.HTMLCanvasElement, window.OffscreenCanvas]) {
    if (!C) continue;
    const getContext = C.prototype.getContext;
    C.prototype.getContext = function (type, opts) {
      const ctx = getContext.call(this, type, opts);
      if (ctx && type === '2d' && opts && opts.willReadFrequently) readable.add(this);
      return ctx;
    };
  }
  for (const X of [window.CanvasRenderingContext2D, window.OffscreenCanvasRenderingContext2D]) {
    if (!X) continue;
    const get = X.prototype.getImageData;
    X.prototype.getImageData = function (...args) {
      note(this.canvas, 'getImageData');
      return get.apply(this, args);
    };
    const put = X.prototype.putImageData;
    X.prototype.putImageData = function (image, ...rest) {
      const c = this.canvas;
      const w = rest.length >= 6 ? rest[4] : image.width;
      const h = rest.length >= 6 ? rest[5] : image.height;
      if (c && w * h * 2 >= c.width * c.height && c.width * c.height > 0) counts.fullUploads++;
      return put.call(this, image, ...rest);
    };
  }
  const bitmap = window.createImageBitmap;
  window.createImageBitmap = function (source, ...rest) {
    if ((window.HTMLCanvasElement && source instanceof HTMLCanvasElement) || (Off && source instanceof Off)) {
      note(source, 'bitmapFromCanvas');
    }
    return bitmap.call(this, source, ...rest);
  };
  const encoders = [[window.HTMLCanvasElement, 'toDataURL'], [window.HTMLCanvasElement, 'toBlob'], [window.OffscreenCanvas, 'convertToBlob']];
  for (const [C, name] of encoders) {
    if (!C || !C.prototype[name]) continue;
    const f = C.prototype[name];
    C.prototype[name] = function (...args) {
      note(this, 'encode');
      return f.apply(this, args);
    };
  }
  const createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (name, ...rest) {
    if (String(name).toLowerCase() === 'canvas') {
      counts.canvasesMade++;
      place('canvas made');
    }
    return createElement.call(this, name, ...rest);
  };
  if (Off) {
    window.OffscreenCanvas = class extends Off {
      constructor(w, h) {
        super(w, h);
        counts.canvasesMade++;
        place('canvas made');
      }
    };
  }
}

// The counts so far.
export function readCanvasCounts(page) {
  return page.evaluate(() => {
    const c = window.__lfCanvasCounts;
    return c ? JSON.parse(JSON.stringify(c)) : null;
  });
}

export function resetCanvasCounts(page) {
  return page.evaluate(() => {
    const c = window.__lfCanvasCounts;
    for (const k of Object.keys(c)) c[k] = k === 'where' ? {} : 0;
  });
}

// Readbacks of any kind in a set of counts.
export function readbacks(c) {
  return c.getImageData + c.bitmapFromCanvas + c.encode;
}
