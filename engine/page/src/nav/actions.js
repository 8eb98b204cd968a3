// Rules behind some of the palette's actions, DOM-free: a theme's settings and the text a note
// sends to the phone.
import {THEMES} from '../colors.js';
import {cleanMd} from '../study/notes.js';

const DARK = {
  bg: '#05070e',
  bg2: '#0b1020',
  accent: '#7fe7ff'
};

// The settings a theme changes: its palette, and its own background where it has one; leaving
// a paper theme for one without its own background goes back to the dark default.
export function themeChanges(cfg, key) {
  const t = Object.hasOwn(THEMES, key) ? THEMES[key] : null;
  if (!t) return null;
  const out = { palette: key };
  if (t.bg) Object.assign(out, { bg: t.bg, bg2: t.bg2, accent: t.accent });
  else if (Object.values(THEMES).some((x) => x.bg && x.bg === cfg.bg)) Object.assign(out, DARK);
  return out;
}

export const PHONE_CHARS = 900;

// A note's text for a phone notification: without front matter, as plain text, the first 900
// characters.
export function phoneText(md) {
  let t = String(md ?? '').replace(/^\uFEFF+/, '').replace(/\r\n?/g, '\n');
  const fm = /^---\n[\s\S]*?\n---(?:\n|$)/.exec(t);
  if (fm) t = t.slice(fm[0].length);
  const lines = [];
  let fence = false;
  for (const line of t.split('\n')) {
    if (/^\s*(```|~~~)/.test(line)) {
      fence = !fence;
      continue;
    }
    const s =
        cleanMd(fence ? line : line.replace(/^\s{0,3}(#{1,6}\s+|>\s?|[-*+]\s+\[[ xX]\]\s+|[-*+]\s+|\d+[.)]\s+)/, ''));
    if (s) lines.push(s);
  }
  return Array.from(lines.join('\n')).slice(0, PHONE_CHARS).join('');
}
