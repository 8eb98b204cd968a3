// The link bands drawn straight onto an opaque frame in WebAssembly memory (a BaseLayer's,
// before it is put), painted over it as the canvas would paint them: PixelPen's one-pixel
// lines, laid in a small WebAssembly loop. While a big layout spreads out its links are
// millions of pixels long a frame, and a software canvas spends 12 to 16 ns on each pixel
// along such a hairline when it rasterizes the frame. Paths are built and flattened as
// PixelPen builds them; only stroking moves here.

import { I32, F64, PAGE, op, sleb, moduleBytes, wasmExports } from './wasm_asm.js';
import { PixelPen } from './pixel_pen.js';

// Path points handed to the kernel at a time (x, y and a subpath-start flag, as f64).
export const POINTS_AT_ONCE = 16384;
const POINT_BYTES = 24;
export const SCRATCH_BYTES = Math.ceil((POINTS_AT_ONCE * POINT_BYTES) / PAGE) * PAGE;

const i32 = (n) => [...op.i32, ...sleb(n)];
const f64 = (x) => op.f64Const(x);

// lines(frame, w, h, pts, end, rb, ga, a): for each point from pts + 24 up to end that does
// not start a subpath, the anti-aliased one-pixel line from the point before it, laid as
// PixelPen.hair lays it (each pixel whose centre the line passes along its longer axis
// covers the two pixels across nearest the line, split by distance), in premultiplied
// colour (rb: red | blue << 16, ga: green | alpha << 16, a: alpha, 0 to 255 each) over what
// is there. Where the line is across is kept in 16.16 fixed point; coverage in 256ths.
const LINES = (() => {
  const [FR, W, H, P, END, CRB, CGA, CA] = [0, 1, 2, 3, 4, 5, 6, 7];
  const [SA, SX, ALONG, ACROSS, C, TO, ROW, O, OA, K, COV, TF, STEP, Q, KEEP, RB, GA, OV] =
    [8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25];
  const [A0, B0, A1, B1, SL, LO, HI, CA0, CB0] = [26, 27, 28, 29, 30, 31, 32, 33, 34];
  const MASK = 0xff00ff;
  // Each channel stops at 255 (the sums reach 256 at most: 9 bits in 16-bit lanes).
  const saturate = (X) => [
    ...op.get, X, ...i32(0x1000100), ...op.and, ...op.set, OV,
    ...op.get, X, ...op.get, OV, ...op.get, OV, ...i32(8), ...op.shrU, ...op.sub, ...op.or, ...i32(MASK), ...op.and, ...op.set, X,
  ];
  // Two channels of what is there times what the ink leaves (KEEP/256) plus the ink at
  // coverage COV, each rounded, in 16-bit lanes.
  const lanes = (there, ink, X) => [
    ...there, ...i32(MASK), ...op.and, ...op.get, KEEP, ...op.mul, ...i32(0x800080), ...op.add, ...i32(8), ...op.shrU, ...i32(MASK), ...op.and,
    ...op.get, ink, ...op.get, COV, ...op.mul, ...i32(0x800080), ...op.add, ...i32(8), ...op.shrU, ...i32(MASK), ...op.and,
    ...op.add, ...op.set, X,
    ...saturate(X),
  ];
  // Lays the ink at coverage COV over the pixel at byte address O.
  const blend = [
    ...i32(256), ...op.get, CA, ...op.get, COV, ...op.mul, ...i32(128), ...op.add, ...i32(8), ...op.shrU, ...op.sub, ...op.set, KEEP,
    ...op.get, O, ...op.load, ...op.set, Q,
    ...lanes([...op.get, Q], CRB, RB),
    ...lanes([...op.get, Q, ...i32(8), ...op.shrU], CGA, GA),
    ...op.get, O, ...op.get, GA, ...i32(8), ...op.shl, ...op.get, RB, ...op.or, ...op.store,
  ];
  // The ends along and across the longer axis (A0, B0, A1, B1): offsets a and b of the first
  // point, then of the second, 24 bytes on.
  const ends = (a, b) => [
    ...op.get, P, ...op.f64Load(a), ...op.set, A0, ...op.get, P, ...op.f64Load(b), ...op.set, B0,
    ...op.get, P, ...op.f64Load(a + 24), ...op.set, A1, ...op.get, P, ...op.f64Load(b + 24), ...op.set, B1,
  ];
  // The column (fractional) where the line is at `across` (an f64 on the stack): where T is.
  const columnAt = [
    ...f64(0.5), ...op.f64Add, ...op.get, B0, ...op.f64Sub, ...op.get, SL, ...op.f64Div, ...op.get, A0, ...op.f64Add, ...f64(0.5), ...op.f64Sub,
  ];
  const code = [
    ...op.block, ...op.loop,
    // P: the segment's first point; its second at P + 24.
    ...op.get, P, ...i32(24), ...op.add, ...op.get, END, ...op.geU, ...op.brIf, 1,
    ...op.block,
    ...op.get, P, ...op.f64Load(40), ...f64(0), ...op.f64Ne, ...op.brIf, 0,
    // Steep lines run along rows, the others along columns (SA, SX: bytes a step along, across).
    ...op.get, P, ...op.f64Load(32), ...op.get, P, ...op.f64Load(8), ...op.f64Sub, ...op.f64Abs,
    ...op.get, P, ...op.f64Load(24), ...op.get, P, ...op.f64Load(0), ...op.f64Sub, ...op.f64Abs, ...op.f64Gt,
    ...op.if,
    ...ends(8, 0),
    ...op.get, W, ...i32(2), ...op.shl, ...op.set, SA, ...i32(4), ...op.set, SX,
    ...op.get, H, ...op.set, ALONG, ...op.get, W, ...op.set, ACROSS,
    ...op.else,
    ...ends(0, 8),
    ...i32(4), ...op.set, SA, ...op.get, W, ...i32(2), ...op.shl, ...op.set, SX,
    ...op.get, W, ...op.set, ALONG, ...op.get, H, ...op.set, ACROSS,
    ...op.end,
    ...op.get, A0, ...op.get, A1, ...op.f64Eq, ...op.brIf, 0,
    ...op.get, A0, ...op.get, A1, ...op.f64Gt,
    ...op.if,
    ...op.get, A0, ...op.set, LO, ...op.get, A1, ...op.set, A0, ...op.get, LO, ...op.set, A1,
    ...op.get, B0, ...op.set, LO, ...op.get, B1, ...op.set, B0, ...op.get, LO, ...op.set, B1,
    ...op.end,
    ...op.get, B1, ...op.get, B0, ...op.f64Sub, ...op.get, A1, ...op.get, A0, ...op.f64Sub, ...op.f64Div, ...op.set, SL,
    // Along the line only the columns inside the frame...
    ...f64(0), ...op.get, A0, ...f64(0.5), ...op.f64Sub, ...op.f64Ceil, ...op.f64Max, ...op.set, LO,
    ...op.get, ALONG, ...op.f64FromI32, ...op.get, A1, ...f64(0.5), ...op.f64Sub, ...op.f64Ceil, ...op.f64Min, ...op.set, HI,
    // ...and, a column generous either way, where it is across the frame (T from -1 to ACROSS),
    // which also keeps T within fixed point's reach.
    ...op.get, SL, ...f64(0), ...op.f64Ne,
    ...op.if,
    ...f64(-1), ...columnAt, ...op.set, CA0,
    ...op.get, ACROSS, ...op.f64FromI32, ...columnAt, ...op.set, CB0,
    ...op.get, LO, ...op.get, CA0, ...op.get, CB0, ...op.f64Min, ...op.f64Floor, ...op.f64Max, ...op.set, LO,
    ...op.get, HI, ...op.get, CA0, ...op.get, CB0, ...op.f64Max, ...op.f64Ceil, ...f64(1), ...op.f64Add, ...op.f64Min, ...op.set, HI,
    ...op.else,
    ...op.get, B0, ...f64(-0.5), ...op.f64Lt, ...op.brIf, 1,
    ...op.get, B0, ...f64(0.5), ...op.f64Sub, ...op.get, ACROSS, ...op.f64FromI32, ...op.f64Ge, ...op.brIf, 1,
    ...op.end,
    ...op.get, LO, ...op.get, HI, ...op.f64Lt, ...op.eqz, ...op.brIf, 0,
    ...op.get, LO, ...op.i32FromF64, ...op.set, C,
    ...op.get, HI, ...op.i32FromF64, ...op.set, TO,
    // TF: where the line is across, less half a pixel, at the first column's centre.
    ...op.get, B0, ...op.get, SL, ...op.get, LO, ...f64(0.5), ...op.f64Add, ...op.get, A0, ...op.f64Sub, ...op.f64Mul, ...op.f64Add,
    ...f64(0.5), ...op.f64Sub, ...f64(65536), ...op.f64Mul, ...op.f64Nearest, ...op.i32FromF64, ...op.set, TF,
    ...op.get, SL, ...f64(65536), ...op.f64Mul, ...op.f64Nearest, ...op.i32FromF64, ...op.set, STEP,
    ...op.get, FR, ...op.get, C, ...op.get, SA, ...op.mul, ...op.add, ...op.set, OA,
    ...op.block, ...op.loop,
    ...op.get, C, ...op.get, TO, ...op.geS, ...op.brIf, 1,
    ...op.get, TF, ...i32(16), ...op.shrS, ...op.set, ROW,
    // K: the share of the pixel below, in 256ths.
    ...op.get, TF, ...i32(8), ...op.shrS, ...i32(255), ...op.and, ...op.set, K,
    // O: the pixel at ROW in this column, wherever ROW is (only used inside the frame).
    ...op.get, OA, ...op.get, ROW, ...op.get, SX, ...op.mul, ...op.add, ...op.set, O,
    ...op.get, ROW, ...op.get, ACROSS, ...op.ltU,
    ...op.if,
    ...i32(256), ...op.get, K, ...op.sub, ...op.set, COV,
    ...blend,
    ...op.end,
    ...op.get, K, ...op.eqz, ...op.eqz, ...op.get, ROW, ...i32(1), ...op.add, ...op.get, ACROSS, ...op.ltU, ...op.and,
    ...op.if,
    ...op.get, O, ...op.get, SX, ...op.add, ...op.set, O,
    ...op.get, K, ...op.set, COV,
    ...blend,
    ...op.end,
    ...op.get, TF, ...op.get, STEP, ...op.add, ...op.set, TF,
    ...op.get, OA, ...op.get, SA, ...op.add, ...op.set, OA,
    ...op.get, C, ...i32(1), ...op.add, ...op.set, C,
    ...op.br, 0, ...op.end, ...op.end,
    ...op.end,
    ...op.get, P, ...i32(24), ...op.add, ...op.set, P,
    ...op.br, 0, ...op.end, ...op.end,
  ];
  return moduleBytes('lines', Array(8).fill(I32), [[18, I32], [9, F64]], code);
})();

