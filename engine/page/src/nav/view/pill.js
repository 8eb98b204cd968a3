// The network tools' pills: one short line each (with its buttons) at the top of the view,
// stacked when several show. Text goes in as text.
import {el, clear} from '../../ui/dom.js';

function stack() {
  let s = document.getElementById('nav-pills');
  if (!s) {
    s = el('div', { cls: 'nav-pills', attrs: { id: 'nav-pills', role: 'status', 'aria-live': 'polite' } });
    document.body.append(s);
  }
  return s;
}

// Shows (or replaces) the pill `id`; `parts` are strings and elements.
export function showPill(id, parts) {
  const s = stack();
  let p = s.querySelector(`[data-pill="${id}"]`);
  if (!p) {
    p = el('div', { cls: 'nav-pill', attrs: { 'data-pill': id } });
    s.append(p);
  }
  clear(p);
  for (const x of parts)
    if (x !== null && x !== undefined && x !== false)
      p.append(x instanceof Node ? x : document.createTextNode(String(x)));
  return p;
}

export function hidePill(id) {
  document.querySelector(`#nav-pills [data-pill="${id}"]`)?.remove();
}

export function pillButton(label, onClick, attrs = {}) {
  return el('button', { cls: 'nav-btn', text: label, attrs, on: { click: onClick } });
}
