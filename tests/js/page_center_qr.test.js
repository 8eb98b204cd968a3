import { test } from 'node:test';
import assert from 'node:assert/strict';
import jsQR from 'jsqr';
import { qrMatrix, qrPath, byteString, QUIET, TOO_LONG } from '../../engine/page/src/tools/phone/qr.js';

// The code as pixels (4 per module, quiet zone white), read back by an independent decoder.
function decode(m, scale = 4) {
  const n = (m.size + 2 * QUIET) * scale;
  const px = new Uint8ClampedArray(n * n * 4).fill(255);
  for (let r = 0; r < m.size; r++) for (let c = 0; c < m.size; c++) {
    if (!m.dark[r * m.size + c]) continue;
    for (let y = 0; y < scale; y++) for (let x = 0; x < scale; x++) {
      const o = (((r + QUIET) * scale + y) * n + (c + QUIET) * scale + x) * 4;
      px[o] = px[o + 1] = px[o + 2] = 0;
    }
  }
  return jsQR(px, n, n);
}

test('phone addresses encode and read back byte for byte, at the smallest version that holds them', () => {
  const cases = [
    ['http://192.168.1.20:8770/AbCdEfGhIjKlMnOpQrStUvWx/app', 4],
    ['http://10.0.0.5:8771/-_-_-_-_-_-_-_-_-_-_-_-_/app', 4],
    ['x', 1],
    ['http://192.168.1.20:8770/é漢字😀', 3],
  ];
  for (const [text, version] of cases) {
    const m = qrMatrix(text);
    assert.equal(m.version, version, text);
    assert.equal(m.size, 17 + 4 * version);
    const got = decode(m);
    assert.ok(got, `decoded ${text}`);
    assert.deepEqual([...got.binaryData], [...new TextEncoder().encode(text)], text);
  }
});

test('past version 10 at level M the address is refused with a sentence', () => {
  // Version 10-M holds 213 bytes in byte mode.
  assert.equal(qrMatrix('a'.repeat(213)).version, 10);
  assert.throws(() => qrMatrix('a'.repeat(214)), new RegExp(TOO_LONG));
});

test('the SVG path covers exactly the dark modules, row runs merged', () => {
  const m = { size: 3, dark: Uint8Array.from([1, 1, 0, 0, 0, 0, 1, 0, 1]) };
  assert.equal(qrPath(m), `M${QUIET} ${QUIET}h2v1h-2zM${QUIET} ${QUIET + 2}h1v1h-1zM${QUIET + 2} ${QUIET + 2}h1v1h-1z`);
  assert.equal(byteString('é'), '\u00c3\u00a9');
});
