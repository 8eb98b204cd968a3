// The page's side of the link worker: one frame base in flight at a time, the newest kept.
// Where no worker starts, `ready` stays false and the page makes its bases itself.
import workerSource from 'worker-source:./link_worker.js';
import {startWorker} from '../workers.js';
import {placedWithin} from './links.js';

export class LinkHost {
  constructor() {
    this.worker = null;
    this.busy = false;
    this.shot = null; // { cw, ch, key, image }: a frame base for a cw-by-ch canvas with background `key`
    this.id = -1;
    this.ready = false;
    this.sentKey = null; // the background the worker has
    this.back = []; // buffers of bases put and done with, to hand back
    this.asked = null; // where the notes were drawn in the base in flight: { sx, sy, ok }
    this.worker = startWorker(workerSource);
    if (!this.worker) return;
    this.worker.onmessage = (e) => {
      this.busy = false;
      const { id, w, h, key, pixels } = e.data;
      if (!pixels) return;
      if (this.shot) this.back.push(this.shot.image.data.buffer);
      this.shot = { cw: w, ch: h, key, image: new ImageData(pixels, w, h), at: this.asked };
      this.id = id;
      this.ready = true;
    };
    // Until the first base comes back, `ready` stays false.
    this.worker.onerror = () => this.stop();
  }

  // Asks for the base of frame `id`: the background of `base` (a BaseLayer; sent along when
  // the worker doesn't have it yet), the small glows `orbs` in `colors` and the links of
  // `scene`. False while the previous one is still being made.
  request(id, w, h, dpr, scene, base, colors, orbs) {
    if (!this.worker || this.busy) return false;
    this.busy = true;
    const msg = { id, w, h, dpr, scene, key: base.key, colors, orbs, back: null, ready: null };
    this.asked = { sx: scene.sx, sy: scene.sy, ok: scene.ok };
    const moved = [orbs.buffer];
    if (this.sentKey !== base.key) {
      // A copy handed over whole: cloning 4 MB in the message takes several times as long.
      msg.ready = base.ready.slice();
      moved.push(msg.ready.buffer);
      this.sentKey = base.key;
    }
    if (this.back.length) {
      msg.back = this.back;
      moved.push(...this.back);
      this.back = [];
    }
    this.worker.postMessage(msg, moved);
    return true;
  }

  // The newest base (an ImageData, for BaseLayer.end) if it was made for frame `oldest` or
  // later, for the canvas's size and over background `key`.
  picture(oldest, w, h, key) {
    const s = this.shot;
    if (!this.ready || !s || this.id < oldest || s.cw !== w || s.ch !== h || s.key !== key) return null;
    return s.image;
  }

  // The newest base, whatever frame it was made for, if every note shown in `scene` (this
  // frame's) is shown in it too, within `slip` page pixels of where it was drawn there.
  pictureNear(w, h, key, scene, slip) {
    const s = this.shot;
    if (!this.ready || !s || !s.at || s.cw !== w || s.ch !== h || s.key !== key) return null;
    return placedWithin(s.at, scene, slip) ? s.image : null;
  }

  stop() {
    if (this.worker) this.worker.terminate();
    this.worker = null;
    this.ready = false;
    this.busy = false;
  }
}
