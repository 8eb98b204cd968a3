// Settings: defaults, loading with migration, and the patch arithmetic used to keep several
// windows (and the server's file) in step without one window wiping another's keys.

export const VERSION = 9;

export function defaultSettings({phone = false, reducedMotion = false} = {}) {
  return {
    shape: 'network',
    nodeStyle: 'neuron',
    linkStyle: 'fiber',
    uiScale: 1,
    nodeSize: 1,
    linkWidth: 1,
    linkAlpha: 1,
    glow: 1,
    labels: 16,
    textSize: 11.5,
    panelAlpha: 0.76,
    strength: 1,
    repel: 1,
    cluster: 1,
    spread: 1,
    distance: 30,
    sigAmount: 1,
    sigSpeed: 1,
    spinSpeed: 1,
    sigSize: 1,
    sigGlow: 1,
    dof: 0.6,
    tissue: true,
    nBright: 0.85,
    snap: true,
    gridSize: 16,
    fps: false,
    gfx: phone ? 3 : 4,
    gfxAuto: true,
    colorBy: 'region',
    palette: 'bio',
    colors: {},
    scale: {},
    bg: '#05070e',
    bg2: '#0b1020',
    accent: '#7fe7ff',
    linkColor: 'region',
    linkOne: '#8fb8ff',
    sigColor: 'region',
    sigOne: '#7fe7ff',
    hue: 0,
    sat: 1,
    focusDepth: 1,
    replaySpeed: 1,
    pins: [],
    sound: false,
    volume: 0.6,
    nc: { dnd: false, banners: true, sound: true, desktop: true, phone: true, phoneCowork: false },
    timer: { focus: 25, brk: 5 },
    timerLog: {},
    localRem: [],
    quiz: {},
    note: {
      alpha: 0.95,
      blur: 24,
      size: 14.5,
      lh: 1.65,
      font: 'sys',
      width: 'medium',
      tint: 'graphite',
      props: true,
      backlinks: true,
      openIn: 'tabs'
    },
    signals: !reducedMotion,
    spin: !reducedMotion,
    labelsOn: true,
    follow: true,
    show: { legend: true, feed: true, stats: true },
    panels: {},
    sizes: {},
    v: VERSION,
  };
}

const MERGED = ['show', 'note', 'nc', 'timer'];
const COPIED = ['panels', 'sizes', 'colors', 'scale', 'timerLog', 'quiz'];
const LISTS = ['pins', 'localRem'];

// Keys that belong to one device: on the phone they live only in its own browser storage.
export const DEVICE_KEYS = new Set([
  ...Object.keys(defaultSettings()).filter((k) => !['timerLog', 'localRem', 'quiz', 'pins', 'timer'].includes(k)),
  'panels',
  'sizes',
  'views',
  'autoTheme',
  'amb',
  'tts',
  'sounds',
  'v',
  'petPos',
  'dlg',
]);

export function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function clone(v) {
  return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
}

// A colour from settings goes into style sheets and canvas styles, so only a plain hex colour
// is taken ("#abc" or "#aabbcc"); anything else could carry other CSS with it.
const HEX = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;
export function isHexColor(v) {
  return typeof v === 'string' && HEX.test(v);
}

// Longest own colour scale taken (every mode has fewer buckets).
const SCALE_MAX = 32;

function put(o, k, v) {
  // defineProperty, so a key named "__proto__" stays a plain entry.
  Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true });
}

// A saved value checked against its default: the value to take, or undefined to keep the
// default. Colours (any default that is a hex colour) must be hex colours.
function checked(v, d) {
  if (v === undefined) return undefined;
  if (d === undefined) return clone(v);
  if (typeof d !== typeof v || (d === null) !== (v === null)) return undefined;
  if (typeof v === 'number' && !Number.isFinite(v)) return undefined;
  if (isHexColor(d) && !isHexColor(v)) return undefined;
  return clone(v);
}

const OBJECT_ENTRIES = {
  // Own region colours: group name -> colour.
  colors: (v) => (isHexColor(v) ? v : undefined),
  // Own scales: mode -> list of colours.
  scale: (v) => (Array.isArray(v) && v.length <= SCALE_MAX && v.every(isHexColor) ? v.slice() : undefined),
};

function checkedEntries(v, check) {
  const out = {};
  for (const [k, e] of Object.entries(v)) {
    const c = check(e);
    if (c !== undefined) put(out, k, c);
  }
  return out;
}

