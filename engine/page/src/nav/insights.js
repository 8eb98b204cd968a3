// The insights panel's figures, from the page's graph and the study scores.

const DAY = 86400;

// "just now", "N min ago", "N h ago", "N d ago" (under 14 days), else the short date.
export function ageText(seconds, nowSeconds, shortDate = (s) => new Date(s * 1000).toLocaleDateString()) {
  const d = Math.max(0, nowSeconds - seconds);
  if (d < 90) return 'just now';
  if (d < 3600) return `${Math.round(d / 60)} min ago`;
  if (d < DAY) return `${Math.round(d / 3600)} h ago`;
  if (d < 14 * DAY) return `${Math.round(d / DAY)} d ago`;
  return shortDate(seconds);
}

// `g`: the page's Graph; `score`: note index -> last Test me share (0..1).
export function insightFigures(g, nowSeconds, score = new Map()) {
  const live = [];
  for (let i = 0; i < g.n; i++)
    if (!g.dead[i]) live.push(i);
  const notes = live.length;
  const links = g.ecount;
  const recent = live.filter((i) => (g.nodes[i].c || g.nodes[i].m) >= nowSeconds - 7 * DAY).length;
  const byDeg = live.slice().sort((a, b) => g.deg[b] - g.deg[a] || a - b);
  const unlinked = live.filter((i) => g.deg[i] === 0)
                       .sort((a, b) => (g.nodes[b].c || g.nodes[b].m) - (g.nodes[a].c || g.nodes[a].m) || b - a);
  const edited = live.slice().sort((a, b) => g.nodes[b].m - g.nodes[a].m || b - a).slice(0, 6);
  const review = [...score.entries()]
                     .filter(([i, s]) => !g.dead[i] && s < 0.8)
                     .sort((a, b) => a[1] - b[1] || a[0] - b[0])
                     .slice(0, 6);
  const regions = new Map();
  for (const i of live) regions.set(g.grp[i], (regions.get(g.grp[i]) || 0) + 1);
  return {
    notes,
    links,
    perNote: notes ? (Math.round((20 * links) / notes) / 10).toFixed(1) : '0.0',
    recent,
    hubs: byDeg.slice(0, 5).filter((i) => g.deg[i] > 0),
    unlinked: unlinked.slice(0, 25),
    moreUnlinked: Math.max(0, unlinked.length - 25),
    edited,
    review: review.map(([i, s]) => ({ i, pct: Math.round(s * 100) })),
    regions: [...regions.entries()]
                 .map(([grp, count]) => ({ grp, count }))
                 .sort((a, b) => b.count - a.count || a.grp - b.grp),
  };
}

// Due items that name a note, from today on, first 6: [{title, date, today, i}].
export function dueSoon(items, todayKey, indexOf) {
  const out = [];
  for (const it of items) {
    const date = String(it?.date || '').slice(0, 10);
    if (!date || date < todayKey || it.done) continue;
    const i = indexOf(it);
    if (i < 0) continue;
    out.push({ title: String(it.title || ''), date, today: date === todayKey, i });
  }
  out.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  return out.slice(0, 6);
}

// "This session: 2 read · 1 edited" from the counts since the page opened ('' when none).
export function sessionRecap(counts) {
  const parts = [];
  for (const [k, word] of [['read', 'read'], ['edit', 'edited'], ['create', 'created'], ['delete', 'removed']])
    if (counts[k] > 0) parts.push(`${counts[k]} ${word}`);
  return parts.length ? `This session: ${parts.join(' · ')}` : '';
}
