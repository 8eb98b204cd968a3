// Growth replay: the order notes appear in and what the bar shows at a point of the replay.

export const REPLAY_MS = 26000;
const HOUR = 3600;

// Live notes by creation time (else modification time), then index. `nodes[i]` has `c` and
// `m` in seconds. Returns {order, times, timed}: timed when the times span more than an hour.
export function replayOrder(nodes, dead) {
  const order = [];
  const when = new Float64Array(nodes.length);
  for (let i = 0; i < nodes.length; i++) {
    if (dead && dead[i]) continue;
    const r = nodes[i];
    when[i] = Number(r.c) > 0 ? Number(r.c) : Number(r.m) > 0 ? Number(r.m) : 0;
    order.push(i);
  }
  order.sort((a, b) => when[a] - when[b] || a - b);
  let lo = Infinity, hi = -Infinity;
  for (const i of order)
    if (when[i] > 0) {
      lo = Math.min(lo, when[i]);
      hi = Math.max(hi, when[i]);
    }
  return { order, times: order.map((i) => when[i]), timed: hi - lo > HOUR };
}

// How many notes show at progress p (0..1).
export function shownAt(p, count) {
  return Math.max(0, Math.min(count, Math.round(Math.max(0, Math.min(1, p)) * count)));
}

// Progress after a frame of `dt` ms at `speed`.
export function advance(p, dt, speed = 1) {
  return Math.min(1, p + (Math.max(0, dt) / REPLAY_MS) * (Number(speed) > 0 ? Number(speed) : 1));
}

// The bar's text: the date (timed) and name of the last note shown, and the count.
export function replayLabel(plan, shown, name, dateText) {
  const total = plan.order.length;
  const count = `${shown} / ${total} notes`;
  if (shown <= 0) return { what: 'The beginning', count };
  const t = plan.times[shown - 1];
  const what = plan.timed && t > 0 ? `${dateText(t)} · ${name(plan.order[shown - 1])}` : name(plan.order[shown - 1]);
  return { what, count };
}
