// Applies one live event from the server to the graph state. Pure structure: the caller
// places new notes, reheats, launches impulses, ripples and feed rows from the result.

const isIndex = (v) => Number.isInteger(v) && v >= 0;
const isEdge = (e) => Array.isArray(e) && e.length === 2 && isIndex(e[0]) && isIndex(e[1]);

export function applyGraphEvent(g, ev) {
  const out = {
    kind: ev.kind,
    i: -1,
    live: false,
    structural: false,
    newGroup: false,
    created: false,
    added: [],
    removed: []
  };
  if (ev.group && typeof ev.group === 'object' && isIndex(ev.gi) && ev.gi < 100000) {
    while (g.groups.length < ev.gi) g.groups.push({ name: 'Other', color: '#9aa3b8' });
    const rec = { name: String(ev.group.name ?? ''), color: String(ev.group.color ?? '#9aa3b8') };
    if (ev.gi === g.groups.length) g.groups.push(rec);
    else g.groups[ev.gi] = rec;
    out.newGroup = true;
    out.structural = true;
  }
  if (!isIndex(ev.i) || ev.i >= g.cap) return out;
  const i = ev.i;
  if (ev.kind === 'create' && ev.node && typeof ev.node === 'object') {
    // Tombstones keep the indexes aligned with the server's when events were missed.
    while (g.n < i) g.addTombstone();
    if (g.n === i) {
      if (g.addNode(ev.node) < 0) return out;
      out.created = true;
    } else {
      const rec = g.nodes[i];
      Object.assign(
          rec, { n: String(ev.node.n ?? rec.n), p: String(ev.node.p ?? rec.p), m: Number(ev.node.m) || rec.m });
      if (Number.isInteger(ev.node.g)) g.grp[i] = rec.g = ev.node.g;
      if (Number.isInteger(ev.node.l)) g.layer[i] = rec.l = ev.node.l;
      if (g.dead[i] && !ev.node.x) {
        g.dead[i] = 0;
        out.created = true;
      }
    }
    out.structural = true;
  }
  if (i >= g.n) return out;
  out.i = i;
  if (Number.isFinite(ev.m)) g.nodes[i].m = ev.m;
  for (const e of Array.isArray(ev.rem) ? ev.rem : []) {
    if (isEdge(e) && g.removeEdge(e[0], e[1])) out.removed.push([e[0], e[1]]);
  }
  for (const e of Array.isArray(ev.add) ? ev.add : []) {
    if (isEdge(e) && e[0] < g.n && e[1] < g.n && g.addEdge(e[0], e[1])) out.added.push([e[0], e[1]]);
  }
  if (ev.kind === 'delete') {
    out.removed.push(...g.kill(i));
    out.structural = true;
  }
  if (out.added.length || out.removed.length) out.structural = true;
  out.live = !g.dead[i];
  return out;
}

// The first live neighbour a new note has, for placing it.
export function firstNeighbour(g, i) {
  for (const j of g.adj[i])
    if (!g.dead[j]) return j;
  return -1;
}