// Lays a saved object over the defaults. A saved value of the wrong kind for a known key keeps
// the default, so one bad entry can't break drawing; unknown keys (later tools) are kept.
// Saved objects and pulled ones get the same checks.
export function loadSettings(saved, opts = {}) {
  const cfg = defaultSettings(opts);
  if (!isObject(saved)) return cfg;
  for (const [k, v] of Object.entries(saved)) {
    if (v === undefined) continue;
    const d = cfg[k];
    if (MERGED.includes(k)) {
      if (!isObject(v)) continue;
      for (const [kk, vv] of Object.entries(v)) {
        const c = checked(vv, d[kk]);
        if (c !== undefined) put(d, kk, c);
      }
    } else if (OBJECT_ENTRIES[k]) {
      if (isObject(v)) cfg[k] = checkedEntries(v, OBJECT_ENTRIES[k]);
    } else if (COPIED.includes(k)) {
      if (isObject(v)) cfg[k] = clone(v);
    } else if (LISTS.includes(k)) {
      if (Array.isArray(v)) cfg[k] = clone(v);
    } else {
      const c = checked(v, d);
      if (c !== undefined) put(cfg, k, c);
    }
  }
  const version = Number(saved.v) || 0;
  if (version < 9) cfg.linkStyle = 'fiber';
  if (cfg.shape === 'brain') cfg.shape = 'network';
  cfg.v = VERSION;
  return cfg;
}

const json = (v) => (v === undefined ? 'null' : JSON.stringify(v));

// The patch that turns `known` (what the server is known to hold) into `cfg`, over the keys
// that `shared(k)` accepts. Returns null when nothing changed.
export function computePatch(known, cfg, shared = () => true) {
  const set = {};
  const obj = {};
  const drop = [];
  let any = false;
  for (const k of Object.keys(cfg)) {
    if (!shared(k)) continue;
    const nv = cfg[k];
    const has = Object.prototype.hasOwnProperty.call(known, k);
    const ov = known[k];
    if (has && json(ov) === json(nv)) continue;
    if (has && isObject(ov) && isObject(nv)) {
      const upd = {};
      const del = [];
      for (const [kk, vv] of Object.entries(nv))
        if (json(ov[kk]) !== json(vv) || !(kk in ov)) upd[kk] = vv === undefined ? null : vv;
      for (const kk of Object.keys(ov))
        if (!(kk in nv)) del.push(kk);
      obj[k] = { upd, del };
    } else {
      set[k] = nv === undefined ? null : nv;
    }
    any = true;
  }
  for (const k of Object.keys(known)) {
    if (shared(k) && !Object.prototype.hasOwnProperty.call(cfg, k)) {
      drop.push(k);
      any = true;
    }
  }
  return any ? { set, obj, drop } : null;
}

// What the server does with a patch; used to advance the page's marks and by tests as the
// reference for the server's behaviour.
export function applyPatch(saved, patch) {
  const out = {...saved };
  for (const [k, v] of Object.entries(patch.set || {})) out[k] = v;
  for (const [k, { upd = {}, del = [] }] of Object.entries(patch.obj || {})) {
    const base = isObject(out[k]) ? {...out[k] } : {};
    Object.assign(base, upd);
    for (const d of del) delete base[d];
    out[k] = base;
  }
  for (const k of patch.drop || []) delete out[k];
  return out;
}

// Takes the server's values into cfg for every shared key whose JSON differs from the last
// known one. Objects on both sides are merged: entries gone on the server go, the server's
// entries are laid over. `known` gets the server's values as they are; cfg gets them as
// loading would take them (`take`: the checked object, by default the server's). Returns
// the keys that changed.
export function mergeServerSettings(cfg, known, server, shared = () => true, defaults = {}, take = server) {
  const changed = [];
  const keys = new Set([...Object.keys(server), ...Object.keys(known)]);
  for (const k of keys) {
    if (!shared(k)) continue;
    const sv = server[k];
    if (json(sv) === json(known[k])) continue;
    if (sv === undefined) {
      if (k in defaults) cfg[k] = clone(defaults[k]);
      else delete cfg[k];
      delete known[k];
    } else {
      const tv = Object.prototype.hasOwnProperty.call(take, k) ? take[k] : defaults[k];
      if (isObject(cfg[k]) && isObject(tv)) {
        for (const kk of Object.keys(cfg[k]))
          if (!(kk in tv)) delete cfg[k][kk];
        for (const [kk, vv] of Object.entries(tv)) put(cfg[k], kk, clone(vv));
      } else if (tv === undefined) {
        delete cfg[k];
      } else {
        put(cfg, k, clone(tv));
      }
      put(known, k, clone(sv));
    }
    changed.push(k);
  }
  return changed;
}

export function snapshot(obj, shared = () => true) {
  const out = {};
  for (const [k, v] of Object.entries(obj))
    if (shared(k) && v !== undefined) out[k] = clone(v);
  return out;
}
