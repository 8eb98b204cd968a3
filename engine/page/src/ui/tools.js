// Where tools hang off the page: the "More" menu and the keyboard. A tool registers once with
// its label, optional key and what opening it does.

const tools = new Map();
const keys = new Map();

export function registerTool({ id, label, key = null, open, menu = true }) {
  tools.set(id, { id, label, key, open, menu });
  if (key) keys.set(key, id);
}

export function toolForKey(key) {
  const id = keys.get(key);
  return id ? tools.get(id) : null;
}

export function menuTools() {
  return [...tools.values()].filter((t) => t.menu);
}
