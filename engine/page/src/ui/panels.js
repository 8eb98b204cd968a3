// The fixed panels: header with the status line, legend, activity feed, stats and the info
// panel of the selected note. Every text from notes or events goes in as text.
import {el, clear, toast} from './dom.js';
import {pinToast} from '../plan/search.js';
import {topicLegend} from '../plan/topics.js';
import {lookUpMentions, highlightParts, mentionPattern, copyRequest, COPIED, MENTIONS_AFTER_MS} from '../plan/mentions.js';
import {jsonClient} from '../tools/client.js';
import {KINDS, clock, linkText, WAITING_TEXT, LIVE_SUBTITLE, DEMO_TITLE, DEMO_SUBTITLE} from '../feed.js';
import {COLOR_MODES, modeScale} from '../colors.js';
import {obsidianUri} from '../data.js';

export function statusText(app, stream) {
  const notes = app.liveCount();
  const links = app.graph.ecount;
  const counts = `${notes} note${notes === 1 ? '' : 's'} · ${links} link${links === 1 ? '' : 's'}`;
  let state;
  if (app.mode.live) {
    state = stream.state === 'live' ? 'Live, watching vault' :
        stream.state === 'lost'     ? 'Lost the connection to Mind Atlas. Is the viewer still running?' :
                                      'Connecting to your vault…';
  } else if (app.mode.demo) {
    state = 'Demo of live mode';
  } else {
    const s = app.signals.count;
    state = `${s} signal${s === 1 ? '' : 's'} firing`;
  }
  return { counts, state };
}

export class Panels {
  constructor(app, root, { openExternal, stream }) {
    this.app = app;
    this.root = root;
    this.openExternal = openExternal;
    this.stream = stream;
    this.build();
    app.on((what) => this.update(what));
  }

  build() {
    const app = this.app;
    const doc = app.doc;
    this.header = el('div', { cls: 'panel header', attrs: { id: 'header' } }, [
      el('div', { cls: 'vault-name', text: doc.vault || 'Mind Atlas', attrs: { id: 'vault-name' } }),
      this.statusEl =
          el('div', { cls: 'status', attrs: { id: 'status', role: 'status' } },
             [
               this.countsEl = el('span', { cls: 'counts', attrs: { id: 'status-counts' } }),
               this.stateEl = el('span', { cls: 'state', attrs: { id: 'status-state' } }),
             ]),
    ]);
    this.legend = el('div', { cls: 'panel legend', attrs: { id: 'legend', 'aria-label': 'Regions' } });
    const live = app.mode.live;
    this.feedRoot = el('div', { cls: 'panel feed', attrs: { id: 'feed' } }, [
      el('div', { cls: 'panel-title', text: app.mode.demo ? DEMO_TITLE : 'Live activity' }),
      el('div', { cls: 'panel-sub', text: app.mode.demo ? DEMO_SUBTITLE : LIVE_SUBTITLE }),
      this.feedList = el('ol', { cls: 'feed-list', attrs: { id: 'feed-list' } }),
    ]);
    this.stats = el('div', { cls: 'panel stats', attrs: { id: 'stats' } });
    this.info = el('div', { cls: 'panel info', attrs: { id: 'info', hidden: true } });
    // Each side is one column that shares its height among its panels, so a long info panel
    // or legend scrolls instead of sliding under its neighbour.
    this.left = el('div', { cls: 'col col-left', attrs: { id: 'col-left' } }, [this.header, this.info, this.legend]);
    this.right =
        el('div', { cls: 'col col-right', attrs: { id: 'col-right' } },
           [live || app.mode.demo ? this.feedRoot : null, this.stats]);
    this.root.append(this.left, this.right);
    this.renderFeed();
    this.renderLegend();
    this.update('all');
    setInterval(() => this.updateStatus(), 500);
  }

  applyShow() {
    const show = this.app.cfg.show || {};
    this.legend.hidden = show.legend === false;
    this.feedRoot.hidden = show.feed === false;
    this.stats.hidden = show.stats === false;
  }

  update(what) {
    if (what === 'select' || what === 'all') this.renderInfo();
    if (what === 'structure' || what === 'colors' || what === 'all') this.renderLegend();
    if (what && what.feed) this.renderFeed(what.feed);
    if (what === 'structure' && this.app.selected >= 0) this.renderInfo();
    this.applyShow();
    this.updateStatus();
  }

