// Adds glows onto a frame four pixels at a time with 128-bit SIMD: a WebAssembly function of a
// few dozen instructions, assembled below so no toolchain is needed. Script adds one pixel at a
// time, and a young layout of thousands of notes adds millions of glow pixels a frame. The
// pixels it reads and writes live in its own memory: the glows it keeps (keep) and the frame
// (frame). Results are the same as addRect's to the bit.

import {I32, F32, V128, PAGE, op, v, sleb, moduleBytes, wasmExports, orNull} from './wasm_asm.js';
import {RAMP_STEPS} from './glows.js';

// add(dst, dstStride, src, srcStride, rows, n, k): for `rows` rows, adds n packed pixels at
// src, each channel times k / 256 (k up to 256), onto those at dst, each channel stopping at
// 255. Addresses and strides in bytes.
const [DST, DSTSTRIDE, SRC, SRCSTRIDE, ROWS, N, K] = [0, 1, 2, 3, 4, 5, 6];
const [D, S, END4, END, KK, T] = [7, 8, 9, 10, 11, 12];

// The four pixels on the stack, each channel times the 16-bit lanes of local kk / 256 (t: a
// v128 local to work in).
const timesK = (kk, t) =>
    [...op.tee,
     t,
     ...v.extendLowU,
     ...op.get,
     kk,
     ...v.mul16,
     ...op.i32,
     8,
     ...v.shrU16,
     ...op.get,
     t,
     ...v.extendHighU,
     ...op.get,
     kk,
     ...v.mul16,
     ...op.i32,
     8,
     ...v.shrU16,
     ...v.narrowU,
];
// The pixels (or pixel) under `load` at S, each channel times KK / 256.
const scaled = (load) => [...op.get, S, ...load, ...timesK(KK, T)];
const addAt = (load, store, step) =>
    [...op.get,
     D,
     ...op.get,
     D,
     ...load,
     ...scaled(load),
     ...v.addSatU8,
     ...store,
     ...op.get,
     D,
     ...op.i32,
     ...sleb(step),
     ...op.add,
     ...op.set,
     D,
     ...op.get,
     S,
     ...op.i32,
     ...sleb(step),
     ...op.add,
     ...op.set,
     S,
];

const code = [
  ...op.get,
  K,
  ...v.splat16,
  ...op.set,
  KK,
  ...op.block,
  ...op.loop,
  ...op.get,
  ROWS,
  ...op.eqz,
  ...op.brIf,
  1,
  ...op.get,
  DST,
  ...op.set,
  D,
  ...op.get,
  SRC,
  ...op.set,
  S,
  // END4: after the last whole group of four; END: after the row.
  ...op.get,
  DST,
  ...op.get,
  N,
  ...op.i32,
  ...sleb(-4),
  ...op.and,
  ...op.i32,
  2,
  ...op.shl,
  ...op.add,
  ...op.set,
  END4,
  ...op.get,
  DST,
  ...op.get,
  N,
  ...op.i32,
  2,
  ...op.shl,
  ...op.add,
  ...op.set,
  END,
  ...op.block,
  ...op.loop,
  ...op.get,
  D,
  ...op.get,
  END4,
  ...op.geU,
  ...op.brIf,
  1,
  ...addAt(v.load, v.store, 16),
  ...op.br,
  0,
  ...op.end,
  ...op.end,
  ...op.block,
  ...op.loop,
  ...op.get,
  D,
  ...op.get,
  END,
  ...op.geU,
  ...op.brIf,
  1,
  ...addAt(v.load32Zero, v.store32Lane0, 4),
  ...op.br,
  0,
  ...op.end,
  ...op.end,
  ...op.get,
  DST,
  ...op.get,
  DSTSTRIDE,
  ...op.add,
  ...op.set,
  DST,
  ...op.get,
  SRC,
  ...op.get,
  SRCSTRIDE,
  ...op.add,
  ...op.set,
  SRC,
  ...op.get,
  ROWS,
  ...op.i32,
  1,
  ...op.sub,
  ...op.set,
  ROWS,
  ...op.br,
  0,
  ...op.end,
  ...op.end,
];

export const MODULE_BYTES = moduleBytes('add', Array(7).fill(I32), [[4, I32], [2, V128]], code);

