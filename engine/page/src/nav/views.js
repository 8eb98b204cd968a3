// Saved views (settings key `views`): a shape, a camera, a colour mode, the switched-off
// groups, the focused and the selected note, under a name. DOM-free.

export const MAX_VIEWS = 12;
export const NAME_MAX = 40;

const round3 = (x) => Math.round(Number(x) * 1000) / 1000;
const str = (x, max = 1000) => (typeof x === 'string' && x.length <= max ? x : null);
const num = (x) => (typeof x === 'number' && Number.isFinite(x) ? x : null);

// A view's name: trimmed, blanks made one, at most 40 characters; empty gives "View N", N
// being the first number no view of that name holds.
export function viewName(name, views = []) {
  const s = String(name ?? '').replace(/\s+/g, ' ').trim().slice(0, NAME_MAX).trim();
  if (s) return s;
  const taken = new Set(views.map((v) => v.name.toLowerCase()));
  let n = views.length + 1;
  while (taken.has(`view ${n}`)) n++;
  return `View ${n}`;
}

// The view of the page now. `state`: {shape, colorBy, cam: {yaw, pitch, wantDist, wx, wy, wz},
// off: names of switched-off groups, focus, sel: note paths or null}.
export function makeView(name, state, views = []) {
  const cam = state.cam;
  return {
    name: viewName(name, views),
    shape: state.shape,
    yaw: round3(cam.yaw),
    pitch: round3(cam.pitch),
    dist: Math.round(cam.wantDist),
    target: [Math.round(cam.wx), Math.round(cam.wy), Math.round(cam.wz)],
    colorBy: state.colorBy,
    off: [...state.off],
    focus: state.focus ?? null,
    sel: state.sel ?? null,
  };
}

// The list with `view` saved: one of the same name (ignoring case) is replaced in its place;
// past twelve the oldest goes.
export function saveView(views, view) {
  const out = views.slice();
  const at = out.findIndex((v) => v.name.toLowerCase() === view.name.toLowerCase());
  if (at >= 0) out[at] = view;
  else out.push(view);
  return out.slice(Math.max(0, out.length - MAX_VIEWS));
}

// The saved list as read from settings (another window, an older page, a hand-edited file):
// entries that aren't views are dropped, fields out of kind become their empty value.
export function cleanViews(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const v of list) {
    if (!v || typeof v !== 'object' || Array.isArray(v)) continue;
    const name = str(v.name, NAME_MAX);
    if (!name || !name.trim()) continue;
    const t = Array.isArray(v.target) && v.target.length === 3 && v.target.every((x) => num(x) !== null) ? v.target :
                                                                                                           [0, 0, 0];
    out.push({
      name,
      shape: str(v.shape, 40) || 'network',
      yaw: num(v.yaw) ?? 0.6,
      pitch: Math.max(-1.45, Math.min(1.45, num(v.pitch) ?? 0.22)),
      dist: Math.max(40, Math.min(4000, num(v.dist) ?? 600)),
      target: t.slice(),
      colorBy: str(v.colorBy, 40) || 'region',
      off: Array.isArray(v.off) ? v.off.filter((x) => typeof x === 'string' && x.length <= 500).slice(0, 500) : [],
      focus: str(v.focus),
      sel: str(v.sel),
    });
  }
  return out.slice(Math.max(0, out.length - MAX_VIEWS));
}
