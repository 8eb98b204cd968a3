// The "Find a note" box: suggestions, arrow keys, Enter goes to the note, Escape clears.
// Filter words, pins and full-text results: plan/search.js.
import {el, clear} from './dom.js';
import {parseQuery, searchNotes, titlesHeading, insideNotes, emptySuggestions, markSnippet, SUGGESTED, FULLTEXT_FROM} from '../plan/search.js';
import {jsonClient} from '../tools/client.js';

// What the filters read of the page: due marks, pins, quiz scores.
export function searchEnv(app) {
  const score = app.study.score;
  return {
    g: app.graph,
    pins: app.pinned,
    marks: app.study.due,
    now: Date.now() / 1000,
    masteryOf: (i) => {
      const s = score.get(i);
      if (s === undefined || s === null) return 4;
      return s >= 0.9 ? 0 : s >= 0.7 ? 1 : s >= 0.5 ? 2 : 3;
    },
  };
}

// Notes whose name (then path) contains every word of the query, best first.
export function findNotes(graph, query, limit = 8) {
  const words = String(query).toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return [];
  const out = [];
  for (let i = 0; i < graph.n; i++) {
    if (graph.dead[i]) continue;
    const name = graph.nodes[i].n.toLowerCase();
    const path = graph.nodes[i].p.toLowerCase();
    if (!words.every((w) => name.includes(w) || path.includes(w))) continue;
    const score = (name.startsWith(words[0]) ? 0 : name.includes(words[0]) ? 1 : 2) * 1e6 - graph.deg[i];
    out.push([score, i]);
  }
  out.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  return out.slice(0, limit).map((x) => x[1]);
}

export class SearchBox {
  constructor(app, root) {
    this.app = app;
    this.input = el('input', {
      cls: 'search-input',
      attrs: {
        id: 'search',
        type: 'search',
        placeholder: 'Find a note',
        autocomplete: 'off',
        spellcheck: 'false',
        'aria-label': 'Find a note'
      }
    });
    this.list = el('ul', { cls: 'suggest', attrs: { id: 'suggest', role: 'listbox', hidden: true } });
    this.box = el('div', { cls: 'panel search' }, [this.input, el('span', { cls: 'hint', text: '( / )' }), this.list]);
    root.append(this.box);
    this.items = [];
    this.cursor = -1;
    this.input.addEventListener('input', () => this.run());
    this.input.addEventListener('keydown', (e) => this.key(e));
    // Hidden a moment after the box loses focus, so a click on a suggestion still lands; not if
    // the box has been focused again meanwhile (its list is showing the new query then).
    this.input.addEventListener('blur', () => setTimeout(() => {
                                          if (document.activeElement !== this.input) this.list.hidden = true;
                                        }, 150));
    this.input.addEventListener('focus', () => {
      if (!this.input.value.trim()) this.showEmpty();
      else if (this.items.length) this.list.hidden = false;
    });
  }

  focus() {
    this.input.focus();
    this.input.select();
  }

  run() {
    const q = this.input.value.trim();
    const app = this.app;
    clearTimeout(this.fullTimer);
    this.token = (this.token || 0) + 1;
    if (!q) {
      app.search = { active: false, hits: new Set() };
      return this.showEmpty();
    }
    const parsed = parseQuery(q);
    const env = searchEnv(app);
    const all = searchNotes(parsed, env);
    this.parsed = parsed;
    this.items = all.slice(0, SUGGESTED);
    this.sections = [{ head: titlesHeading(parsed, all.length), items: this.items.map((i) => ({ i })) }];
    this.hints = parsed.hints;
    app.search = { active: true, hits: new Set(all) };
    this.cursor = this.items.length ? 0 : -1;
    this.render();
    if (parsed.rest.length >= FULLTEXT_FROM) {
      const token = this.token;
      this.fullTimer = setTimeout(() => this.fullText(parsed, token), app.mode.live ? 220 : 120);
    }
  }

