// The phone panel: switch the phone link on or off, show the private app address as a QR code,
// send it to the phone, and the calendar subscription address.
import {el, clear} from '../../ui/dom.js';
import {qrSvg} from './qr.js';

export const SENT = 'Sent. Tap the notification on your phone.';
export const NOT_SENT = "Couldn't send it. Is your phone set up for notifications?";
export const PRIVATE_NOTE =
    'Only devices that open this private link get in. Your firewall may ask to let Mind Atlas use private networks: allow it.';
export const ON_PHONE =
    'To keep Mind Atlas on this phone, add it to your Home Screen: tap Share, then Add to Home Screen. The phone keeps its own look and layout; your study progress is shared with the computer.';
export const NOT_LIVE = 'The phone link is part of the live viewer. Open Mind Atlas from the Lumenfold app to use it.';

// Only an http(s) address is shown as a link to copy or encode.
export function webAddress(s) {
  try {
    const u = new URL(String(s));
    return u.protocol === 'http:' || u.protocol === 'https:' ? String(s) : '';
  } catch {
    return '';
  }
}

async function copy(text, c) {
  try {
    await navigator.clipboard.writeText(text);
    c.toast('Copied.');
  } catch {
    c.toast('Copy did not work here. Select the address and copy it by hand.');
  }
}

export class PhonePanel {
  constructor(center) {
    this.c = center;
    this.win = null;
    this.state = null;
    this.busy = false;
  }

  async open() {
    const c = this.c;
    this.win = c.wm.open('phone', { title: 'Phone link', w: 340, y: 90, cls: 'nc-phone' });
    this.state = null;
    this.render();
    if (!c.live || c.app.mode.phone) return;
    try {
      this.state = await c.client.get('/phonelink');
    } catch (err) {
      this.state = { on: false, error: err.message };
    }
    this.render();
  }

  async set(body) {
    const c = this.c;
    if (this.busy) return;
    this.busy = true;
    try {
      this.state = await c.client.post('/phonelink', body);
    } catch (err) {
      if (body.send) c.toast(NOT_SENT);
      else this.state = {...(this.state || {}), error: err.message };
      return;
    } finally {
      this.busy = false;
    }
    if (body.send) c.toast(SENT);
    this.render();
  }

  render() {
    if (!this.win) return;
    const c = this.c;
    const body = clear(this.win.body);
    if (c.app.mode.phone) {
      body.append(el('p', { cls: 'nc-note', attrs: { id: 'phone-home' }, text: ON_PHONE }));
      return;
    }
    if (!c.live) {
      body.append(el('p', { cls: 'nc-note', text: NOT_LIVE }));
      return;
    }
    const s = this.state;
    if (!s) {
      body.append(el('p', { cls: 'nc-note', text: 'Asking Mind Atlas…' }));
      return;
    }
    const app = webAddress(s.app);
    if (!s.on || !app) {
      body.append(
          el('p', { text: 'Open Mind Atlas on your phone over your home Wi-Fi.' }),
          el('button', {
            cls: 'btn',
            text: 'Turn on the phone link',
            attrs: { id: 'phone-on' },
            on: { click: () => this.set({ on: true }) }
          }),
          s.error ? el('p', { cls: 'nc-error', attrs: { id: 'phone-error' }, text: String(s.error) }) : null,
          el('p', { cls: 'nc-note', text: PRIVATE_NOTE }),
      );
      return;
    }
    let code;
    try {
      code = el('div', { cls: 'nc-qr', attrs: { id: 'phone-qr' } }, [qrSvg(app)]);
    } catch (err) {
      code = el('p', { cls: 'nc-error', text: err.message });
    }
    const ics = webAddress(s.ics);
    body.append(
        el('p', { text: 'Scan this with your phone’s camera:' }),
        code,
        el('div', { cls: 'nc-addr' },
           [
             el('code', { attrs: { id: 'phone-app' }, text: app }),
             el('button', { cls: 'nc-mini', text: 'Copy', on: { click: () => copy(app, c) } }),
           ]),
        el('div', { cls: 'nc-row' },
           [
             c.phone ? el('button', {
               cls: 'btn',
               text: 'Send the link to my phone',
               attrs: { id: 'phone-send' },
               on: { click: () => this.set({ send: true }) }
             }) :
                       null,
             el('button', {
               cls: 'btn ghost',
               text: 'Turn off',
               attrs: { id: 'phone-off' },
               on: { click: () => this.set({ on: false }) }
             }),
           ]),
        ics ? el('div', { cls: 'nc-sub' },
                 [
                   el('div', { cls: 'nc-title', text: 'Also: subscribe to your calendar' }),
                   el('div', { cls: 'nc-addr' },
                      [
                        el('code', { attrs: { id: 'phone-ics' }, text: ics }),
                        el('button', { cls: 'nc-mini', text: 'Copy', on: { click: () => copy(ics, c) } }),
                      ]),
                 ]) :
              null,
        el('p', { cls: 'nc-note', text: PRIVATE_NOTE }),
    );
  }
}
