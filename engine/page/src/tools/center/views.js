// The center's windows, made once per page and tied to the center: its panel, quick capture and
// the phone panel open from one another.
import {centerFor} from './center.js';
import {CenterPanel} from './panel.js';
import {CaptureForm} from '../capture/capture.js';
import {PhonePanel} from '../phone/phone.js';

const views = new WeakMap();

function viewsFor(ctx) {
  const c = centerFor(ctx);
  let v = views.get(c);
  if (!v) {
    v = {};
    v.capture = new CaptureForm(c);
    v.phone = new PhonePanel(c, ctx.host);
    v.panel = new CenterPanel(c, {
      openCapture: () => v.capture.open(),
      openPhone: () => v.phone.open(),
      openTimer: () => c.app.tools?.open('mini-timer')
    });
    c.onOpenPanel = () => v.panel.open();
    c.onOpenTimer = () => v.panel.open();
    views.set(c, v);
  }
  return v;
}

export const panelFor = (ctx) => viewsFor(ctx).panel;
export const captureFor = (ctx) => viewsFor(ctx).capture;
export const phoneFor = (ctx) => viewsFor(ctx).phone;
export {viewsFor};
