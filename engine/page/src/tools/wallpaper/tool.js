// Wallpapers: the network redrawn at a screen's size on the background gradient, saved like a
// screenshot; the view returns to the window's size afterwards.
import {composeFrame, todayText} from '../../nav/view/compose.js';
import {savePicture} from '../shot/tool.js';

export const WALLPAPERS = Object.freeze({
  desktop: {w: 1920, h: 1080, ratio: 2, label: '4K wallpaper'},
  phone: {w: 393, h: 852, ratio: 3, label: 'Phone wallpaper'},
});

export function wallpaper(ctx, kind) {
  const app = ctx.app, size = WALLPAPERS[kind];
  const canvas = app.canvas;
  const out = document.createElement('canvas');
  out.width = size.w * size.ratio;
  out.height = size.h * size.ratio;
  const keep = { w: app.w, h: app.h };
  try {
    app.w = size.w;
    app.h = size.h;
    app.dpr = size.ratio;
    canvas.width = out.width;
    canvas.height = out.height;
    app.renderer.tissueFor = '';
    app.cam.project(app.graph, app.w, app.h);
    app.renderer.frame(app.ctx, performance.now());
    composeFrame(app, out, `${app.doc.vault || 'Mind Atlas'} · ${todayText()}`);
  } finally {
    app.resize(keep.w, keep.h);
  }
  return savePicture(ctx, out, `Mind Atlas ${size.label} ${todayText()}.png`);
}

export const desktopWallpaper = {
  id: 'wallpaper-4k',
  label: '4K wallpaper',
  open(ctx) {
    wallpaper(ctx, 'desktop');
  },
};

export const phoneWallpaper = {
  id: 'wallpaper-phone',
  label: 'Phone wallpaper',
  open(ctx) {
    wallpaper(ctx, 'phone');
  },
};
