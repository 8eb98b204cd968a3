// Random note (R): a random visible note, never the selected one when there is another.
export function randomNote(app) {
  const pool = [];
  for (let i = 0; i < app.graph.n; i++)
    if (app.isVisible(i) && i !== app.selected) pool.push(i);
  if (!pool.length) return app.selected;
  return pool[Math.floor(app.rand() * pool.length)];
}

export default {
  id: 'random',
  label: 'Random note',
  key: 'r',
  open(ctx) {
    const i = randomNote(ctx.app);
    if (i >= 0) ctx.app.goTo(i);
  },
};
