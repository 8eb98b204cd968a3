// The layout's repulsion between one note and a run of others, two pairs at a time with 128-bit
// SIMD: a WebAssembly function assembled here (see wasm_asm.js). A crowded young layout of
// thousands of notes has millions of pairs in range a step. The runs' positions and what they
// are pushed by live in its memory (arrays).
import {I32, F64, V128, PAGE, op, v, moduleBytes, wasmExports, orNull} from './wasm_asm.js';

// run(xi, yi, zi, rep, range2, px, py, pz, qx, qy, qz, lo, end, out): for each k in [lo, end),
// the push f = rep / (d2 * sqrt(d2)) (d2 = squared distance + 1) between (xi, yi, zi) and
// (px, py, pz)[k] when their squared distance is below range2: (d * f) is added to the three
// f64 at `out` and taken from (qx, qy, qz)[k]. Arrays of f64 at the given byte addresses.
const [XI, YI, ZI, REP, RANGE2, PX, PY, PZ, QX, QY, QZ, LO, END, OUT] = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13];
const [O, ENDPAIRS, ENDALL] = [14, 15, 16];
const [X, Y, Z, R, RR, ONE, AX, AY, AZ, DX, DY, DZ, RAW, M, F] =
    [17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31];

// Lane 0 only: the single pair left over at the end of an odd run.
const LANE0 = [255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0];

const at = (base) => [...op.get, base, ...op.get, O, ...op.add];

function pairs(load, store, step, lane0) {
  const d = (p) => (p === PX ? DX : p === PY ? DY : DZ);
  const dist = (c, p) => [...op.get, c, ...at(p), ...load, ...v.subF64, ...op.set, d(p)];
  const sq = (r) => [...op.get, r, ...op.get, r, ...v.mulF64];
  const gather = (acc, dr) => [...op.get, acc, ...op.get, dr, ...op.get, F, ...v.mulF64, ...v.addF64, ...op.set, acc];
  const push =
      (q, dr) => [...at(q), ...at(q), ...load, ...op.get, dr, ...op.get, F, ...v.mulF64, ...v.subF64, ...store];
  return [
    ...dist(X, PX),
    ...dist(Y, PY),
    ...dist(Z, PZ),
    ...sq(DX),
    ...sq(DY),
    ...v.addF64,
    ...sq(DZ),
    ...v.addF64,
    ...op.tee,
    RAW,
    ...op.get,
    RR,
    ...v.ltF64,
    ...op.set,
    M,
    // f = rep / (d2 * sqrt(d2)), nothing out of range (nor in the empty lane).
    ...op.get,
    R,
    ...op.get,
    RAW,
    ...op.get,
    ONE,
    ...v.addF64,
    ...op.tee,
    F,
    ...op.get,
    F,
    ...v.sqrtF64,
    ...v.mulF64,
    ...v.divF64,
    ...op.get,
    M,
    ...v.and,
    ...(lane0 ? [...v.const(LANE0), ...v.and] : []),
    ...op.set,
    F,
    ...gather(AX, DX),
    ...gather(AY, DY),
    ...gather(AZ, DZ),
    ...push(QX, DX),
    ...push(QY, DY),
    ...push(QZ, DZ),
    ...op.get,
    O,
    ...op.i32,
    step,
    ...op.add,
    ...op.set,
    O,
  ];
}

const total = (acc, offset) =>
    [...op.get,
     OUT,
     ...op.get,
     OUT,
     ...op.f64Load(offset),
     ...op.get,
     acc,
     ...v.extractF64(0),
     ...op.f64Add,
     ...op.get,
     acc,
     ...v.extractF64(1),
     ...op.f64Add,
     ...op.f64Store(offset),
];

const code = [
  ...op.get,
  XI,
  ...v.splatF64,
  ...op.set,
  X,
  ...op.get,
  YI,
  ...v.splatF64,
  ...op.set,
  Y,
  ...op.get,
  ZI,
  ...v.splatF64,
  ...op.set,
  Z,
  ...op.get,
  REP,
  ...v.splatF64,
  ...op.set,
  R,
  ...op.get,
  RANGE2,
  ...v.splatF64,
  ...op.set,
  RR,
  0x44,
  ...new Uint8Array(Float64Array.of(1).buffer),
  ...v.splatF64,
  ...op.set,
  ONE,
  // Byte offsets: O from lo, ENDPAIRS after the last whole pair, ENDALL after the run.
  ...op.get,
  LO,
  ...op.i32,
  3,
  ...op.shl,
  ...op.set,
  O,
  ...op.get,
  END,
  ...op.i32,
  3,
  ...op.shl,
  ...op.set,
  ENDALL,
  ...op.get,
  END,
  ...op.get,
  LO,
  ...op.sub,
  ...op.i32,
  0x7e,
  ...op.and,
  ...op.i32,
  3,
  ...op.shl,
  ...op.get,
  O,
  ...op.add,
  ...op.set,
  ENDPAIRS,
  ...op.block,
  ...op.loop,
  ...op.get,
  O,
  ...op.get,
  ENDPAIRS,
  ...op.geU,
  ...op.brIf,
  1,
  ...pairs(v.load, v.store, 16, false),
  ...op.br,
  0,
  ...op.end,
  ...op.end,
  ...op.block,
  ...op.get,
  O,
  ...op.get,
  ENDALL,
  ...op.geU,
  ...op.brIf,
  0,
  ...pairs(v.load64Zero, v.store64Lane0, 8, true),
  ...op.end,
  ...total(AX, 0),
  ...total(AY, 8),
  ...total(AZ, 16),
];

export const MODULE_BYTES =
    moduleBytes('run', [F64, F64, F64, F64, F64, ...Array(9).fill(I32)], [[3, I32], [15, V128]], code);

export class RepelKernel {
  // A RepelKernel for up to `cap` notes, or null where WebAssembly or its SIMD is missing
  // (script does the work then).
  static create(cap) {
    return orNull(() => new RepelKernel(cap));
  }

  constructor(cap) {
    const bytes = 24 + 6 * cap * 8;
    this.memory = new WebAssembly.Memory({ initial: Math.ceil(bytes / PAGE) });
    this.run = wasmExports(MODULE_BYTES, this.memory).run;
    const b = this.memory.buffer;
    // The run's sums, then the packed positions and pushes.
    this.out = new Float64Array(b, 0, 3);
    [this.px, this.py, this.pz, this.qx, this.qy, this.qz] =
        [0, 1, 2, 3, 4, 5].map((k) => new Float64Array(b, 24 + k * cap * 8, cap));
  }
}
