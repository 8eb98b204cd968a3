// The network layout of a big vault steps in a worker, beside the page's thread, which meanwhile
// draws the frame. Each frame the page takes the step that came back (if nothing here changed
// the layout since it was asked for) and asks for the next one from the state it now shows.
import {Simulation} from './layout.js';

// From this many live notes a step costs the page's thread more than handing it over does.
export const WORKER_FROM = 1500;

// What the worker needs of the graph to step it; sent again only when notes or links change.
function shapeOf(g) {
  return {
    n: g.n,
    cap: g.cap,
    liveCount: g.liveCount,
    ecount: g.ecount,
    ea: g.ea.slice(0, g.ecount),
    eb: g.eb.slice(0, g.ecount),
    deg: g.deg.slice(0, g.n),
    grp: g.grp.slice(0, g.n),
    dead: g.dead.slice(0, g.n),
  };
}

// The worker's side: one step of the layout per message, from the state the message carries.
export class SimRunner {
  constructor() {
    this.g = null;
    this.sim = null;
  }

  handle(msg) {
    if (msg.graph) {
      // Arrays come at the graph's length; the simulation sizes its own by `cap`.
      this.g = {...msg.graph };
      this.sim = new Simulation(this.g);
    }
    if (!this.sim) throw new Error('layout step asked for before the graph was sent');
    const g = this.g;
    g.pos = msg.pos;
    g.vel = msg.vel;
    const sim = this.sim;
    sim.alpha = msg.alpha;
    sim.turn = msg.turn;
    sim.anchors = msg.anchors;
    sim.step(msg.cfg);
    return { id: msg.id, pos: g.pos, vel: g.vel, alpha: sim.alpha, turn: sim.turn };
  }
}

// The page's side. `worker` is anything with postMessage and onmessage/onerror (a Worker).
export class SimHost {
  constructor(sim, worker) {
    this.sim = sim;
    this.worker = worker;
    this.failed = false;
    this.busy = false;
    this.shapeSent = -1;
    this.reply = null;
    this.taken = 0;
    this.dropped = 0;
    worker.onmessage = (e) => {
      this.busy = false;
      this.reply = e.data;
    };
    worker.onerror = () => this.stop();
  }

  // One frame's layout: takes a step that came back, asks for the next. False when the
  // worker can't be used (the caller steps on its own thread then).
  step(cfg) {
    if (this.failed) return false;
    const sim = this.sim;
    const g = sim.g;
    const r = this.reply;
    this.reply = null;
    if (r) {
      // Same version: no note was added or moved here since, so the lengths still match.
      if (r.id === sim.version) {
        g.pos.set(r.pos);
        g.vel.set(r.vel);
        sim.alpha = r.alpha;
        sim.turn = r.turn;
        sim.version++;
        this.taken++;
      } else {
        this.dropped++;
      }
    }
    if (!this.busy && sim.running) this.ask(cfg);
    return true;
  }

  ask(cfg) {
    const sim = this.sim;
    const g = sim.g;
    const pos = g.pos.slice(0, g.n * 3);
    const vel = g.vel.slice(0, g.n * 3);
    const msg = {
      id: sim.version,
      pos,
      vel,
      alpha: sim.alpha,
      turn: sim.turn,
      anchors: sim.anchors,
      cfg: { repel: cfg.repel, strength: cfg.strength, cluster: cfg.cluster, distance: cfg.distance },
    };
    if (this.shapeSent !== sim.shape) {
      msg.graph = shapeOf(g);
      this.shapeSent = sim.shape;
    }
    this.busy = true;
    try {
      this.worker.postMessage(msg, [pos.buffer, vel.buffer]);
    } catch {
      this.stop();
    }
  }

  stop() {
    this.failed = true;
    this.busy = false;
    this.reply = null;
    try {
      this.worker.terminate?.();
    } catch {
      // already gone
    }
  }
}
