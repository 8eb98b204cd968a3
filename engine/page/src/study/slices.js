// Work cut into short slices: after `ms` of work the page's thread is handed back (input,
// drawing, other tools), then the work goes on. Readers are generators (notes.js *Steps).

export const SLICE_MS = 8;

const clock = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

// The next task of the event loop. In a page a message to itself: a chain of zero timers is
// held back 4 ms a turn after a few turns.
function taskYielder() {
  if (typeof window === 'undefined' || typeof MessageChannel === 'undefined')
    return () => new Promise((resolve) => setTimeout(resolve, 0));
  const ch = new MessageChannel();
  const waiting = [];
  ch.port1.onmessage = () => waiting.shift()?.();
  return () => new Promise((resolve) => {
           waiting.push(resolve);
           ch.port2.postMessage(0);
         });
}

let sharedYield = null;
export const nextTask = () => (sharedYield ??= taskYielder())();

export class Slicer {
  constructor({ ms = SLICE_MS, now = clock, yieldTask = nextTask } = {}) {
    this.ms = ms;
    this.now = now;
    this.yieldTask = yieldTask;
    this.start = now();
    this.yields = 0;
  }

  // A new slice starts now (after waiting on the network, say).
  restart() {
    this.start = this.now();
  }

  // Hands the thread back when this slice has run its time.
  async pause() {
    if (this.now() - this.start <= this.ms) return;
    this.yields++;
    await this.yieldTask();
    this.start = this.now();
  }

  // Runs a generator's steps, pausing between them as needed; answers its result.
  async run(steps) {
    for (;;) {
      const r = steps.next();
      if (r.done) return r.value;
      await this.pause();
    }
  }
}
