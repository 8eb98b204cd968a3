// Tour (T): every 5.2 seconds the camera goes to a random visible note among the 40 biggest
// hubs; a press on the view, T or "Stop" ends it.
import {showPill, hidePill, pillButton} from '../../nav/view/pill.js';

const TOUR_MS = 5200;
const tours = new WeakMap();

export function nextStop(app, current) {
  const hubs = app.graph.hubs.filter((i) => app.isVisible(i)).slice(0, 40);
  if (!hubs.length) return -1;
  let i = hubs[Math.floor(app.rand() * hubs.length)];
  for (let k = 0; k < 8 && i === current && hubs.length > 1; k++) i = hubs[Math.floor(app.rand() * hubs.length)];
  return i;
}

class Tour {
  constructor(app) {
    this.app = app;
    this.timer = 0;
    this.stop = this.stop.bind(this);
  }

  get on() {
    return !!this.timer;
  }

  start() {
    const app = this.app;
    showPill('tour', [
      'Touring your brain. Click anywhere or press T to stop', pillButton('Stop', this.stop, { 'data-act': 'stop' })
    ]);
    const go = () => {
      const i = nextStop(app, app.selected);
      if (i >= 0) app.goTo(i);
    };
    go();
    this.timer = setInterval(go, TOUR_MS);
    app.canvas.addEventListener('pointerdown', this.stop);
  }

  stop() {
    clearInterval(this.timer);
    this.timer = 0;
    hidePill('tour');
    this.app.canvas.removeEventListener('pointerdown', this.stop);
  }
}

export default {
  id: 'tour',
  label: 'Tour',
  key: 't',
  open(ctx) {
    let t = tours.get(ctx.app);
    if (!t) tours.set(ctx.app, (t = new Tour(ctx.app)));
    if (t.on) t.stop();
    else t.start();
  },
};
