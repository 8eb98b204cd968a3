// QR codes for the phone link: byte mode (the text's UTF-8 bytes), error correction level M,
// versions 1 to 10, drawn as SVG rectangles (never markup from the text).
import qrcode from 'qrcode-generator';

export const MAX_VERSION = 10;
export const QUIET = 4;
export const TOO_LONG = 'That address is too long for a QR code.';

// The text's UTF-8 bytes as one character per byte: the encoder's byte mode takes each
// character's low eight bits.
export function byteString(text) {
  let s = '';
  for (const b of new TextEncoder().encode(String(text))) s += String.fromCharCode(b);
  return s;
}

// { version, size, dark: Uint8Array (row-major) }; throws TOO_LONG past version 10.
export function qrMatrix(text) {
  const data = byteString(text);
  for (let v = 1; v <= MAX_VERSION; v++) {
    const q = qrcode(v, 'M');
    q.addData(data, 'Byte');
    try {
      q.make();
    } catch {
      continue; // doesn't fit this version
    }
    const size = q.getModuleCount();
    const dark = new Uint8Array(size * size);
    for (let r = 0; r < size; r++)
      for (let c = 0; c < size; c++) dark[r * size + c] = q.isDark(r, c) ? 1 : 0;
    return { version: v, size, dark };
  }
  throw new Error(TOO_LONG);
}

// One SVG path of the dark modules, in module units with the quiet zone around.
export function qrPath(m) {
  const parts = [];
  for (let r = 0; r < m.size; r++) {
    for (let c = 0; c < m.size; c++) {
      if (!m.dark[r * m.size + c]) continue;
      let run = 1;
      while (c + run < m.size && m.dark[r * m.size + c + run]) run++;
      parts.push(`M${c + QUIET} ${r + QUIET}h${run}v1h-${run}z`);
      c += run - 1;
    }
  }
  return parts.join('');
}

const SVG = 'http://www.w3.org/2000/svg';

// An <svg> element of the code (black on white, as phone cameras read best).
export function qrSvg(text, px = 220) {
  const m = qrMatrix(text);
  const n = m.size + 2 * QUIET;
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', `0 0 ${n} ${n}`);
  svg.setAttribute('width', String(px));
  svg.setAttribute('height', String(px));
  svg.setAttribute('shape-rendering', 'crispEdges');
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', 'QR code of the phone link');
  const bg = document.createElementNS(SVG, 'rect');
  bg.setAttribute('width', String(n));
  bg.setAttribute('height', String(n));
  bg.setAttribute('fill', '#ffffff');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', qrPath(m));
  path.setAttribute('fill', '#000000');
  svg.append(bg, path);
  return svg;
}
