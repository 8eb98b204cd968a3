// Study-kit chips under the Notification Center's due rows and reminders. A full kit asks the
// server's search, so kits are made one at a time and kept for two minutes: a panel redrawn by
// every event fills its chips from what is ready instead of asking again.
import {el, clear} from '../../ui/dom.js';
import {dueChips, reminderChips, openKit, kitItem, FULL_TTL_MS} from '../../plan/kits.js';
import {fullKit} from '../kits/sheet.js';
import {testmeFor} from '../testme/tool.js';

const MAX_KEPT = 64;

export class KitChips {
  constructor(ctx) {
    this.ctx = ctx;
    this.ready = new Map(); // key -> {kit, at}
    this.queue = [];
    this.waiting = new Map(); // key -> [boxes]
    this.running = false;
  }

  key(item) {
    const it = kitItem(item);
    return JSON.stringify([it.kind, it.text, it.seed, it.d, it.tm, this.ctx.app.graph.liveCount]);
  }

  // An empty chip row for `item` ("due" or "rem"), filled when its kit is ready.
  box(item, kind) {
    const box = el('div', { cls: 'nc-chips', attrs: { 'data-kit': kind } });
    const k = this.key(item);
    const hit = this.ready.get(k);
    if (hit && Date.now() - hit.at < FULL_TTL_MS) {
      this.fill(box, item, kind, hit.kit);
      return box;
    }
    if (!this.waiting.has(k)) {
      this.waiting.set(k, []);
      this.queue.push({ k, item });
    }
    this.waiting.get(k).push({ box, kind });
    this.pump();
    return box;
  }

  async pump() {
    if (this.running) return;
    this.running = true;
    try {
      while (this.queue.length) {
        const { k, item } = this.queue.shift();
        let kit = null;
        try {
          kit = await fullKit(this.ctx, item);
        } catch (err) {
          console.warn('Mind Atlas: study kit for a chip failed:', err);
        }
        const boxes = this.waiting.get(k) || [];
        this.waiting.delete(k);
        if (!kit) continue;
        this.keep(k, kit);
        for (const { box, kind } of boxes)
          if (box.isConnected) this.fill(box, item, kind, kit);
      }
    } finally {
      this.running = false;
    }
  }

  keep(k, kit) {
    this.ready.delete(k);
    this.ready.set(k, { kit, at: Date.now() });
    while (this.ready.size > MAX_KEPT) this.ready.delete(this.ready.keys().next().value);
  }

  fill(box, item, kind, kit) {
    const { app } = this.ctx;
    const chips = kind === 'rem' ? reminderChips(app.graph, kit) : dueChips(app.graph, kit);
    clear(box);
    for (const c of chips) {
      box.append(el('button', {
        cls: `nc-kit-chip chip-${c.what}`,
        text: c.label,
        attrs: { type: 'button', 'data-what': c.what },
        on: {
          click: (e) => {
            e.stopPropagation(); // the row itself goes to its note
            this.act(c, item, kit);
          },
        },
      }));
    }
  }

  act(chip, item, kit) {
    const ctx = this.ctx;
    const app = ctx.app;
    if (chip.what === 'note') {
      if (app.openNote) app.openNote(chip.i);
      else app.goTo(chip.i);
    } else if (chip.what === 'testme') {
      testmeFor(ctx).openKit(kit.notes, kit.main);
    } else {
      openKit(ctx, item);
    }
  }
}
