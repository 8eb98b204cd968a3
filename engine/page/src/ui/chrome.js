// The page's own window chrome: the title bar inside our window or an app-mode browser, and
// keeping the web view from acting like a browser (context menu, developer keys).
import {el, isTyping} from './dom.js';
import {safeExternal} from '../data.js';

// The native side of our own window, when there is one: named operations, one argument.
export function bridgeCall(name, arg) {
  const bridge = window.mindAtlasBridge;
  if (!bridge || typeof bridge[name] !== 'function') return Promise.reject(new Error('no window bridge'));
  return Promise.resolve(arg === undefined ? bridge[name]() : bridge[name](arg));
}

export function isDevKey(e) {
  const k = (e.key || '').toLowerCase();
  if (e.key === 'F12') return true;
  if (e.ctrlKey && e.shiftKey && (k === 'i' || k === 'j' || k === 'c')) return true;
  if (e.ctrlKey && !e.shiftKey && k === 'u') return true;
  return false;
}

export function installGuards(host) {
  if (!host) return;
  window.addEventListener('contextmenu', (e) => {
    if (!isTyping(e.target)) e.preventDefault();
  });
  window.addEventListener('keydown', (e) => {
    if (!isDevKey(e)) return;
    // Ctrl+U underlines in a text field; the other keys are never the page's.
    if (e.ctrlKey && !e.shiftKey && isTyping(e.target)) return;
    e.preventDefault();
    e.stopPropagation();
  }, true);
}

// Opens an address outside the page: obsidian:// through the window bridge (or the browser),
// http(s) in the default browser; anything else is ignored.
export function openExternal(url, host) {
  const s = String(url || '');
  const isObsidian = s.startsWith('obsidian://');
  const web = safeExternal(s);
  if (!isObsidian && !web) return false;
  if (host === 'webview') {
    bridgeCall('open_external', isObsidian ? s : web).catch(() => {});
    return true;
  }
  if (isObsidian) window.location.href = s;
  else window.open(web, '_blank', 'noopener,noreferrer');
  return true;
}

export function buildTitleBar(root, {host, vault, subtitle}) {
  const bar = el('div', { cls: `titlebar host-${host || 'tab'}`, attrs: { id: 'titlebar' } });
  if (host) {
    const lights = el('div', { cls: 'lights' });
    const btn = (cls, label, fn) =>
        el('button', { cls: `light ${cls}`, attrs: { title: label, 'aria-label': label }, on: { click: fn } });
    if (host === 'webview') {
      lights.append(
          btn('close', 'Close', () => bridgeCall('close_window').catch(() => window.close())),
          btn('min', 'Minimize', () => bridgeCall('minimize_window').catch(() => {})),
          btn('zoom', 'Zoom', () => bridgeCall('zoom_window').catch(() => {})),
      );
      bar.append(lights);
    } else {
      // The browser's own frame has its buttons; only a close button of ours.
      bar.append(el('button', {
        cls: 'light close solo',
        attrs: { title: 'Close', 'aria-label': 'Close' },
        on: { click: () => window.close() }
      }));
    }
  }
  bar.append(el('div', { cls: 'drag', attrs: { 'data-window-drag': '' } }, [
    el('span', { cls: 'tb-title', text: vault || 'Mind Atlas' }),
    el('span', { cls: 'tb-sub', text: subtitle }),
  ]));
  root.append(bar);
  return bar;
}