  async fullText(parsed, token) {
    const app = this.app;
    let results = [];
    try {
      if (app.mode.live) {
        this.client ??= jsonClient({ fetch: (...a) => fetch(...a), live: true });
        const r = await this.client.get('/search', { q: parsed.rest, limit: 60 });
        results = r && Array.isArray(r.results) ? r.results : [];
      } else {
        for (const [k, t] of Object.entries(app.doc.texts || {})) {
          if (typeof t !== 'string') continue;
          const at = t.toLowerCase().indexOf(parsed.rest);
          if (at >= 0)
            results.push({
              i: Number(k),
              s: `…${t.slice(Math.max(0, at - 48), at + parsed.rest.length + 72).replace(/\s+/g, ' ')}…`
            });
        }
      }
    } catch {
      return;
    }
    if (token !== this.token) return; // the query changed meanwhile
    const { hits, extra } = insideNotes(results, parsed, searchEnv(app), this.items);
    for (const i of hits) app.search.hits.add(i);
    if (!extra.length) return;
    this.sections.push({ head: `Inside notes · ${hits.length}`, items: extra });
    this.items = this.items.concat(extra.map((x) => x.i));
    this.render();
  }

  showEmpty() {
    const { pinned, recent } = emptySuggestions(this.app.graph, this.app.pinned);
    this.sections = [];
    if (pinned.length) this.sections.push({ head: 'Pinned', items: pinned.map((i) => ({ i })) });
    if (recent.length) this.sections.push({ head: 'Edited lately', items: recent.map((i) => ({ i })) });
    this.items = [...pinned, ...recent];
    this.hints = [];
    this.parsed = null;
    this.cursor = -1;
    if (document.activeElement === this.input && this.items.length) this.render();
    else this.list.hidden = true;
  }

  render() {
    const g = this.app.graph;
    clear(this.list);
    for (const h of this.hints || []) this.list.append(el('li', { cls: 'hint-row', attrs: { role: 'note' }, text: h }));
    let k = 0;
    for (const sec of this.sections || []) {
      if (!sec.items.length && sec.head.startsWith('Inside')) continue;
      this.list.append(el('li', { cls: 's-head', attrs: { role: 'presentation' }, text: sec.head }));
      for (const { i, s } of sec.items) {
        const at = k++;
        const row =
            el('li', {
              cls: at === this.cursor ? 'on' : '',
              attrs: { role: 'option', 'aria-selected': at === this.cursor ? 'true' : 'false', 'data-i': i },
              on: {
                mousedown: (e) => {
                  e.preventDefault();
                  this.choose(i);
                }
              }
            },
               [
                 el('span', { cls: 'swatch', style: { background: this.app.nodeColor[i] } }),
                 el('span', { cls: 's-name', text: (this.app.pinned.has(i) ? '★ ' : '') + g.nodes[i].n }),
                 el('span', { cls: 's-group', text: g.groupName(i) }),
               ]);
        if (s) {
          const snip = el('span', { cls: 's-snippet' });
          for (const p of markSnippet(s, this.parsed?.rest)) snip.append(p.hit ? el('mark', { text: p.t }) : p.t);
          row.append(snip);
        }
        this.list.append(row);
      }
    }
    if (!this.items.length) this.list.append(el('li', { cls: 'none', text: 'No note by that name.' }));
    this.list.hidden = false;
  }

  key(e) {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!this.items.length) return;
      this.cursor = (this.cursor + (e.key === 'ArrowDown' ? 1 : -1) + this.items.length) % this.items.length;
      this.render();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (this.cursor >= 0) this.choose(this.items[this.cursor]);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      this.clear(true);
    }
  }

  choose(i) {
    this.list.hidden = true;
    this.app.goTo(i);
  }

  clear(blur) {
    clearTimeout(this.fullTimer);
    this.token = (this.token || 0) + 1;
    this.input.value = '';
    this.items = [];
    this.cursor = -1;
    this.list.hidden = true;
    this.app.search = { active: false, hits: new Set() };
    if (blur) this.input.blur();
  }
}
