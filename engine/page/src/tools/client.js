// The small client tools use for the engine's JSON routes: JSON in and out, the engine's own
// error sentence on a refusal, and one plain sentence when the viewer can't be reached.

export const OFFLINE = 'Mind Atlas is not answering. Is the viewer still running?';

export class RouteError extends Error {
  // `body`: the refusal's JSON answer, when it carries more than a sentence (a conflict).
  constructor(message, status, body = null) {
    super(message);
    this.name = 'RouteError';
    this.status = status;
    this.body = body;
  }
}

// `fetch`: the page's fetch (tests hand in their own). `live`: whether there is a server.
export function jsonClient({fetch, live = true}) {
  async function call(path, init) {
    if (!live) throw new RouteError('This needs the live viewer. Open Mind Atlas from the Lumenfold app.', 0);
    let r;
    try {
      r = await fetch(path, init);
    } catch {
      throw new RouteError(OFFLINE, 0);
    }
    let body = null;
    const text = await r.text().catch(() => '');
    if (text) {
      try {
        body = JSON.parse(text);
      } catch {
        body = null;
      }
    }
    if (!r.ok) {
      const said = body && typeof body.error === 'string' && body.error.trim() ?
          body.error.trim() :
          `The viewer refused the request (${r.status}).`;
      throw new RouteError(said, r.status, body);
    }
    if (text && body === null) throw new RouteError('The viewer sent an answer that could not be read.', r.status);
    return body;
  }
  const withQuery = (path, query) => {
    if (!query) return path;
    const q = new URLSearchParams();
    for (const [k, v] of Object.entries(query))
      if (v !== undefined && v !== null) q.set(k, String(v));
    const s = q.toString();
    return s ? `${path}?${s}` : path;
  };
  return Object.freeze({
    live,
    get: (path, query) => call(withQuery(path, query), { cache: 'no-store' }),
    post: (path, body) => call(
        path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body ?? {}) }),
  });
}