  updateStatus() {
    const { counts, state } = statusText(this.app, this.stream);
    if (this.countsEl.textContent !== counts) this.countsEl.textContent = counts;
    if (this.stateEl.textContent !== state) this.stateEl.textContent = state;
    this.statusEl.classList.toggle('lost', this.app.mode.live && this.stream.state === 'lost');
    const g = this.app.graph;
    const lines = [
      ['Notes', this.app.liveCount()], ['Links', g.ecount], ['Regions', g.groups.length],
      ['Signals', this.app.signals.count]
    ];
    if (this.app.cfg.fps) lines.push(['FPS', Math.round(this.app.fps)]);
    const text = lines.map(([k, v]) => `${k} ${v}`).join('\n');
    if (this.stats.dataset.text !== text) {
      this.stats.dataset.text = text;
      clear(this.stats);
      for (const [k, v] of lines)
        this.stats.append(el('div', { cls: 'stat' }, [el('b', { text: String(v) }), el('span', { text: k })]));
    }
  }

  renderLegend() {
    const app = this.app;
    const g = app.graph;
    clear(this.legend);
    const mode = COLOR_MODES[app.cfg.colorBy];
    if (mode && mode.dark) {
      this.legend.append(el('div', { cls: 'panel-title', text: `Colored by ${mode.name.toLowerCase()}` }));
      const labels =
          app.cfg.colorBy === 'cluster' ? topicLegend(mode.labels, app.study.topicNames) : mode.labels || g.layers;
      // The scale the neurons are drawn with: an own scale only when it is all colours.
      const scale = modeScale(app.cfg.colorBy, app.cfg, app.light);
      labels.forEach((label, k) => label !== null && this.legend.append(el('div', { cls: 'legend-row static' }, [
        el('span', { cls: 'swatch', style: { background: scale[k] || '#888' } }),
        el('span', { cls: 'legend-name', text: label }),
      ])));
      return;
    }
    const counts = new Map();
    for (let i = 0; i < g.n; i++)
      if (!g.dead[i]) counts.set(g.grp[i], (counts.get(g.grp[i]) || 0) + 1);
    const order = [...counts.keys()].sort((a, b) => counts.get(b) - counts.get(a) || a - b);
    for (const gi of order) {
      const off = app.hiddenGroups.has(gi);
      const row =
          el('button', {
            cls: `legend-row${off ? ' off' : ''}`,
            attrs: { 'aria-pressed': off ? 'false' : 'true', title: off ? 'Show this region' : 'Hide this region' },
            on: {
              click: () => {
                if (app.hiddenGroups.has(gi)) app.hiddenGroups.delete(gi);
                else app.hiddenGroups.add(gi);
                if (app.selected >= 0 && !app.isVisible(app.selected)) app.select(-1, { burst: false });
                if (app.cfg.shape !== 'network') app.afterStructure();
                this.renderLegend();
              },
            },
          },
             [
               el('span', { cls: 'swatch', style: { background: app.regionColors[gi] || '#888' } }),
               el('span', { cls: 'legend-name', text: g.groups[gi]?.name || 'Other' }),
               el('span', { cls: 'legend-count', text: String(counts.get(gi)) }),
             ]);
      this.legend.append(row);
    }
  }

  renderFeed(changed) {
    const app = this.app;
    const rows = app.feed.rows;
    clear(this.feedList);
    if (!rows.length) {
      this.feedList.append(el('li', { cls: 'feed-empty', text: WAITING_TEXT }));
      return;
    }
    for (const r of rows) {
      const k = KINDS[r.kind];
      const li = el('li', { cls: 'feed-row', attrs: { 'data-kind': r.kind } }, [
        el('span', { cls: 'verb', text: k.label, style: { color: k.color } }),
        r.claude ? el('span', { cls: 'who', text: 'Claude' }) : null,
        el('span', { cls: 'time', text: clock(r.time) }),
      ]);
      if (r.i !== null && r.i < app.graph.n && !app.graph.dead[r.i]) {
        li.append(el('button', { cls: 'note-link', text: app.graph.nodes[r.i].n, on: { click: () => app.goTo(r.i) } }));
      } else if (r.kind === 'step') {
        li.append(el('span', { cls: 'step-text', text: r.text || '' }));
      } else {
        const name = r.i !== null && r.i < app.graph.n ? app.graph.nodes[r.i].n : r.name;
        li.append(el('span', { cls: 'note-name', text: name || '?' }));
      }
      if (r.links > 0) li.append(el('span', { cls: 'links', text: linkText(r.links) }));
      if (changed && changed.row === r) li.classList.add(changed.merged ? 'flash' : 'new');
      this.feedList.append(li);
    }
  }

