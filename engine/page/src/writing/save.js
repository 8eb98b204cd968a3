// Saving finished work as an inbox note: live, through the engine's capture route, then
// waiting for the watcher to report the note; in a saved page the note only joins the network.
import {waitForNote, findNote} from '../tools/capture/capture.js';
import {previewCapturePath} from '../tools/center/rules.js';

export const SAVED_LATE = 'Saved to your Inbox. It shows up in a moment.';
export const SAVE_FAILED = 'Couldn\'t save the note. Is Mind Atlas still running?';
// The capture route keeps at most this much of a note's text; longer work is refused here
// rather than saved cut short.
export const MAX_NOTE_TEXT = 20000;
export const TOO_LONG = `This is too long to save as one note from here (over ${
    MAX_NOTE_TEXT.toLocaleString('en-US')} characters). Copy it into a note in Obsidian instead.`;

export function savedToast(name) {
  return `Saved “${name}” to your Inbox.`;
}

// {ok, i, message}: i is the new note's index when it is in the network.
export async function saveToInbox({app, client}, title, text, sleep) {
  if (String(text).trim().length > MAX_NOTE_TEXT) return { ok: false, i: -1, message: TOO_LONG };
  const g = app.graph;
  if (app.mode.live) {
    let p;
    try {
      const r = await client.post('/capture', { title, text, note: null });
      p = r && typeof r.p === 'string' ? r.p : '';
    } catch {
      return { ok: false, i: -1, message: SAVE_FAILED };
    }
    const i = p ? await waitForNote(g, p, sleep) : -1;
    return i >= 0 ? { ok: true, i, p, message: savedToast(g.nodes[i].n) } : { ok: true, i: -1, p, message: SAVED_LATE };
  }
  const p = previewCapturePath(title);
  let gi = g.groups.findIndex((x) => x.name === 'Inbox');
  const ev = { kind: 'create', i: g.n, add: [], rem: [] };
  if (gi < 0) {
    gi = g.groups.length;
    ev.gi = gi;
    ev.group = { name: 'Inbox', color: '#8b93a7' };
  }
  ev.node = { n: p.slice(p.lastIndexOf('/') + 1), p, g: gi, m: Date.now() / 1000 };
  app.onEvent(ev);
  const i = findNote(g, p);
  return { ok: true, i, p, message: i >= 0 ? savedToast(g.nodes[i].n) : SAVED_LATE };
}

// Copies text; true when it went in.
export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const t = document.createElement('textarea');
    t.value = text;
    t.setAttribute('readonly', '');
    t.style.position = 'fixed';
    t.style.opacity = '0';
    document.body.append(t);
    t.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    t.remove();
    return ok;
  }
}

export function today(d = new Date()) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}
