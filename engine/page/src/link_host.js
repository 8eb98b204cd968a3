// The page's side of the link worker: one drawing in flight at a time, the newest picture kept.
// Where no worker starts, `ready` stays false and links are drawn on the page.
import workerSource from 'worker-source:link_worker.js';
import { startWorker } from './workers.js';

export class LinkWorker {
  constructor() {
    this.worker = null;
    this.busy = false;
    this.shot = null; // { cw, ch, spots }: the pixels drawn on a cw-by-ch canvas (PixelPen.spots)
    this.id = -1;
    this.ready = false;
    this.worker = startWorker(workerSource);
    if (!this.worker) return;
    this.worker.onmessage = (e) => {
      this.busy = false;
      const { id, w, h, spots } = e.data;
      this.shot = { cw: w, ch: h, spots };
      this.id = id;
      this.ready = true;
    };
    // Until the first drawing comes back, `ready` stays false.
    this.worker.onerror = () => this.stop();
  }

  // Asks for the links of frame `id`; false while the previous one is still being drawn.
  request(id, w, h, dpr, scene) {
    if (!this.worker || this.busy) return false;
    this.busy = true;
    this.worker.postMessage({ id, w, h, dpr, scene });
    return true;
  }

  // The newest picture (for BaseLayer.addPicture) if it was made for frame `oldest` or later
  // and fits the canvas.
  picture(oldest, w, h) {
    const s = this.shot;
    if (!this.ready || !s || this.id < oldest || s.cw !== w || s.ch !== h) return null;
    return s;
  }

  stop() {
    if (this.worker) this.worker.terminate();
    this.worker = null;
    this.ready = false;
    this.busy = false;
  }
}
