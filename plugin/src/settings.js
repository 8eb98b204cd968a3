// The plugin's settings as kept in its data.json: two members of its own, every other member
// kept as it was found so a newer launcher's or plugin's settings survive a save.

export const DEFAULT_OUTPUT_FOLDER = 'Lumenfold';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const filled = (v) => typeof v === 'string' && v.trim() !== '';

// Saved members over the defaults; an empty or non-text address falls back to the built-in one.
export function mergeSettings(saved, defaultApiBase) {
  const s =
      Object.assign({ apiBase: defaultApiBase, outputFolder: DEFAULT_OUTPUT_FOLDER }, isObject(saved) ? saved : {});
  if (!filled(s.apiBase)) s.apiBase = defaultApiBase;
  if (typeof s.outputFolder !== 'string') s.outputFolder = DEFAULT_OUTPUT_FOLDER;
  return s;
}

// What the "Folder for results" field stores.
export const folderSetting = (text) => (filled(text) ? text.trim() : DEFAULT_OUTPUT_FOLDER);

// The vault folder results go to: normalised, with "." and ".." steps dropped so a typed
// folder always stays inside the vault; blank means the default.
export function outputFolder(settings, normalizePath) {
  const raw = filled(settings.outputFolder) ? settings.outputFolder.trim() : DEFAULT_OUTPUT_FOLDER;
  const steps = normalizePath(raw).split('/').filter((s) => s !== '' && s !== '.' && s !== '..');
  return steps.length ? normalizePath(steps.join('/')) : DEFAULT_OUTPUT_FOLDER;
}

// An anonymous id for this vault's copy of the plugin, made once and kept in data.json.
export function newInstallId(random = globalThis.crypto) {
  const bytes = new Uint8Array(16);
  random.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}
