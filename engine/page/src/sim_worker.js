// Runs beside the page: steps the network layout and hands the new positions back.
import {SimRunner} from './sim_host.js';

const runner = new SimRunner();

self.onmessage = (e) => {
  const out = runner.handle(e.data);
  self.postMessage(out, [out.pos.buffer, out.vel.buffer]);
};
