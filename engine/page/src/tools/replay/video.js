// The replay's video: a copy of the canvas (at most 1920 pixels wide, even sizes) over the
// background gradient with a footer, recorded at 30 frames a second and sent to /video.
import {toast} from '../../ui/dom.js';
import {composeFrame} from '../../nav/view/compose.js';

export function canRecord(ctx) {
  return !!ctx.app.mode?.live && typeof MediaRecorder !== 'undefined' && !!HTMLCanvasElement.prototype.captureStream;
}

function mimeType() {
  for (const t of ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'])
    if (MediaRecorder.isTypeSupported(t)) return t;
  return '';
}

export class Recorder {
  constructor(ctx, shown, done) {
    this.ctx = ctx;
    this.app = ctx.app;
    this.shown = shown;
    this.done = done;
    const src = this.app.canvas;
    const scale = Math.min(1, 1920 / src.width);
    const even = (v) => Math.max(2, Math.floor((v * scale) / 2) * 2);
    this.canvas = document.createElement('canvas');
    this.canvas.width = even(src.width);
    this.canvas.height = even(src.height);
    this.chunks = [];
    const type = mimeType();
    const stream = this.canvas.captureStream(30);
    this.rec = new MediaRecorder(stream, {...(type ? { mimeType: type } : {}), videoBitsPerSecond: 8000000 });
    this.rec.ondataavailable = (e) => {
      if (e.data && e.data.size) this.chunks.push(e.data);
    };
    this.rec.onstop = () => this.save();
    this.stopped = false;
    this.rec.start(1000);
    this.draw();
  }

  draw() {
    if (this.stopped) return;
    const footer = `${this.app.doc.vault || 'Mind Atlas'} · ${this.shown()}`;
    composeFrame(this.app, this.canvas, footer);
    this.raf = requestAnimationFrame(() => this.draw());
  }

  stop() {
    if (this.stopped) return;
    this.stopped = true;
    cancelAnimationFrame(this.raf);
    if (this.rec.state !== 'inactive') this.rec.stop();
    this.done();
  }

  async save() {
    const blob = new Blob(this.chunks, { type: 'video/webm' });
    try {
      const r = await fetch('/video', { method: 'POST', headers: { 'Content-Type': 'video/webm' }, body: blob });
      const body = await r.json().catch(() => ({}));
      if (!r.ok || typeof body.path !== 'string') throw new Error(body.error || `status ${r.status}`);
      toast(`Video saved to ${body.path}`, 5000);
      this.app.lastVideo = body.path;
    } catch (err) {
      console.warn('Mind Atlas: video not saved:', err.message);
      toast("Couldn't save the video.");
    }
  }
}
