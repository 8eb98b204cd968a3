// Screenshot (P): the network as a PNG, saved by the engine in the live view, else downloaded.
import {toast} from '../../ui/dom.js';
import {composeFrame, todayText} from '../../nav/view/compose.js';

// Saves a finished picture: through the engine in the live view (the toast names the file),
// else as a download named `fileName`. Resolves to the saved path, or null.
export async function savePicture(ctx, out, fileName) {
  const app = ctx.app;
  const png = out.toDataURL('image/png');
  if (!app.mode?.live) {
    const a = document.createElement('a');
    a.href = png;
    a.download = fileName;
    a.click();
    return null;
  }
  try {
    const r = await ctx.client.post('/screenshot', { png });
    toast(`Screenshot saved to ${r.path}`, 5000);
    return r.path;
  } catch (err) {
    console.warn('Mind Atlas: screenshot not saved:', err.message);
    toast("Couldn't save the screenshot.");
    return null;
  }
}

export async function screenshot(ctx) {
  const app = ctx.app, g = app.graph;
  const out = document.createElement('canvas');
  out.width = app.canvas.width;
  out.height = app.canvas.height;
  const date = todayText();
  composeFrame(app, out, `${app.doc.vault || 'Mind Atlas'} · ${date}`);
  // A camera flash.
  for (let i = 0; i < g.n; i++)
    if (!g.dead[i]) g.flash[i] = Math.max(g.flash[i], 0.6);
  app.interact();
  return savePicture(ctx, out, `Mind Atlas ${date}.png`);
}

export default {
  id: 'screenshot',
  label: 'Screenshot',
  key: 'p',
  open(ctx) {
    screenshot(ctx);
  },
};
