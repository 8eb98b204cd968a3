// New notes from templates: where each kind goes, its name and its text. Pure over the page's
// graph (graph.js), so the tool and node tests build the same notes.
import {dateKey} from '../study/log.js';

export const INBOX = '00 Inbox';
export const IDEAS = '05 Life/Ideas';
export const OWN_TEMPLATES = '07 Templates';
export const NAME_NEEDED = 'Give the note a name.';
export const MAKE_FAILED = "Couldn't make that note.";
export const PREVIEW_CHARS = 600;

export const KINDS = Object.freeze([
  {id: 'unit', label: 'Unit note'},
  {id: 'assignment', label: 'Assignment note'},
  {id: 'concept', label: 'Concept note (idea)'},
  {id: 'plain', label: 'Plain note'},
]);

const live = (g, i) => i >= 0 && i < g.n && !g.dead[i];
const folderOf = (p) => {
  const k = String(p).lastIndexOf('/');
  return k > 0 ? p.slice(0, k) : '';
};

// A class's folder: its hub's folder, else the part before "/Units/" of a unit note, else the
// folder of its first note, else the inbox. A note at the vault's root gives no folder.
export function classFolder(g, group) {
  const notes = [];
  for (let i = 0; i < g.n; i++)
    if (live(g, i) && g.grp[i] === group) notes.push(i);
  for (const i of notes)
    if (/hub$/i.test(g.nodes[i].n.trim()) && folderOf(g.nodes[i].p)) return folderOf(g.nodes[i].p);
  for (const i of notes) {
    const k = g.nodes[i].p.indexOf('/Units/');
    if (k > 0) return g.nodes[i].p.slice(0, k);
  }
  for (const i of notes)
    if (folderOf(g.nodes[i].p)) return folderOf(g.nodes[i].p);
  return INBOX;
}

// The classes a unit or assignment note can be for: groups with unit notes, by name.
export function classesOffered(g) {
  const seen = new Set();
  for (let i = 0; i < g.n; i++)
    if (live(g, i) && g.layerName(i) === 'Units') seen.add(g.grp[i]);
  return [...seen]
      .map((k) => ({ group: k, name: g.groups[k]?.name ?? '' }))
      .filter((c) => c.name)
      .sort((a, b) => a.name.localeCompare(b.name));
}

const clean = (s) => String(s ?? '').replace(/[\u0000-\u001f\u007f]/g, ' ').replace(/\s+/g, ' ').trim();
// A quoted front-matter value: the class name may hold a quote or a backslash.
const quoted = (s) => `"${s.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

export function unitName(cls, unit, title) {
  const t = clean(title) || 'Untitled';
  const u = clean(unit);
  if (!u || /(?:^|[^\p{L}\p{N}])U\d/iu.test(t)) return t;
  return `${cls} U${u} ${t}`;
}

function front(fields) {
  return ['---', ...fields.filter(([, v]) => v !== null && v !== '').map(([k, v]) => `${k}: ${v}`), '---'];
}

function weekLater(now) {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 7);
  return dateKey(d);
}

// Replaces {{title}}, {{date}} and {{time}} (blanks allowed inside the braces).
export function fillTemplate(text, {title, now = new Date()}) {
  const time = `${String(now.getHours()).padStart(2, '0')}:${String(now.getMinutes()).padStart(2, '0')}`;
  const vals = { title: clean(title) || 'Untitled', date: dateKey(now), time };
  return String(text ?? '').replace(/\{\{\s*(title|date|time)\s*\}\}/gi, (_, k) => vals[k.toLowerCase()]);
}

// The note a template makes: {folder, name, text}, or {error}. `kind` is a KINDS id or
// {own: text}; `cls` {name, folder} for unit and assignment notes.
export function buildNote(kind, {title = '', cls = null, unit = '', now = new Date()} = {}) {
  const today = dateKey(now);
  // A unit note's name is built from its class and unit, so only its title may be left empty.
  if (kind !== 'unit' && !clean(title)) return { error: NAME_NEEDED };
  const t = clean(title) || 'Untitled';
  if (kind && typeof kind === 'object') {
    return { folder: INBOX, name: t, text: fillTemplate(kind.own, { title: t, now }) };
  }
  if ((kind === 'unit' || kind === 'assignment') && !cls?.name) return { error: 'Pick a class first.' };
  let folder, name, lines;
  switch (kind) {
    case 'unit': {
      name = unitName(cls.name, unit, t);
      folder = `${cls.folder}/Units`;
      const u = clean(unit);
      lines = [
        ...front(
            [['type', 'unit-note'], ['class', quoted(`[[${cls.name} Hub]]`)], ['unit', u || null], ['created', today]]),
        `# ${name}`, '', '## Key ideas', '- ', '', '## Vocab', '| Term | Meaning |', '| --- | --- |', '|  |  |', '',
        '## Questions', '> [!question] ', '> Answer: ', ''
      ];
      break;
    }
    case 'assignment':
      name = t;
      folder = `${cls.folder}/Assignments`;
      lines = [
        ...front([['type', 'assignment'], ['class', quoted(cls.name)], ['due', weekLater(now)], ['created', today]]),
        `# ${name}`, '', '## What to do', '', '## Steps', '- [ ] ', '', '## Notes', ''
      ];
      break;
    case 'concept':
      name = t;
      folder = IDEAS;
      lines = [
        ...front([['type', 'idea'], ['created', today]]), `# ${name}`, '', '## What it means', '', '## Shows up in', '',
        '## Key ideas', '- ', ''
      ];
      break;
    case 'plain':
      name = t;
      folder = INBOX;
      lines = [...front([['created', today]]), `# ${name}`, ''];
      break;
    default: return { error: 'Pick a kind of note.' };
  }
  return { folder, name, text: lines.join('\n') };
}

// The student's own templates: live notes under "07 Templates".
export function ownTemplates(g) {
  const out = [];
  for (let i = 0; i < g.n; i++)
    if (live(g, i) && g.nodes[i].p.startsWith(`${OWN_TEMPLATES}/`)) out.push(i);
  return out.sort((a, b) => g.nodes[a].n.localeCompare(g.nodes[b].n));
}

export function preview(note) {
  if (note.error) return note.error;
  return `${note.folder}/${note.name}.md\n\n${note.text.slice(0, PREVIEW_CHARS)}`;
}