export class FramePen extends PixelPen {
  // A pen over `adder`'s frame (made with at least SCRATCH_BYTES of scratch, for the points).
  constructor(adder) {
    super();
    if (adder.scratchBytes < SCRATCH_BYTES) throw new Error('FramePen: no room for points');
    this.adder = adder;
    this.lines = wasmExports(LINES, adder.memory).lines;
    this.room = null;
  }

  // Draws onto `words`, the adder's frame of w by h opaque pixels, from now on.
  onto(words, w, h) {
    this.words = words;
    this.w = w;
    this.h = h;
    // Opaque pixels are never empty, so the pen lists none (see PixelPen.ink).
    this.nt = 0;
  }

  stroke() {
    const [r, g, b, a] = this.stroke_;
    const ink = Math.min(1, this.lineWidth);
    if (ink <= 0 || a <= 0 || this.np < 6) return;
    const { adder, words } = this;
    const [ri, gi, bi, ai] = [r, g, b, a].map((c) => Math.round(c * ink));
    // The points' room in the adder's memory, seen anew only when the memory has grown.
    if (!this.room || this.room.buffer !== adder.memory.buffer) this.room = new Float64Array(adder.memory.buffer, adder.scratchAt, POINTS_AT_ONCE * 3);
    const room = this.room;
    // In runs sharing their end points, so every segment is drawn once.
    for (let from = 0; from + 3 < this.np; from += (POINTS_AT_ONCE - 1) * 3) {
      const to = Math.min(this.np, from + POINTS_AT_ONCE * 3);
      room.set(this.pts.subarray(from, to));
      this.lines(words.byteOffset, this.w, this.h, adder.scratchAt, adder.scratchAt + (to - from) * 8,
        ri | (bi << 16), gi | (ai << 16), ai);
    }
  }
}
