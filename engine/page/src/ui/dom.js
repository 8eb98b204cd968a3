// Small element builder. Text always goes in through textContent, never as markup.

export function el(tag, opts = {}, children = []) {
  const e = document.createElement(tag);
  if (opts.cls) e.className = opts.cls;
  if (opts.text !== undefined && opts.text !== null) e.textContent = String(opts.text);
  if (opts.attrs)
    for (const [k, v] of Object.entries(opts.attrs))
      if (v !== undefined && v !== null && v !== false) e.setAttribute(k, v === true ? '' : String(v));
  if (opts.style)
    for (const [k, v] of Object.entries(opts.style)) e.style.setProperty(k, String(v));
  if (opts.on)
    for (const [k, fn] of Object.entries(opts.on)) e.addEventListener(k, fn);
  for (const c of children)
    if (c !== null && c !== undefined && c !== false)
      e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  return e;
}

export function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
  return node;
}

export function isTyping(target) {
  if (!target || !target.tagName) return false;
  const t = target.tagName;
  return t === 'INPUT' || t === 'TEXTAREA' || t === 'SELECT' || target.isContentEditable;
}

let toastTimer = null;
export function toast(text, ms = 2600) {
  let t = document.getElementById('toast');
  if (!t) {
    t = el('div', { attrs: { id: 'toast', role: 'status', 'aria-live': 'polite' } });
    document.body.append(t);
  }
  t.textContent = String(text);
  t.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => t.classList.remove('show'), ms);
}
