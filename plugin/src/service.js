// The client of the generation service: one POST per tool run, a "working" notice while it
// runs, and every failure turned into a notice. Obsidian's request function, the notice class
// and the settings come in from outside, so this file runs the same in Obsidian and in tests.

export const NOTICE_NETWORK_MS = 8000;
export const NOTICE_SERVICE_MS = 10000;

export const MISSING_ADDRESS =
    'Lumenfold: the server address is missing. Run the Lumenfold launcher again, or set it in Settings → Lumenfold.';
export const UNREACHABLE = "Lumenfold: can't reach the server. Check your internet connection.";
export const FAILED = "Lumenfold: that didn't work. Try again.";

// The service's base address without trailing slashes, or null when it is no web address.
export function serviceBase(apiBase) {
  const base = typeof apiBase === 'string' ? apiBase.trim().replace(/\/+$/, '') : '';
  return /^https?:\/\/[^/\s]/i.test(base) ? base : null;
}

export const linkedActivity = (n) => `reading ${n} linked ${n === 1 ? 'note' : 'notes'} with Sonnet`;

function parseBody(text) {
  try {
    const v = JSON.parse(text);
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

export class ServiceClient {
  // request: Obsidian's requestUrl; Notice: its notice class; plugin: settings and installId().
  constructor({ request, Notice, settings, installId }) {
    this.request = request;
    this.Notice = Notice;
    this.settings = settings;
    this.installId = installId;
    this.usage = null;
  }

  // Gives the answer's "result", or null after a notice saying why there is none.
  async generate(mode, title, content, activity) {
    const base = serviceBase(this.settings().apiBase);
    if (!base) {
      new this.Notice(MISSING_ADDRESS, NOTICE_NETWORK_MS);
      return null;
    }
    const working = new this.Notice(`Lumenfold: ${activity}…`, 0);
    let status, answer;
    try {
      const body = { mode, title, content };
      const id = await this.installId();
      if (id) body.install_id = id;
      const res = await this.request({
        url: `${base}/api/generate`,
        method: 'POST',
        contentType: 'application/json',
        body: JSON.stringify(body),
        throw: false,
      });
      status = res.status;
      answer = parseBody(res.text);
    } catch {
      new this.Notice(UNREACHABLE, NOTICE_NETWORK_MS);
      return null;
    } finally {
      working.hide();
    }
    if (answer.usage !== null && typeof answer.usage === 'object' && !Array.isArray(answer.usage))
      this.usage = answer.usage;
    if (status === 200 && 'result' in answer) {
      if (answer.model === 'sonnet' && this.usage) {
        new this.Notice(`Sonnet runs today: ${num(this.usage.sonnetUsed)} of ${num(this.usage.sonnetLimit)}.`);
      }
      return answer.result;
    }
    const message = typeof answer.message === 'string' && answer.message.trim() ? answer.message.trim() : '';
    new this.Notice(message ? `Lumenfold: ${message}` : FAILED, NOTICE_SERVICE_MS);
    return null;
  }
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : '?');