  renderInfo() {
    const app = this.app;
    const g = app.graph;
    const i = app.selected;
    clear(this.info);
    if (i < 0) {
      this.info.hidden = true;
      return;
    }
    this.info.hidden = false;
    const rec = g.nodes[i];
    const nb = g.adj[i].filter((j) => !g.dead[j]).sort((a, b) => g.deg[b] - g.deg[a] || a - b);
    const list = el('ul', { cls: 'info-links' });
    for (const j of nb.slice(0, 200)) {
      list.append(el('li', {}, [
        el('button', { cls: 'note-link', text: g.nodes[j].n, on: { click: () => app.goTo(j) } }),
        el('span', { cls: 'legend-count', text: String(g.deg[j]) })
      ]));
    }
    this.mentions = el('div', { cls: 'info-mentions', attrs: { id: 'info-mentions', hidden: true } });
    this.info.append(
        el('div', { cls: 'info-head' },
           [
             el('span', { cls: 'swatch', style: { background: app.nodeColor[i] } }),
             el('div', { cls: 'info-name', text: rec.n, attrs: { id: 'info-name' } }),
             el('button', {
               cls: 'win-close',
               text: '×',
               attrs: { title: 'Close', 'aria-label': 'Close' },
               on: { click: () => app.select(-1, { burst: false }) }
             }),
           ]),
        el('div', { cls: 'info-meta' },
           [
             el('div', { text: g.groupName(i) }),
             el('div', { cls: 'info-path', text: `${rec.p}.md` }),
             el('div', { text: `${g.deg[i]} link${g.deg[i] === 1 ? '' : 's'} · ${g.layerName(i)}` }),
           ]),
        el('div', { cls: 'info-actions' },
           [
             app.openNote ?
                 el('button',
                    { cls: 'btn', text: 'Read', attrs: { id: 'info-read' }, on: { click: () => app.openNote(i) } }) :
                 null,
             el('button', {
               cls: 'btn ghost',
               text: 'Open in Obsidian',
               on: { click: () => this.openExternal(obsidianUri(app.doc.vault, rec.p)) }
             }),
             el('button', {
               cls: 'btn ghost',
               text: app.pinned.has(i) ? 'Unpin' : 'Pin',
               on: {
                 click: () => {
                   toast(pinToast(rec.n, app.togglePin(i)));
                   this.renderInfo();
                 }
               }
             }),
           ]),
        ...[nb.length ? el('div', { cls: 'panel-sub', text: 'Connected notes' }) : null, list].filter(Boolean),
        this.mentions,
    );
    this.findMentions(i);
  }

  // Notes that name the selected one without linking it, looked up once the selection settles.
  findMentions(i) {
    clearTimeout(this.mentionTimer);
    const token = (this.mentionToken = (this.mentionToken || 0) + 1);
    this.mentionTimer = setTimeout(async () => {
      const app = this.app;
      if (app.mode.live) this.client ??= jsonClient({ fetch: (...a) => fetch(...a), live: true });
      let found = [];
      try {
        found = await lookUpMentions(app, i, this.client, () => token === this.mentionToken);
      } catch {
        return; // offline for a moment: the next selection tries again
      }
      if (token !== this.mentionToken || app.selected !== i) return;
      this.renderMentions(i, found);
    }, MENTIONS_AFTER_MS);
  }

  renderMentions(i, found) {
    const app = this.app;
    const g = app.graph;
    const box = clear(this.mentions);
    box.dataset.for = String(i); // looked up, even when nothing was found
    box.hidden = !found.length;
    if (!found.length) return;
    const name = g.nodes[i].n;
    const re = mentionPattern(name);
    const names = found.map((m) => g.nodes[m.i].n);
    const copy = el('button', {
      cls: 'nc-link',
      text: 'Copy',
      attrs: { id: 'info-mentions-copy', title: 'Copy a request for Claude to link them' },
      on: {
        click: () => {
          const done = () => toast(COPIED);
          const fail = () => toast("Couldn't copy the text.");
          if (navigator.clipboard?.writeText) navigator.clipboard.writeText(copyRequest(name, names)).then(done, fail);
          else fail();
        },
      },
    });
    const list = el('ul', { cls: 'info-links mentions' });
    for (const m of found) {
      const snip = el('div', { cls: 'mention-snippet' });
      for (const p of highlightParts(m.s, re)) snip.append(p.hit ? el('mark', { text: p.t }) : p.t);
      list.append(el('li', { attrs: { 'data-i': String(m.i) } }, [
        el('button', { cls: 'note-link', text: g.nodes[m.i].n, on: { click: () => app.goTo(m.i) } }),
        snip,
      ]));
    }
    box.append(el('div', { cls: 'panel-sub mentions-head' }, [`Unlinked mentions · ${found.length}`, copy]), list);
  }
}
