// Sample activity for the preview page: the assistant reads and edits notes now and then.

export function startDemo(app, every = 3200) {
  const verbs = ['read', 'read', 'edit', 'read', 'edit'];
  let k = 0;
  return setInterval(() => {
    const hubs = app.graph.hubs;
    if (!hubs.length || document.hidden) return;
    const i = hubs[Math.floor(app.rand() * app.rand() * hubs.length)];
    const kind = verbs[k++ % verbs.length];
    if (k % 4 === 0) app.onEvent({ kind: 'step', text: `Studying ${app.graph.nodes[i].n}`, by: 'claude' });
    else app.onEvent({ kind, i, by: 'claude', add: [], rem: [] });
  }, every);
}
