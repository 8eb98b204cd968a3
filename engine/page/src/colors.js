// Colours: the themes, light mode, the user's hue and saturation shift and the colour-by modes.

export const THEMES = {
  bio: {name: 'Bioluminescent', colors: null},
  autumn: {
    name: 'Autumn',
    colors: [
      '#e8743b', '#d9a441', '#b5523b', '#f2c14e', '#a0522d', '#c97b4a', '#e6b655', '#8f3b1b', '#f29e4c', '#cc6b49',
      '#d4a373', '#b8860b'
    ]
  },
  winter: {
    name: 'Winter',
    colors: [
      '#a8d8ff', '#7fb5e6', '#d6ecff', '#5f8fd1', '#b9c7e8', '#8ad1e8', '#e3f2fd', '#6f9fd8', '#9bb6d9', '#c3e0f5',
      '#7aa5c9', '#b0c4de'
    ]
  },
  spring: {
    name: 'Spring',
    colors: [
      '#8fe388', '#ffb5c2', '#ffe66d', '#a0e7e5', '#b4a7ff', '#ffaf87', '#c7f464', '#ff9ecf', '#7ed6a5', '#ffd3a5',
      '#9ad0ec', '#e0bbff'
    ]
  },
  spooky: {
    name: 'Spooky',
    colors: [
      '#ff7518', '#9b5de5', '#39ff14', '#ff3b3b', '#b388ff', '#ffb000', '#7cfc00', '#ff4f9a', '#8a2be2', '#ffd166',
      '#00f5d4', '#f15bb5'
    ]
  },
  neon: {
    name: 'Neon',
    colors: [
      '#00f5ff', '#ff00e6', '#39ff14', '#fffb00', '#ff3131', '#7b61ff', '#00ff9f', '#ff8a00', '#1f51ff', '#ff5ef7',
      '#ccff00', '#00d4ff'
    ]
  },
  pastel: {
    name: 'Pastel',
    colors: [
      '#ffd1dc', '#cde7ff', '#d5f5d0', '#fff1b8', '#e5d4ff', '#ffdcc2', '#c9f2ef', '#f7c8e0', '#dfe7fd', '#fde2e4',
      '#e2ece9', '#f0efeb'
    ]
  },
  ocean: {
    name: 'Ocean',
    colors: [
      '#00b4d8', '#48cae4', '#0077b6', '#90e0ef', '#2ec4b6', '#4ea8de', '#56cfe1', '#64dfdf', '#5390d9', '#80ffdb',
      '#3a86ff', '#72efdd'
    ]
  },
  ember: {
    name: 'Ember',
    colors: [
      '#ff4d00', '#ff7b00', '#ffa200', '#ffc300', '#e85d04', '#dc2f02', '#f48c06', '#ffba08', '#d00000', '#faa307',
      '#ff6d00', '#ff9e00'
    ]
  },
  aurora: {
    name: 'Aurora',
    colors: [
      '#4fffb0', '#7c9dff', '#b388ff', '#5ee0ff', '#9fffd9', '#c77dff', '#48bfe3', '#80ffdb', '#72efdd', '#e0aaff',
      '#64dfdf', '#5390d9'
    ]
  },
  mono: {
    name: 'Mono',
    colors: [
      '#f0f2f7', '#c9cfe0', '#a5adc2', '#8891a8', '#dfe3ec', '#b4bbcc', '#9aa3b8', '#e8ebf2', '#cfd4e2', '#7d869c',
      '#bfc5d4', '#acb3c5'
    ]
  },
  sunset: {
    name: 'Sunset',
    colors: [
      '#ff6b6b', '#feca57', '#ff9ff3', '#f368e0', '#ff9f43', '#ee5253', '#fd79a8', '#fdcb6e', '#e17055', '#fab1a0',
      '#ff7675', '#ffeaa7'
    ]
  },
  blueprint: {
    name: 'Blueprint',
    colors: [
      '#e0f0ff', '#9ecbff', '#5fa8ff', '#cfe6ff', '#7fbfff', '#b8dcff', '#4d94ff', '#a8d1ff', '#dbeeff', '#6fb3ff',
      '#c2e0ff', '#8ec5ff'
    ]
  },
  paper: {
    name: 'Paper',
    colors: [
      '#c0392b', '#2980b9', '#27ae60', '#8e44ad', '#d35400', '#16a085', '#2c3e50', '#b7950b', '#7f8c8d', '#a93226',
      '#1f618d', '#196f3d'
    ],
    bg: '#f4f1ea',
    bg2: '#fbf9f4',
    accent: '#2457a6'
  },
  sepia: {
    name: 'Sepia',
    colors: [
      '#704214', '#8b5a2b', '#a0522d', '#5c4033', '#9c6b3f', '#7b3f00', '#6f4e37', '#8d6e63', '#a47551', '#5d4037',
      '#795548', '#b08968'
    ],
    bg: '#efe4cf',
    bg2: '#f7efdf',
    accent: '#7b4a1e'
  },
};

