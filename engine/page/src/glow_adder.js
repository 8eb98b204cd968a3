// Adds glows onto a frame four pixels at a time with 128-bit SIMD: a WebAssembly function of a
// few dozen instructions, assembled below so no toolchain is needed. Script adds one pixel at a
// time, and a young layout of thousands of notes adds millions of glow pixels a frame. The
// pixels it reads and writes live in its own memory: the glows it keeps (keep) and the frame
// (frame). Results are the same as addRect's to the bit.

import { I32, V128, PAGE, op, v, sleb, moduleBytes, wasmExports, orNull } from './wasm_asm.js';

// add(dst, dstStride, src, srcStride, rows, n, k): for `rows` rows, adds n packed pixels at
// src, each channel times k / 256 (k up to 256), onto those at dst, each channel stopping at
// 255. Addresses and strides in bytes.
const [DST, DSTSTRIDE, SRC, SRCSTRIDE, ROWS, N, K] = [0, 1, 2, 3, 4, 5, 6];
const [D, S, END4, END, KK, T] = [7, 8, 9, 10, 11, 12];

// The pixels (or pixel) under `load` at S, each channel times KK / 256.
const scaled = (load) => [
  ...op.get, S, ...load, ...op.tee, T,
  ...v.extendLowU, ...op.get, KK, ...v.mul16, ...op.i32, 8, ...v.shrU16,
  ...op.get, T, ...v.extendHighU, ...op.get, KK, ...v.mul16, ...op.i32, 8, ...v.shrU16,
  ...v.narrowU,
];
const addAt = (load, store, step) => [
  ...op.get, D,
  ...op.get, D, ...load,
  ...scaled(load),
  ...v.addSatU8,
  ...store,
  ...op.get, D, ...op.i32, ...sleb(step), ...op.add, ...op.set, D,
  ...op.get, S, ...op.i32, ...sleb(step), ...op.add, ...op.set, S,
];

const code = [
  ...op.get, K, ...v.splat16, ...op.set, KK,
  ...op.block, ...op.loop,
  ...op.get, ROWS, ...op.eqz, ...op.brIf, 1,
  ...op.get, DST, ...op.set, D,
  ...op.get, SRC, ...op.set, S,
  // END4: after the last whole group of four; END: after the row.
  ...op.get, DST, ...op.get, N, ...op.i32, ...sleb(-4), ...op.and, ...op.i32, 2, ...op.shl, ...op.add, ...op.set, END4,
  ...op.get, DST, ...op.get, N, ...op.i32, 2, ...op.shl, ...op.add, ...op.set, END,
  ...op.block, ...op.loop,
  ...op.get, D, ...op.get, END4, ...op.geU, ...op.brIf, 1,
  ...addAt(v.load, v.store, 16),
  ...op.br, 0, ...op.end, ...op.end,
  ...op.block, ...op.loop,
  ...op.get, D, ...op.get, END, ...op.geU, ...op.brIf, 1,
  ...addAt(v.load32Zero, v.store32Lane0, 4),
  ...op.br, 0, ...op.end, ...op.end,
  ...op.get, DST, ...op.get, DSTSTRIDE, ...op.add, ...op.set, DST,
  ...op.get, SRC, ...op.get, SRCSTRIDE, ...op.add, ...op.set, SRC,
  ...op.get, ROWS, ...op.i32, 1, ...op.sub, ...op.set, ROWS,
  ...op.br, 0, ...op.end, ...op.end,
];

export const MODULE_BYTES = moduleBytes('add', Array(7).fill(I32), [[4, I32], [2, V128]], code);

export class GlowAdder {
  // A GlowAdder, or null where WebAssembly or its SIMD is missing (script adds then).
  static create(glowPixels) {
    return orNull(() => new GlowAdder(glowPixels));
  }

  // Room for `glowPixels` glow pixels, then the frame.
  constructor(glowPixels) {
    this.glowBytes = Math.ceil((glowPixels * 4) / PAGE) * PAGE;
    this.memory = new WebAssembly.Memory({ initial: this.glowBytes / PAGE + 1 });
    this.add = wasmExports(MODULE_BYTES, this.memory).add;
    this.used = 0;
    // Bumped when the memory grows: every view handed out before is empty from then on.
    this.generation = 0;
    this.frameView = null;
  }

  // The frame's w * h packed pixels in this memory (growing it if need be).
  frame(w, h) {
    const bytes = w * h * 4;
    if (this.frameView && this.frameView.length === w * h) return this.frameView;
    const need = this.glowBytes + bytes - this.memory.buffer.byteLength;
    if (need > 0) {
      this.memory.grow(Math.ceil(need / PAGE));
      this.generation++;
      this.used = 0;
    }
    this.frameView = new Uint32Array(this.memory.buffer, this.glowBytes, w * h);
    return this.frameView;
  }

  // A copy of packed glow pixels in this memory, or null when the room for glows is full.
  keep(px) {
    if (this.used + px.byteLength > this.glowBytes) return null;
    const view = new Uint32Array(this.memory.buffer, this.used, px.length);
    view.set(px);
    this.used += px.byteLength;
    return view;
  }

  // Lets the room for glows be used again: the views keep handed out must be dropped.
  forget() {
    this.used = 0;
  }

  // addRect's work with `out` and `px` in this memory (a frame and a kept glow).
  addRect(out, w, h, px, pw, ph, x0, y0, alpha = 1) {
    const xa = Math.max(0, x0), xb = Math.min(w, x0 + pw);
    const ya = Math.max(0, y0), yb = Math.min(h, y0 + ph);
    if (xa >= xb || ya >= yb) return;
    const k = Math.round(Math.min(1, alpha) * 256);
    if (k <= 0) return;
    this.add(out.byteOffset + (ya * w + xa) * 4, w * 4, px.byteOffset + ((ya - y0) * pw + (xa - x0)) * 4, pw * 4, yb - ya, xb - xa, k);
  }
}
