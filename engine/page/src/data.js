// The start-up document and the page's mode and host.

export function readDocument(root = typeof document !== 'undefined' ? document : null) {
  try {
    const el = root && root.getElementById('brain-data');
    const doc = JSON.parse(el ? el.textContent : '{}');
    return normalizeDocument(doc);
  } catch {
    return normalizeDocument({});
  }
}

export function normalizeDocument(doc) {
  const d = doc && typeof doc === 'object' && !Array.isArray(doc) ? doc : {};
  return {
    vault: typeof d.vault === 'string' ? d.vault : '',
    generated: String(d.generated ?? ''),
    nodes: Array.isArray(d.nodes) ? d.nodes : [],
    links: Array.isArray(d.links) ? d.links : [],
    groups: Array.isArray(d.groups) ? d.groups : [],
    layers: Array.isArray(d.layers) ? d.layers : [],
    live: d.live === true,
    demo: d.demo === true,
    version: String(d.version ?? ''),
    phone: d.phone === true,
    standards: String(d.standards ?? ''),
    settings: d.settings && typeof d.settings === 'object' && !Array.isArray(d.settings) ? d.settings : {},
    texts: d.texts && typeof d.texts === 'object' ? d.texts : {},
    calendar: Array.isArray(d.calendar) ? d.calendar : [],
  };
}

export function detectMode(doc, protocol) {
  const live = doc.live && (protocol === 'http:' || protocol === 'https:');
  const demo = !live && doc.demo;
  return { live, demo, static: !live && !demo, phone: live && doc.phone };
}

// "webview" inside our own window, "edge" in an app-mode browser, "" in a normal tab.
export function detectHost(search) {
  try {
    const v = new URLSearchParams(search).get('app');
    return v === 'webview' || v === 'edge' ? v : '';
  } catch {
    return '';
  }
}

export function subtitle(mode, version) {
  const base = mode.live ? 'Mind Atlas · live' : mode.demo ? 'Mind Atlas · preview' : 'Mind Atlas';
  return version ? `${base} · v${version}` : base;
}

export function obsidianUri(vault, path) {
  return `obsidian://open?vault=${encodeURIComponent(vault)}&file=${encodeURIComponent(path)}`;
}

// Outside links open only for http and https addresses.
export function safeExternal(url) {
  try {
    const u = new URL(String(url));
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : null;
  } catch {
    return null;
  }
}
