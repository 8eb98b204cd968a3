// The page's side of the link worker: one drawing in flight at a time, the newest picture kept.
// Where workers can't draw (no OffscreenCanvas), `ready` stays false and links are drawn on
// the page.
import workerSource from 'worker-source:link_worker.js';

export class LinkWorker {
  constructor() {
    this.worker = null;
    this.busy = false;
    this.shot = null; // { w, h, words }: packed premultiplied pixels
    this.id = -1;
    this.ready = false;
    try {
      if (typeof OffscreenCanvas === 'undefined' || typeof Worker === 'undefined' || typeof Blob === 'undefined') return;
      const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
      this.worker = new Worker(url);
      this.worker.onmessage = (e) => {
        URL.revokeObjectURL(url);
        this.busy = false;
        const { id, w, h, words } = e.data;
        this.shot = { w, h, words };
        this.id = id;
        this.ready = true;
      };
      // Until the first drawing comes back, `ready` stays false.
      this.worker.onerror = () => this.stop();
    } catch {
      this.stop();
    }
  }

  // Asks for the links of frame `id`; false while the previous one is still being drawn.
  request(id, w, h, dpr, scene) {
    if (!this.worker || this.busy) return false;
    this.busy = true;
    this.worker.postMessage({ id, w, h, dpr, scene });
    return true;
  }

  // The newest picture's pixels if it was made for frame `oldest` or later and fits the canvas.
  picture(oldest, w, h) {
    const s = this.shot;
    if (!this.ready || !s || this.id < oldest || s.w !== w || s.h !== h) return null;
    return s.words;
  }

  stop() {
    if (this.worker) this.worker.terminate();
    this.worker = null;
    this.ready = false;
    this.busy = false;
  }
}
