// PDF.js, as the engine hands it out under /pdfjs/ after checking its fingerprint. It is loaded
// only when a PDF is first opened; a failed import is tried again at a fresh address.

export const NOT_READY = "The PDF reader isn't ready";
export const NOT_READY_WHY = 'Mind Atlas downloads the reader (about 2 MB) the first time a PDF is opened and checks ' +
    'it. Connect to the internet and try again.';
const BASE = '/pdfjs/';
const TRIES = 3;

let loaded = null;

export class ReaderNotReady extends Error {
  constructor() {
    super(NOT_READY);
    this.name = 'ReaderNotReady';
  }
}

// `load(url)` imports a module (tests hand in their own).
export async function loadPdfjs(load = (url) => import(url)) {
  if (loaded) return loaded;
  for (let attempt = 0; attempt < TRIES; attempt++) {
    const url = `${BASE}pdf.min.mjs${attempt ? `?r=${attempt}` : ''}`;
    try {
      const lib = await load(url);
      if (!lib || typeof lib.getDocument !== 'function') continue;
      lib.GlobalWorkerOptions.workerSrc = `${BASE}pdf.worker.min.mjs`;
      loaded = lib;
      return lib;
    } catch {
      // tried again at a fresh address: a failed module import is remembered per address
    }
  }
  throw new ReaderNotReady();
}

// The document, with nothing in it allowed to run: no scripting, no XFA forms, nothing fetched
// from elsewhere (no decoder modules, no font files).
export function openDocument(lib, data) {
  return lib.getDocument({
    data,
    enableXfa: false,
    useWasm: false,
    useSystemFonts: true,
    stopAtErrors: false,
  });
}
