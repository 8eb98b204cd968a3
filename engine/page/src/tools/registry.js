// The one list of what hangs off the page: the core's own keys and the tools. A tool says in
// its own folder what it is (id, label, key, menu entry, the event kinds it listens to, how
// it opens); the More menu, the keyboard, the shortcuts panel and the event stream all read
// it from here, so nothing about a tool is written twice. A clash is refused loudly: two tools
// quietly sharing a key would leave one of them unreachable.

// Keys the core itself handles (input.js carries out `act`): tools can't take them.
export const CORE_KEYS = Object.freeze([
  {keys: ['?'], shown: '?', label: 'Shortcuts', act: 'shortcuts'},
  {keys: ['/'], shown: '/', label: 'Find a note', act: 'search'},
  {keys: ['escape'], shown: 'Esc', label: 'Clear the selection', act: 'clear'},
  {keys: ['1', '2', '3', '4', '5', '6', '7'], shown: '1 – 7', label: 'Shapes', act: 'shape'},
  {keys: ['f'], shown: 'F', label: 'Frame-rate meter', act: 'fps'},
  {keys: ['b'], shown: 'B', label: 'Pin the selected note', act: 'pin'},
  {
    keys: ['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((d) => `shift+${d}`),
    shown: 'Shift+1 – 9',
    label: 'Saved views',
    act: 'view'
  },
]);

const CORE_BY_KEY = new Map(CORE_KEYS.flatMap((c) => c.keys.map((k) => [k, c])));
const ID = /^[a-z][a-z0-9-]{0,47}$/;
// A tool's key: one letter or digit, "[" or "]", or Ctrl with a letter.
const KEY = /^([a-z0-9[\]]|ctrl\+[a-z])$/;
const KIND = /^[a-z][a-z0-9_-]{0,31}$/;
const FIELDS = new Set(['id', 'label', 'key', 'menu', 'events', 'open', 'onEvent']);

// How a key is written for people: "E", "Ctrl+W".
export function keyName(key) {
  if (key.startsWith('ctrl+')) return `Ctrl+${key.slice(5).toUpperCase()}`;
  if (key.startsWith('shift+')) return `Shift+${key.slice(6).toUpperCase()}`;
  return key.toUpperCase();
}

// The key as a tool's `key` names it, from a keydown event (null: no tool can have it).
export function keyOf(e) {
  const k = String(e.key || '').toLowerCase();
  if (e.altKey || e.metaKey) return null;
  if (e.ctrlKey) return /^[a-z]$/.test(k) ? `ctrl+${k}` : null;
  // Shift with a digit key, by the key's place: its character differs from layout to layout
  // (where the digit itself needs Shift, it stays the digit).
  const digit = /^Digit([1-9])$/.exec(String(e.code || ''));
  if (e.shiftKey && digit && !/^[0-9]$/.test(k)) return `shift+${digit[1]}`;
  return k;
}

// A checked copy of a tool's declaration; throws a sentence naming the tool.
export function checkTool(spec) {
  if (!spec || typeof spec !== 'object') throw new Error('A tool must be declared as an object.');
  const who = typeof spec.id === 'string' && spec.id ? `Tool "${spec.id}"` : 'A tool';
  if (typeof spec.id !== 'string' || !ID.test(spec.id))
    throw new Error(`${who} needs an id of lower-case letters, digits and "-".`);
  for (const k of Object.keys(spec))
    if (!FIELDS.has(k)) throw new Error(`${who} declares "${k}", which no tool has.`);
  if (typeof spec.label !== 'string' || !spec.label.trim()) throw new Error(`${who} needs a label.`);
  if (typeof spec.open !== 'function') throw new Error(`${who} needs an open function.`);
  const key = spec.key ?? null;
  if (key !== null && (typeof key !== 'string' || !KEY.test(key)))
    throw new Error(
        `${who} has the key "${key}": a key is one lower-case letter or digit, "[" or "]", or "ctrl+" and a letter.`);
  const events = spec.events ?? [];
  if (!Array.isArray(events) || events.some((e) => typeof e !== 'string' || !KIND.test(e)))
    throw new Error(`${who} must list its event kinds as short lower-case names.`);
  if (events.length && typeof spec.onEvent !== 'function')
    throw new Error(`${who} listens to ${events.join(', ')} but has no onEvent function.`);
  const menu = spec.menu ?? true;
  if (typeof menu !== 'boolean') throw new Error(`${who} must say true or false for its menu entry.`);
  return Object.freeze({
    id: spec.id,
    label: spec.label.trim(),
    key,
    menu,
    events: Object.freeze([...new Set(events)]),
    open: spec.open,
    onEvent: spec.onEvent || null
  });
}

export class ToolRegistry {
  // `context()`: what a tool's functions get, made when first needed ({ app, wm, client, ... }).
  constructor(context = () => ({})) {
    this.context = context;
    this.ctx = null;
    this.tools = new Map();
    this.keys = new Map();
    this.listeners = new Map(); // event kind -> tools
  }

  // Adds a tool; throws, adding nothing, when its id or key is taken.
  register(spec) {
    const tool = checkTool(spec);
    const same = this.tools.get(tool.id);
    if (same) throw new Error(`Two tools have the id "${tool.id}": "${same.label}" and "${tool.label}".`);
    if (tool.key) {
      const core = CORE_BY_KEY.get(tool.key);
      if (core)
        throw new Error(
            `Tool "${tool.label}" can't have the key ${keyName(tool.key)}: the page uses it for "${core.label}".`);
      const other = this.keys.get(tool.key);
      if (other) throw new Error(`Tools "${other.label}" and "${tool.label}" both want the key ${keyName(tool.key)}.`);
      this.keys.set(tool.key, tool);
    }
    this.tools.set(tool.id, tool);
    for (const kind of tool.events) {
      if (!this.listeners.has(kind)) this.listeners.set(kind, []);
      this.listeners.get(kind).push(tool);
    }
    return tool;
  }

  registerAll(specs) {
    for (const s of specs) this.register(s);
  }

  get(id) {
    return this.tools.get(id) || null;
  }

  forKey(key) {
    return this.keys.get(key) || null;
  }

  menuTools() {
    return [...this.tools.values()].filter((t) => t.menu);
  }

  // Whether any tool listens to events of `kind`.
  hears(kind) {
    return this.listeners.has(kind);
  }

  args() {
    if (!this.ctx) this.ctx = this.context();
    return this.ctx;
  }

  open(id) {
    const t = this.tools.get(id);
    if (!t) return false;
    t.open(this.args());
    return true;
  }

  // Hands a live event to the tools that declared its kind; true when any did. One tool's
  // failure doesn't keep the event from the others.
  deliver(ev) {
    const list = this.listeners.get(ev && ev.kind);
    if (!list) return false;
    for (const t of list) {
      try {
        t.onEvent(ev, this.args());
      } catch (err) {
        console.error(`Mind Atlas tool "${t.id}" failed on a ${ev.kind} event:`, err);
      }
    }
    return true;
  }

  // The shortcuts panel's rows, [shown key, what it does]: the core's keys, then the tools'.
  shortcuts() {
    const rows = CORE_KEYS.map((c) => [c.shown, c.label]);
    for (const t of this.tools.values())
      if (t.key) rows.push([keyName(t.key), t.label]);
    return rows;
  }
}
