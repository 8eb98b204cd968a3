// Just enough of the WebAssembly binary format to write a small function by hand: the page's
// few hot loops that gain most from 128-bit SIMD (glow adding, the layout's repulsion) are
// assembled here at load time, so no toolchain is needed and the bytes stay readable.
// Opcodes: https://webassembly.github.io/spec/core/binary/instructions.html

export const I32 = 0x7f, F32 = 0x7d, F64 = 0x7c, V128 = 0x7b;
// Bytes in a page of WebAssembly memory.
export const PAGE = 65536;

export function uleb(n) {
  const out = [];
  do {
    let b = n & 0x7f;
    n >>>= 7;
    if (n) b |= 0x80;
    out.push(b);
  } while (n);
  return out;
}

export function sleb(n) {
  const out = [];
  for (;;) {
    const b = n & 0x7f;
    n >>= 7;
    if ((n === 0 && !(b & 0x40)) || (n === -1 && b & 0x40)) {
      out.push(b);
      return out;
    }
    out.push(b | 0x80);
  }
}

const VOID = 0x40;
export const op = {
  block: [0x02, VOID],
  loop: [0x03, VOID],
  end: [0x0b],
  br: [0x0c],
  brIf: [0x0d],
  get: [0x20],
  set: [0x21],
  tee: [0x22],
  i32: [0x41],
  eqz: [0x45],
  ltS: [0x48],
  geS: [0x4e],
  geU: [0x4f],
  add: [0x6a],
  sub: [0x6b],
  mul: [0x6c],
  and: [0x71],
  shl: [0x74],
  select: [0x1b],
  if: [0x04, VOID],
  else: [0x05],
  ltU: [0x49],
  ne: [0x47],
  or: [0x72],
  shrS: [0x75],
  shrU: [0x76],
  // i32 loads and stores of whole words (alignment 2, no offset).
  load: [0x28, 2, 0],
  store: [0x36, 2, 0],
  f64Const: (x) => [0x44, ...new Uint8Array(Float64Array.of(x).buffer)],
  f64Eq: [0x61],
  f64Ne: [0x62],
  f64Lt: [0x63],
  f64Gt: [0x64],
  f64Ge: [0x66],
  f64Abs: [0x99],
  f64Ceil: [0x9b],
  f64Floor: [0x9c],
  f64Nearest: [0x9e],
  f64Sub: [0xa1],
  f64Mul: [0xa2],
  f64Div: [0xa3],
  f64Min: [0xa4],
  f64Max: [0xa5],
  f64FromI32: [0xb7],
  i32FromF64: [0xfc, 0x02],
  f32Ge: [0x60],
  f32Ceil: [0x8d],
  f32Floor: [0x8e],
  f32Sqrt: [0x91],
  f32Add: [0x92],
  f32Sub: [0x93],
  f32Mul: [0x94],
  f32FromI32: [0xb2],
  i32FromF32: [0xfc, 0x00],
  f32: (x) => [0x43, ...new Uint8Array(Float32Array.of(x).buffer)],
  // f64 loads and stores take alignment 3 and the offset given.
  f64Load: (offset = 0) => [0x2b, 3, ...uleb(offset)],
  f64Store: (offset = 0) => [0x39, 3, ...uleb(offset)],
  f64Add: [0xa0],
};

// SIMD instructions: 0xfd and the opcode as unsigned LEB128; loads and stores take a memarg
// (alignment 0, offset 0), lane instructions a lane after it.
const simd = (code, ...rest) => [0xfd, ...uleb(code), ...rest];
export const v = {
  load: simd(0x00, 0, 0),
  store: simd(0x0b, 0, 0),
  load32Zero: simd(0x5c, 0, 0),
  store32Lane0: simd(0x5a, 0, 0, 0),
  load64Zero: simd(0x5d, 0, 0),
  store64Lane0: simd(0x5b, 0, 0, 0),
  const : (bytes) => simd(0x0c, ...bytes),
  constF32: (...xs) => simd(0x0c, ...new Uint8Array(Float32Array.from(xs).buffer)),
  load32Lane: (lane) => simd(0x56, 0, 0, lane),
  splat32: simd(0x11),
  splatF32: simd(0x13),
  extract32: (lane) => simd(0x1b, lane),
  shl32: simd(0xab),
  add32: simd(0xae),
  minU32: simd(0xb7),
  i32FromF32: simd(0xf8),
  sqrtF32: simd(0xe3),
  addF32: simd(0xe4),
  mulF32: simd(0xe6),
  splat16: simd(0x10),
  splatF64: simd(0x14),
  extractF64: (lane) => simd(0x21, lane),
  ltF64: simd(0x49),
  and: simd(0x4e),
  narrowU: simd(0x66),
  addSatU8: simd(0x70),
  extendLowU: simd(0x89),
  extendHighU: simd(0x8a),
  shrU16: simd(0x8d),
  mul16: simd(0x95),
  sqrtF64: simd(0xef),
  addF64: simd(0xf0),
  subF64: simd(0xf1),
  mulF64: simd(0xf2),
  divF64: simd(0xf3),
};

const section = (id, bytes) => [id, ...uleb(bytes.length), ...bytes];
const vec = (items) => [...uleb(items.length), ...items.flat()];
const name = (s) => vec([...s].map((c) => [c.charCodeAt(0)]));

// A module of one function `fn` taking `params` (value types) and returning nothing, with
// `locals` ([count, type] runs) and `code` (its instructions, without the final end), over a
// memory imported as env.memory.
export function moduleBytes(fn, params, locals, code) {
  const body = [...vec(locals.map(([count, type]) => [...uleb(count), type])), ...code, ...op.end];
  return new Uint8Array([
    0x00,
    0x61,
    0x73,
    0x6d,
    0x01,
    0x00,
    0x00,
    0x00,
    ...section(1, vec([[0x60, ...vec(params.map((t) => [t])), 0]])),
    ...section(2, vec([[...name('env'), ...name('memory'), 0x02, 0x00, 0x01]])),
    ...section(3, vec([[0]])),
    ...section(7, vec([[...name(fn), 0x00, 0]])),
    ...section(10, vec([[...uleb(body.length), ...body]])),
  ]);
}

// The exports of a module of `bytes` over `memory` (as env.memory).
export function wasmExports(bytes, memory) {
  return new WebAssembly.Instance(new WebAssembly.Module(bytes), { env: { memory } }).exports;
}

// make(), or null where it throws (no WebAssembly, or no SIMD in it): callers fall back to script.
export function orNull(make) {
  try {
    return make();
  } catch {
    return null;
  }
}
