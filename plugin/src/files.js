// Result files: names made safe for every system Obsidian runs on, a free name found next to
// existing results, and the folder made when missing. A student's own notes are never written.
import {fitBytes} from './text.js';

// Characters Obsidian or a file system refuse in a note name, or that would break a [[link]].
const UNSAFE = /[\\/:*?"<>|#^[\]]/g;
// Room for " 999.ext" and a temporary suffix within a 255-byte file name.
const NAME_BYTES = 200;

export function safeFileName(name) {
  return fitBytes(String(name).replace(UNSAFE, ' ').replace(/\s+/g, ' ').trim(), NAME_BYTES).trim();
}

const exists = (vault, path) => vault.getAbstractFileByPath(path) !== null;
const alreadyThere = (err) => /exist/i.test(String(err && err.message));

async function ensureFolder(vault, folder) {
  const found = vault.getAbstractFileByPath(folder);
  if (found && !('children' in found)) throw new Error(`${folder} is a file, not a folder`);
  if (found) return;
  try {
    await vault.createFolder(folder);
  } catch (err) {
    // Made meanwhile by another run of a tool: fine.
    if (!alreadyThere(err)) throw err;
  }
}

// Creates "{folder}/{name}.{ext}", or "{name} 2", "{name} 3"... when taken; gives the file.
// A name that turns out to be taken at the moment of creation (another run, a case-insensitive
// disk) moves on to the next number rather than failing.
export async function createResultFile(vault, folder, requestedName, ext, data) {
  await ensureFolder(vault, folder);
  const name = safeFileName(requestedName) || 'Note';
  for (let i = 1; i <= 10000; i++) {
    const path = `${folder}/${i === 1 ? name : `${name} ${i}`}.${ext}`;
    if (exists(vault, path)) continue;
    try {
      return await vault.create(path, data);
    } catch (err) {
      if (!alreadyThere(err)) throw err;
    }
  }
  throw new Error(`no free name for ${name}.${ext} in ${folder}`);
}

// One CSV field: quoted, inner quotes doubled, line breaks as <br> (Anki shows them as such).
export const csvField = (s) => `"${String(s).replace(/"/g, '""').replace(/\r\n|\r|\n/g, '<br>')}"`;

export const ankiCsv = (cards) => cards.map((c) => `${csvField(c.front)},${csvField(c.back)}\r\n`).join('');
