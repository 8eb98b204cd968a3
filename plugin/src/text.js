// Text helpers shared by the tools.

// The first n UTF-16 units of s, never ending between the two halves of a surrogate pair (a
// lone half would reach the service as an invalid character).
export function cutText(s, n) {
  if (s.length <= n) return s;
  let end = n;
  const c = s.charCodeAt(end - 1);
  if (c >= 0xd800 && c <= 0xdbff) end -= 1;
  return s.slice(0, end);
}

const utf8 = new TextEncoder();

// The longest prefix of s whose UTF-8 form fits in max bytes, cut at a character boundary.
export function fitBytes(s, max) {
  if (utf8.encode(s).length <= max) return s;
  let out = '';
  let used = 0;
  for (const ch of s) {
    const n = utf8.encode(ch).length;
    if (used + n > max) break;
    out += ch;
    used += n;
  }
  return out;
}
