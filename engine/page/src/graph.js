// The graph state: notes and links in preallocated typed arrays so live additions and the
// per-frame loops never allocate. Node indexes match the server's and never change.

export const EXTRA_CAPACITY = 5000;

export function noteRadius(links) {
  return Math.min(15, 2.6 + 2.1 * Math.sqrt(links));
}

// The engine's layers in its order: a note's `l` indexes them; a document without its own list
// gets these.
export const DEFAULT_LAYERS = Object.freeze(['Concepts', 'Hubs', 'Units', 'Canvas', 'Tasks & news', 'Life', 'Diary', 'Other']);

export class Graph {
  // `rand`: the page's random source (the app's seeded one).
  constructor(doc, rand = Math.random) {
    this.rand = rand;
    const nodes = Array.isArray(doc.nodes) ? doc.nodes : [];
    const links = Array.isArray(doc.links) ? doc.links : [];
    this.groups = (Array.isArray(doc.groups) ? doc.groups : [])
                      .map((g) => ({ name: String(g?.name ?? ''), color: String(g?.color ?? '#9aa3b8') }));
    this.layers = Array.isArray(doc.layers) && doc.layers.length ?
        doc.layers.map(String) :
        [...DEFAULT_LAYERS];
    const cap = nodes.length + EXTRA_CAPACITY;
    this.cap = cap;
    this.n = 0;
    this.nodes = [];
    this.pos = new Float32Array(cap * 3);
    this.vel = new Float32Array(cap * 3);
    this.tgt = new Float32Array(cap * 3);
    this.flash = new Float32Array(cap);
    this.rad = new Float32Array(cap);
    this.sx = new Float32Array(cap);
    this.sy = new Float32Array(cap);
    this.sz = new Float32Array(cap);
    this.ss = new Float32Array(cap);
    this.fog = new Float32Array(cap);
    this.rot = new Float32Array(cap);
    this.dir = new Float32Array(cap);
    this.dead = new Uint8Array(cap);
    this.born = new Uint8Array(cap).fill(1);
    this.deg = new Int32Array(cap);
    this.grp = new Int32Array(cap);
    this.layer = new Uint8Array(cap);
    this.adj = [];
    this.ecap = Math.max(1024, links.length + 20000);
    this.ea = new Int32Array(this.ecap);
    this.eb = new Int32Array(this.ecap);
    this.ecount = 0;
    this.ekey = new Map();
    this.hubs = [];
    for (const rec of nodes) this.addNode(rec);
    for (const e of links)
      if (Array.isArray(e)) this.addEdge(e[0], e[1]);
    this.rebuildHubs();
  }

  // Adds a note record at the next index; returns the index (or -1 when the arrays are full).
  addNode(rec) {
    if (this.n >= this.cap) return -1;
    const i = this.n++;
    const r = {
      n: String(rec?.n ?? ''),
      g: Number.isInteger(rec?.g) ? rec.g : 0,
      l: Number.isInteger(rec?.l) ? rec.l : this.layers.length - 1,
      p: String(rec?.p ?? ''),
      m: Number(rec?.m) || 0,
      c: Number(rec?.c) || 0,
    };
    this.nodes.push(r);
    this.adj.push([]);
    this.grp[i] = r.g;
    this.layer[i] = r.l;
    this.dead[i] = rec?.x ? 1 : 0;
    this.rad[i] = noteRadius(0);
    this.rot[i] = this.rand() * Math.PI * 2;
    return i;
  }

  // A placeholder for an index the server knows and this page never saw.
  addTombstone() {
    return this.addNode({ n: '', g: 0, l: this.layers.length - 1, p: '', m: 0, c: 0, x: 1 });
  }

  key(a, b) {
    return a < b ? a * this.cap + b : b * this.cap + a;
  }

  hasEdge(a, b) {
    return this.ekey.has(this.key(a, b));
  }

  addEdge(a, b) {
    a |= 0;
    b |= 0;
    if (a === b || a < 0 || b < 0 || a >= this.n || b >= this.n) return false;
    if (this.dead[a] || this.dead[b]) return false;
    const k = this.key(a, b);
    if (this.ekey.has(k)) return false;
    if (this.ecount >= this.ecap) this.growEdges();
    const e = this.ecount++;
    this.ea[e] = Math.min(a, b);
    this.eb[e] = Math.max(a, b);
    this.ekey.set(k, e);
    this.adj[a].push(b);
    this.adj[b].push(a);
    this.deg[a]++;
    this.deg[b]++;
    this.rad[a] = noteRadius(this.deg[a]);
    this.rad[b] = noteRadius(this.deg[b]);
    return true;
  }

  removeEdge(a, b) {
    const k = this.key(a, b);
    const e = this.ekey.get(k);
    if (e === undefined) return false;
    const last = --this.ecount;
    this.ekey.delete(k);
    if (e !== last) {
      this.ea[e] = this.ea[last];
      this.eb[e] = this.eb[last];
      this.ekey.set(this.key(this.ea[e], this.eb[e]), e);
    }
    for (const [x, y] of [[a, b], [b, a]]) {
      const list = this.adj[x];
      const at = list.indexOf(y);
      if (at >= 0) {
        list[at] = list[list.length - 1];
        list.pop();
      }
      this.deg[x]--;
      this.rad[x] = noteRadius(this.deg[x]);
    }
    return true;
  }

  growEdges() {
    this.ecap *= 2;
    const a = new Int32Array(this.ecap);
    const b = new Int32Array(this.ecap);
    a.set(this.ea);
    b.set(this.eb);
    this.ea = a;
    this.eb = b;
  }

  // Marks a note dead and drops its links; returns the removed edges.
  kill(i) {
    if (i < 0 || i >= this.n) return [];
    const gone = [];
    for (const j of [...this.adj[i]]) {
      this.removeEdge(i, j);
      gone.push([Math.min(i, j), Math.max(i, j)]);
    }
    this.dead[i] = 1;
    return gone;
  }

  get liveCount() {
    let c = 0;
    for (let i = 0; i < this.n; i++)
      if (!this.dead[i]) c++;
    return c;
  }

  rebuildHubs() {
    const h = [];
    for (let i = 0; i < this.n; i++)
      if (!this.dead[i]) h.push(i);
    h.sort((a, b) => this.deg[b] - this.deg[a] || a - b);
    this.hubs = h;
  }

  groupName(i) {
    return this.groups[this.grp[i]]?.name ?? 'Other';
  }

  layerName(i) {
    return this.layers[this.layer[i]] ?? 'Other';
  }
}
