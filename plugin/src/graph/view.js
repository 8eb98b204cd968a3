// The spinning 3D graph of the vault, drawn on a canvas of its own.
import {ItemView} from 'obsidian';
import {buildGraph, reheat, step, project, hitTest, caption, nearness, turn, zoomBy, ALPHA_MIN} from './model.js';
import {isMarkdownFile} from '../notes.js';

export const GRAPH_VIEW = 'lumenfold-graph';
const CLICK_SLOP = 5;

export class GraphView extends ItemView {
  constructor(leaf, openFile) {
    super(leaf);
    this.openFile = openFile;
    this.graph = { nodes: [], edges: [], total: 0, hidden: 0 };
    this.alpha = 0;
    this.view = { yaw: 0.6, pitch: 0.25, zoom: 1 };
    this.spin = true;
    this.hover = -1;
    this.points = [];
    this.frame = 0;
    this.random = Math.random;
  }
  getViewType() {
    return GRAPH_VIEW;
  }
  getDisplayText() {
    return 'Lumenfold 3D graph';
  }
  getIcon() {
    return 'brain-circuit';
  }

  async onOpen() {
    const root = this.contentEl;
    root.empty();
    root.addClass('lf-graph');
    this.canvas = root.createEl('canvas');
    root.createDiv({ cls: 'lf-graph-note', text: 'Drag to turn. Scroll to zoom. Click a note to open it.' });
    const win = root.win || globalThis;
    this.win = win;
    this.spin = !(win.matchMedia && win.matchMedia('(prefers-reduced-motion: reduce)').matches);
    this.registerEvent(this.app.metadataCache.on('resolved', () => this.rebuild()));
    this.rebuild();
    this.listen();
    if (typeof win.ResizeObserver === 'function') {
      this.resizer = new win.ResizeObserver(() => this.draw());
      this.resizer.observe(root);
    }
    const tick = () => {
      this.frame = win.requestAnimationFrame(tick);
      this.tick();
    };
    this.frame = win.requestAnimationFrame(tick);
  }

  async onClose() {
    if (this.frame) this.win.cancelAnimationFrame(this.frame);
    this.frame = 0;
    if (this.resizer) this.resizer.disconnect();
    this.resizer = null;
  }

  rebuild() {
    const files = this.app.vault.getMarkdownFiles();
    const hadNodes = this.graph.nodes.length > 0;
    this.graph = buildGraph(files, this.app.metadataCache.resolvedLinks || {}, this.graph.nodes, this.random);
    this.alpha = reheat(hadNodes, this.alpha);
    this.hover = -1;
  }

  visible() {
    const c = this.canvas;
    return !!c && c.isConnected && c.clientWidth > 0 && c.clientHeight > 0;
  }

  tick() {
    if (!this.visible()) return;
    if (this.spin && !this.drag) this.view.yaw += 0.0015;
    if (this.alpha >= ALPHA_MIN) this.alpha = step(this.graph.nodes, this.graph.edges, this.alpha);
    this.draw();
  }

  draw() {
    if (!this.visible()) return;
    const c = this.canvas;
    const dpr = this.win.devicePixelRatio || 1;
    const width = c.clientWidth, height = c.clientHeight;
    const w = Math.round(width * dpr), h = Math.round(height * dpr);
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
    }
    const ctx = c.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = '#07070b';
    ctx.fillRect(0, 0, width, height);
    const { nodes, edges } = this.graph;
    const pts = (this.points = project(nodes, {...this.view, width, height }));
    const active = this.app.workspace.getActiveFile();
    const activePath = active ? active.path : null;
    ctx.lineWidth = 1;
    for (const [a, b] of edges) {
      const lit = a === this.hover || b === this.hover;
      ctx.strokeStyle = lit ?
          'rgba(255,255,255,0.75)' :
          `rgba(139,92,246,${(0.08 + 0.26 * nearness((pts[a].depth + pts[b].depth) / 2)).toFixed(3)})`;
      ctx.beginPath();
      ctx.moveTo(pts[a].x, pts[a].y);
      ctx.lineTo(pts[b].x, pts[b].y);
      ctx.stroke();
    }
    const order = pts.map((_, i) => i).sort((a, b) => pts[b].depth - pts[a].depth);
    for (const i of order) {
      const p = pts[i];
      const white = i === this.hover || nodes[i].path === activePath;
      ctx.fillStyle = white ? '#ffffff' : `rgba(168,85,247,${(0.35 + 0.65 * nearness(p.depth)).toFixed(3)})`;
      ctx.beginPath();
      ctx.arc(p.x, p.y, p.r, 0, Math.PI * 2);
      ctx.fill();
    }
    if (this.hover >= 0 && pts[this.hover]) {
      const p = pts[this.hover];
      ctx.font = '13px sans-serif';
      ctx.fillStyle = '#ffffff';
      ctx.fillText(nodes[this.hover].name, p.x + p.r + 6, p.y + 4);
    }
    ctx.font = '12px sans-serif';
    ctx.fillStyle = 'rgba(255,255,255,0.45)';
    ctx.fillText(caption(this.graph), 14, 18);
  }

  listen() {
    const c = this.canvas;
    const at = (e) => {
      const r = c.getBoundingClientRect();
      return [e.clientX - r.left, e.clientY - r.top];
    };
    this.registerDomEvent(c, 'pointerdown', (e) => {
      this.drag = { x: e.clientX, y: e.clientY, moved: 0 };
      if (c.setPointerCapture && e.pointerId !== undefined) c.setPointerCapture(e.pointerId);
    });
    this.registerDomEvent(c, 'pointermove', (e) => {
      const d = this.drag;
      if (d) {
        const dx = e.clientX - d.x, dy = e.clientY - d.y;
        d.moved += Math.abs(dx) + Math.abs(dy);
        d.x = e.clientX;
        d.y = e.clientY;
        if (d.moved >= CLICK_SLOP) {
          this.spin = false;
          turn(this.view, dx, dy);
        }
      }
      const [x, y] = at(e);
      this.hover = hitTest(this.points, x, y);
      c.style.cursor = this.hover >= 0 ? 'pointer' : 'grab';
    });
    this.registerDomEvent(c, 'pointerup', (e) => {
      const d = this.drag;
      this.drag = null;
      if (!d || d.moved >= CLICK_SLOP) return;
      const [x, y] = at(e);
      const i = hitTest(this.points, x, y);
      if (i < 0) return;
      const file = this.app.vault.getAbstractFileByPath(this.graph.nodes[i].path);
      if (isMarkdownFile(file)) this.openFile(file);
    });
    this.registerDomEvent(c, 'pointerleave', () => {
      this.hover = -1;
    });
    this.registerDomEvent(c, 'wheel', (e) => {
      e.preventDefault();
      zoomBy(this.view, e.deltaY);
    }, { passive: false });
  }
}