export function parseHex(hex) {
  let h = String(hex || '').trim().replace(/^#/, '');
  if (h.length === 3) h = h.split('').map((c) => c + c).join('');
  if (!/^[0-9a-f]{6}$/i.test(h)) return null;
  const v = parseInt(h, 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

export function toHex([r, g, b]) {
  const c = (x) => Math.max(0, Math.min(255, Math.round(x))).toString(16).padStart(2, '0');
  return `#${c(r)}${c(g)}${c(b)}`;
}

// Relative brightness on 0..1 from the sRGB channels, without linearising.
export function luminance(hex) {
  const rgb = parseHex(hex);
  if (!rgb) return 0;
  return (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]) / 255;
}

export function isLightBackground(bg) {
  return luminance(bg) > 0.5;
}

export function rgbToHsl([r, g, b]) {
  r /= 255;
  g /= 255;
  b /= 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
  }
  return [h, s, l];
}

export function hslToRgb([h, s, l]) {
  h = ((h % 360) + 360) % 360;
  const c = (1 - Math.abs(2 * l - 1)) * s;
  const x = c * (1 - Math.abs(((h / 60) % 2) - 1));
  const m = l - c / 2;
  const [r, g, b] = h < 60 ? [c, x, 0] :
      h < 120              ? [x, c, 0] :
      h < 180              ? [0, c, x] :
      h < 240              ? [0, x, c] :
      h < 300              ? [x, 0, c] :
                             [c, 0, x];
  return [(r + m) * 255, (g + m) * 255, (b + m) * 255];
}

// Light mode ink: same hue, a little more saturated, and dark enough to read on paper.
export function ink(hex) {
  const rgb = parseHex(hex);
  if (!rgb) return hex;
  const [h, s, l] = rgbToHsl(rgb);
  return toHex(hslToRgb([h, Math.min(1, s * 1.1), l > 0.4 ? 0.34 : l]));
}

export function shift(hex, hue = 0, sat = 1) {
  if (!hue && sat === 1) return hex;
  const rgb = parseHex(hex);
  if (!rgb) return hex;
  const [h, s, l] = rgbToHsl(rgb);
  return toHex(hslToRgb([h + hue, Math.max(0, Math.min(1, s * sat)), l]));
}

// A region's colour: the user's own, then the theme's, then the document's.
export function regionColor(group, index, cfg) {
  const own = cfg.colors && cfg.colors[group.name];
  if (own && parseHex(own)) return own;
  const theme = THEMES[cfg.palette];
  if (theme && theme.colors) return theme.colors[index % theme.colors.length];
  return group.color;
}

export function finalColor(hex, cfg, light) {
  const c = shift(hex, cfg.hue || 0, cfg.sat ?? 1);
  return light ? ink(c) : c;
}

const DAY = 86400;

export const COLOR_MODES = {
  region: {name: 'Region', labels: []},
  recent: {
    name: 'Recently edited',
    labels: ['Under 1 day', 'Under 3 days', 'Under a week', 'Under a month', 'Under 3 months', 'Older'],
    dark: ['#ff5e7e', '#ffa26b', '#ffd166', '#7dffa1', '#5ee0ff', '#5a6582'],
    light: ['#c81e45', '#c2591c', '#a07a00', '#1f8a4c', '#1c6fa8', '#8a93a8']
  },
  links: {
    name: 'Links',
    labels: ['0-1 links', '2-3 links', '4-7 links', '8-15 links', '16-31 links', '32+ links'],
    dark: ['#5a6582', '#5ee0ff', '#7dffa1', '#ffd166', '#ffa26b', '#ff5e7e'],
    light: ['#8a93a8', '#1c6fa8', '#1f8a4c', '#a07a00', '#c2591c', '#c81e45']
  },
  type: {
    name: 'Note type',
    labels: null,
    dark: ['#ffd166', '#ff9b5e', '#7c9dff', '#5ee0ff', '#ff5e7e', '#f2a0ff', '#ff7ab6', '#9aa3b8'],
    light: ['#a07a00', '#c2591c', '#3a55c9', '#1c6fa8', '#c81e45', '#9b3bb0', '#c22f78', '#6b7387']
  },
  due: {
    name: 'Due date',
    labels: ['Overdue', 'Due today', 'Next 3 days', 'This week', 'Later', 'Past', 'No due date'],
    dark: ['#ff3b5c', '#ff9b3b', '#ffd166', '#7dffa1', '#5ee0ff', '#6b7590', '#3a4257'],
    light: ['#c4112f', '#c25a0c', '#a07a00', '#1f8a4c', '#1c6fa8', '#8a93a8', '#b5bac6']
  },
  mastery: {
    name: 'Mastery',
    labels: ['90% and up', '70-89%', '50-69%', 'Needs work', 'Not tested'],
    dark: ['#4fffb0', '#b8ff6b', '#ffd166', '#ff5e7e', '#3a4257'],
    light: ['#1f8a4c', '#5f8a00', '#a07a00', '#c81e45', '#b5bac6']
  },
  cluster: {
    name: 'Topics',
    labels: ['Topic 1', 'Topic 2', 'Topic 3', 'Topic 4', 'Topic 5', 'Topic 6', 'Topic 7', 'Everything else'],
    dark: ['#5ee0ff', '#ff9b5e', '#b388ff', '#7dffa1', '#ff5e7e', '#ffd166', '#ffb3f0', '#3a4257'],
    light: ['#1c6fa8', '#c2591c', '#6a3bc4', '#1f8a4c', '#c81e45', '#a07a00', '#b0417f', '#b5bac6']
  },
};

// The bucket of a note under a colour mode. Modes fed by later tools (due dates, quiz scores,
// topics) read them from `extra` and fall into their neutral bucket until they exist.
export function colorBucket(
    mode, {m = 0, links = 0, layer = 0, now = Date.now() / 1000, due = null, score = null, topic = -1} = {}) {
  switch (mode) {
    case 'recent': {
      const age = now - m;
      return age < DAY ? 0 : age < 3 * DAY ? 1 : age < 7 * DAY ? 2 : age < 30 * DAY ? 3 : age < 90 * DAY ? 4 : 5;
    }
    case 'links': return links <= 1 ? 0 : links <= 3 ? 1 : links <= 7 ? 2 : links <= 15 ? 3 : links <= 31 ? 4 : 5;
    case 'type': return layer;
    case 'due': {
      if (due === null || due === undefined) return 6;
      if (due.done) return 5;
      const days = due.days;
      return days < 0 ? 0 : days < 1 ? 1 : days <= 3 ? 2 : days <= 7 ? 3 : 4;
    }
    case 'mastery':
      if (score === null || score === undefined) return 4;
      return score >= 0.9 ? 0 : score >= 0.7 ? 1 : score >= 0.5 ? 2 : 3;
    case 'cluster': return topic >= 0 && topic < 7 ? topic : 7;
    default: return -1;
  }
}

export function modeScale(mode, cfg, light) {
  const own = cfg.scale && cfg.scale[mode];
  const def = COLOR_MODES[mode];
  if (!def || !def.dark) return null;
  if (Array.isArray(own) && own.length === def.dark.length && own.every((c) => parseHex(c))) return own;
  return light ? def.light : def.dark;
}

export function rgba(hex, a) {
  const rgb = parseHex(hex) || [255, 255, 255];
  return `rgba(${rgb[0]},${rgb[1]},${rgb[2]},${a})`;
}