// radial(dst, w, ya, yb, ramp, k, cx, cy, r2, scale): adds a round glow of radius sqrt(r2)
// centred on (cx, cy) (pixel centres at half pixels) onto rows ya to yb of a frame w pixels
// wide at dst. A pixel at distance d from the centre takes the ramp's entry nearest to
// d * scale (at most RAMP_STEPS), each channel times k / 256. Only the span of each row the
// circle covers is visited; gathering four entries a step costs less than the canvas spends
// on a pixel of a scaled image, and a glow too big to keep as pixels needs no memory.
const RADIAL = (() => {
  const [OUT, W, YA, YB, RAMP, K, CX, CY, R2, SC] = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
  const [Y, XA, XB, D, END4, END, ROW] = [10, 11, 12, 13, 14, 15, 16];
  const [DY2, HALF] = [17, 18];
  const [X, DYV, SCV, KK, RAMPV, G, T, IDX, NV] = [19, 20, 21, 22, 23, 24, 25, 26, 27];
  const half = v.constF32(0.5, 0.5, 0.5, 0.5);
  // IDX: the ramp addresses for the four pixels whose x distances are in X.
  const index = [
    ...op.get, X,   ...op.get,   X,         ...v.mulF32, ...op.get,       DYV,       ...v.addF32, ...v.sqrtF32,
    ...op.get, SCV, ...v.mulF32, ...half,   ...v.addF32, ...v.i32FromF32, ...op.get, NV,          ...v.minU32,
    ...op.i32, 2,   ...v.shl32,  ...op.get, RAMPV,       ...v.add32,      ...op.set, IDX,
  ];
  const lane = (k) => [...op.get, IDX, ...v.extract32(k)];
  const addG = (load, store, step, dx) =>
      [...op.get,
       D,
       ...op.get,
       D,
       ...load,
       ...op.get,
       G,
       ...timesK(KK, T),
       ...v.addSatU8,
       ...store,
       ...op.get,
       D,
       ...op.i32,
       ...sleb(step),
       ...op.add,
       ...op.set,
       D,
       ...op.get,
       X,
       ...v.constF32(dx, dx, dx, dx),
       ...v.addF32,
       ...op.set,
       X,
  ];
  const code = [
    ...op.get,
    K,
    ...v.splat16,
    ...op.set,
    KK,
    ...op.get,
    SC,
    ...v.splatF32,
    ...op.set,
    SCV,
    ...op.get,
    RAMP,
    ...v.splat32,
    ...op.set,
    RAMPV,
    ...op.i32,
    ...sleb(RAMP_STEPS),
    ...v.splat32,
    ...op.set,
    NV,
    ...op.get,
    YA,
    ...op.set,
    Y,
    ...op.block,
    ...op.loop,
    ...op.get,
    Y,
    ...op.get,
    YB,
    ...op.geS,
    ...op.brIf,
    1,
    ...op.get,
    Y,
    ...op.f32FromI32,
    ...op.f32(0.5),
    ...op.f32Add,
    ...op.get,
    CY,
    ...op.f32Sub,
    ...op.set,
    DY2,
    ...op.get,
    DY2,
    ...op.get,
    DY2,
    ...op.f32Mul,
    ...op.set,
    DY2,
    ...op.block,
    ...op.get,
    DY2,
    ...op.get,
    R2,
    ...op.f32Ge,
    ...op.brIf,
    0,
    ...op.get,
    R2,
    ...op.get,
    DY2,
    ...op.f32Sub,
    ...op.f32Sqrt,
    ...op.set,
    HALF,
    // The row's span, a pixel generous each side (the ramp ends in nothing), within the frame.
    ...op.get,
    CX,
    ...op.get,
    HALF,
    ...op.f32Sub,
    ...op.f32(0.5),
    ...op.f32Sub,
    ...op.f32Floor,
    ...op.i32FromF32,
    ...op.set,
    XA,
    ...op.i32,
    0,
    ...op.get,
    XA,
    ...op.get,
    XA,
    ...op.i32,
    0,
    ...op.ltS,
    ...op.select,
    ...op.set,
    XA,
    ...op.get,
    CX,
    ...op.get,
    HALF,
    ...op.f32Add,
    ...op.f32(0.5),
    ...op.f32Sub,
    ...op.f32Ceil,
    ...op.i32FromF32,
    ...op.i32,
    1,
    ...op.add,
    ...op.set,
    XB,
    ...op.get,
    W,
    ...op.get,
    XB,
    ...op.get,
    W,
    ...op.get,
    XB,
    ...op.ltS,
    ...op.select,
    ...op.set,
    XB,
    ...op.get,
    XA,
    ...op.get,
    XB,
    ...op.geS,
    ...op.brIf,
    0,
    ...op.get,
    Y,
    ...op.get,
    W,
    ...op.mul,
    ...op.set,
    ROW,
    ...op.get,
    OUT,
    ...op.get,
    ROW,
    ...op.get,
    XA,
    ...op.add,
    ...op.i32,
    2,
    ...op.shl,
    ...op.add,
    ...op.set,
    D,
    ...op.get,
    OUT,
    ...op.get,
    ROW,
    ...op.get,
    XB,
    ...op.add,
    ...op.i32,
    2,
    ...op.shl,
    ...op.add,
    ...op.set,
    END,
    ...op.get,
    D,
    ...op.get,
    XB,
    ...op.get,
    XA,
    ...op.sub,
    ...op.i32,
    ...sleb(-4),
    ...op.and,
    ...op.i32,
    2,
    ...op.shl,
    ...op.add,
    ...op.set,
    END4,
    ...op.get,
    XA,
    ...op.f32FromI32,
    ...op.f32(0.5),
    ...op.f32Add,
    ...op.get,
    CX,
    ...op.f32Sub,
    ...v.splatF32,
    ...v.constF32(0, 1, 2, 3),
    ...v.addF32,
    ...op.set,
    X,
    ...op.get,
    DY2,
    ...v.splatF32,
    ...op.set,
    DYV,
    ...op.block,
    ...op.loop,
    ...op.get,
    D,
    ...op.get,
    END4,
    ...op.geU,
    ...op.brIf,
    1,
    ...index,
    ...lane(0),
    ...v.load32Zero,
    ...op.set,
    G,
    ...lane(1),
    ...op.get,
    G,
    ...v.load32Lane(1),
    ...op.set,
    G,
    ...lane(2),
    ...op.get,
    G,
    ...v.load32Lane(2),
    ...op.set,
    G,
    ...lane(3),
    ...op.get,
    G,
    ...v.load32Lane(3),
    ...op.set,
    G,
    ...addG(v.load, v.store, 16, 4),
    ...op.br,
    0,
    ...op.end,
    ...op.end,
    ...op.block,
    ...op.loop,
    ...op.get,
    D,
    ...op.get,
    END,
    ...op.geU,
    ...op.brIf,
    1,
    ...index,
    ...lane(0),
    ...v.load32Zero,
    ...op.set,
    G,
    ...addG(v.load32Zero, v.store32Lane0, 4, 1),
    ...op.br,
    0,
    ...op.end,
    ...op.end,
    ...op.end,
    ...op.get,
    Y,
    ...op.i32,
    1,
    ...op.add,
    ...op.set,
    Y,
    ...op.br,
    0,
    ...op.end,
    ...op.end,
  ];
  return moduleBytes('radial', [...Array(6).fill(I32), ...Array(4).fill(F32)], [[7, I32], [2, F32], [9, V128]], code);
})();

