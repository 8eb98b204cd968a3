// The "Find a note" box: suggestions, arrow keys, Enter goes to the note, Escape clears.
import {el, clear} from './dom.js';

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
    this.input.addEventListener('blur', () => setTimeout(() => {
                                          this.list.hidden = true;
                                        }, 150));
    this.input.addEventListener('focus', () => {
      if (this.items.length) this.list.hidden = false;
    });
  }

  focus() {
    this.input.focus();
    this.input.select();
  }

  run() {
    const q = this.input.value.trim();
    const app = this.app;
    if (!q) return this.clear(false);
    this.items = findNotes(app.graph, q, 8);
    const all = findNotes(app.graph, q, 100000);
    app.search = { active: true, hits: new Set(all) };
    this.cursor = this.items.length ? 0 : -1;
    this.render();
  }

  render() {
    const g = this.app.graph;
    clear(this.list);
    this.items.forEach((i, k) => {
      this.list.append(
          el('li', {
            cls: k === this.cursor ? 'on' : '',
            attrs: { role: 'option', 'aria-selected': k === this.cursor ? 'true' : 'false' },
            on: {
              mousedown: (e) => {
                e.preventDefault();
                this.choose(i);
              }
            }
          },
             [
               el('span', { cls: 'swatch', style: { background: this.app.nodeColor[i] } }),
               el('span', { cls: 's-name', text: g.nodes[i].n }),
               el('span', { cls: 's-group', text: g.groupName(i) }),
             ]));
    });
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
    this.input.value = '';
    this.items = [];
    this.cursor = -1;
    this.list.hidden = true;
    this.app.search = { active: false, hits: new Set() };
    if (blur) this.input.blur();
  }
}
