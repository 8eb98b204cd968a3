// What a tool sends: the active note, or the active note with the notes around it.
import {cutText} from './text.js';

export const NOTE_MAX = 44000;
export const LINKED_NOTE_MAX = 5000;
export const LINKED_TOTAL_MAX = 44000;
export const LINKED_NOTES_MAX = 9;

export const OPEN_A_NOTE = 'Open a note first.';
export const EMPTY_NOTE = 'This note is empty, so there is nothing to work from.';

export const isMarkdownFile = (f) => !!f && !('children' in f) && f.extension === 'md';

// The active Markdown note with its text, or null after the notice that says what is missing.
export async function activeNote(app, notify) {
  const file = app.workspace.getActiveFile();
  if (!isMarkdownFile(file)) {
    notify(OPEN_A_NOTE);
    return null;
  }
  const text = await app.vault.cachedRead(file);
  if (!text.trim()) {
    notify(EMPTY_NOTE);
    return null;
  }
  return { file, title: file.basename, content: cutText(text, NOTE_MAX) };
}

// Paths in order: the note, what it links to, and (with backlinks) what links to it.
export function linkedCandidates(resolvedLinks, path, withBacklinks) {
  const out = [path, ...Object.keys(resolvedLinks[path] || {})];
  if (withBacklinks) {
    for (const [from, to] of Object.entries(resolvedLinks))
      if (to && Object.prototype.hasOwnProperty.call(to, path)) out.push(from);
  }
  return out;
}

// The sections sent by the linked-notes tools: at most nine notes of at most 5,000 characters
// each and 44,000 in all. Gives { content, count }.
export async function linkedContent(app, file, withBacklinks) {
  const candidates = linkedCandidates(app.metadataCache.resolvedLinks || {}, file.path, withBacklinks);
  const seen = new Set();
  const sections = [];
  let total = 0;
  for (const path of candidates) {
    if (sections.length >= LINKED_NOTES_MAX) break;
    if (seen.has(path)) continue;
    seen.add(path);
    const f = app.vault.getAbstractFileByPath(path);
    if (!isMarkdownFile(f)) continue;
    const text = cutText((await app.vault.cachedRead(f)).trim(), LINKED_NOTE_MAX);
    if (!text || total + text.length > LINKED_TOTAL_MAX) continue;
    total += text.length;
    sections.push(`## [[${f.basename}]]\n\n${text}`);
  }
  return { content: sections.join('\n\n---\n\n'), count: sections.length };
}
