// The activity feed's rows: newest first, 40 at most, and repeat events merged for 20 s.

export const FEED_MAX = 40;
export const MERGE_MS = 20000;

export const KINDS = {
  read: {label: 'Read', color: '#8fc1ff'},
  edit: {label: 'Edited', color: '#ffbe6b'},
  create: {label: 'Created', color: '#6bffb8'},
  delete: {label: 'Removed', color: '#ff6b8a'},
  step: {label: 'Step', color: '#7fe7ff'},
};

export const WAITING_TEXT =
    'Waiting for changes. Start a task in Claude and every note it reads or edits lights up here.';
export const LIVE_SUBTITLE = 'Notes Claude reads, edits or creates light up as it works.';
export const DEMO_TITLE = 'Demo activity';
export const DEMO_SUBTITLE = 'A preview. Run Mind Atlas on your computer to see your real activity here.';

export function clock(ms) {
  const d = new Date(ms);
  const p = (x) => String(x).padStart(2, '0');
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

export function linkText(n) {
  return n > 0 ? `+${n} new link${n > 1 ? 's' : ''}` : '';
}

export class Feed {
  constructor() {
    this.rows = [];
    this.seq = 0;
  }

  // Adds an event (kind, i or name or text, by, links) at time now; returns the row and
  // whether it was merged into an existing one.
  add({ kind, i = null, name = null, text = null, by = null, links = 0 }, now) {
    if (!KINDS[kind]) return null;
    const claude = by === 'claude';
    const who = i !== null && i !== undefined ? `i:${i}` : name ? `n:${String(name).toLowerCase()}` : null;
    if (who && kind !== 'step') {
      const at = this.rows.findIndex((r) => r.kind === kind && r.who === who && now - r.time < MERGE_MS);
      if (at >= 0) {
        const row = this.rows[at];
        row.time = now;
        row.links += links;
        row.claude = row.claude || claude;
        row.flash = (row.flash || 0) + 1;
        this.rows.splice(at, 1);
        this.rows.unshift(row);
        return { row, merged: true };
      }
    }
    const row = {
      id: ++this.seq,
      kind,
      who,
      i: i ?? null,
      name: name ?? null,
      text: text ?? null,
      claude,
      time: now,
      links,
      flash: 0
    };
    this.rows.unshift(row);
    if (this.rows.length > FEED_MAX) this.rows.length = FEED_MAX;
    return { row, merged: false };
  }
}