export class GlowAdder {
  // A GlowAdder, or null where WebAssembly or its SIMD is missing (script adds then).
  static create(glowPixels, scratchBytes = 0) {
    return orNull(() => new GlowAdder(glowPixels, scratchBytes));
  }

  // Room for `glowPixels` glow pixels, then `scratchBytes` for other kernels over the frame
  // (at `scratchAt`), then the frame.
  constructor(glowPixels, scratchBytes = 0) {
    this.glowBytes = Math.ceil((glowPixels * 4) / PAGE) * PAGE;
    this.scratchAt = this.glowBytes;
    this.scratchBytes = scratchBytes;
    this.frameAt = this.glowBytes + Math.ceil(scratchBytes / PAGE) * PAGE;
    this.memory = new WebAssembly.Memory({ initial: this.frameAt / PAGE + 1 });
    this.add = wasmExports(MODULE_BYTES, this.memory).add;
    this.radial = wasmExports(RADIAL, this.memory).radial;
    this.used = 0;
    // Bumped when the memory grows: every view handed out before is empty from then on.
    this.generation = 0;
    this.frameView = null;
  }

  // The frame's w * h packed pixels in this memory (growing it if need be).
  frame(w, h) {
    const bytes = w * h * 4;
    if (this.frameView && this.frameView.length === w * h) return this.frameView;
    const need = this.frameAt + bytes - this.memory.buffer.byteLength;
    if (need > 0) {
      this.memory.grow(Math.ceil(need / PAGE));
      this.generation++;
      this.used = 0;
    }
    this.frameView = new Uint32Array(this.memory.buffer, this.frameAt, w * h);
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
    this.add(
        out.byteOffset + (ya * w + xa) * 4, w * 4, px.byteOffset + ((ya - y0) * pw + (xa - x0)) * 4, pw * 4, yb - ya,
        xb - xa, k);
  }

  // Adds the round glow whose colours `ramp` (in this memory) holds from centre to rim (see
  // glowRamp), of radius r centred on (cx, cy), onto `out` (a frame in this memory), each
  // channel times alpha (at most 1) and stopping at 255.
  addRadial(out, w, h, ramp, cx, cy, r, alpha = 1) {
    const k = Math.round(Math.min(1, alpha) * 256);
    if (k <= 0 || !(r > 0) || cx + r <= 0 || cx - r >= w) return;
    const ya = Math.max(0, Math.floor(cy - r)), yb = Math.min(h, Math.ceil(cy + r));
    if (ya >= yb) return;
    this.radial(out.byteOffset, w, ya, yb, ramp.byteOffset, k, cx, cy, r * r, RAMP_STEPS / r);
  }
}
