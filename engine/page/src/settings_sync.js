// Keeps one window's settings in step with the server: debounced, chained patch saves, and
// pulls on `settings` events from other windows. Everything outside (fetch, timers, storage)
// is passed in so the same code runs in tests.
import {computePatch, mergeServerSettings, snapshot, loadSettings, DEVICE_KEYS, defaultSettings} from './settings.js';
import {clientId} from './hash.js';

export const SAVE_DELAY_MS = 400;
export const KEEPALIVE_LIMIT = 60000;

export class SettingsSync {
  constructor({
    cfg,
    serverSaved,
    phone = false,
    reducedMotion = false,
    fetch,
    setTimeout: st = (fn, ms) => setTimeout(fn, ms),
    clearTimeout: ct = (h) => clearTimeout(h),
    cid = clientId(),
    onChanged = () => {}
  }) {
    this.cfg = cfg;
    this.phone = phone;
    this.reducedMotion = reducedMotion;
    this.fetch = fetch;
    this.st = st;
    this.ct = ct;
    this.cid = cid;
    this.onChanged = onChanged;
    this.shared = phone ? (k) => !DEVICE_KEYS.has(k) : () => true;
    // What the server is known to hold, per shared key.
    this.known = snapshot(serverSaved || {}, this.shared);
    this.timer = null;
    this.chain = Promise.resolve();
    // Counts posts started; a pull whose answer may predate one of them asks again.
    this.posts = 0;
    this.pulling = null;
    this.pullAgain = false;
  }

  // Called after every change: saves 400 ms after the last one.
  schedule() {
    if (this.timer) this.ct(this.timer);
    this.timer = this.st(() => {
      this.timer = null;
      this.save();
    }, SAVE_DELAY_MS);
  }

  get pending() {
    return this.timer !== null;
  }

  // Computes the patch now and chains its post after earlier saves. A keep-alive save (the page
  // is going away) is sent at once: chained behind a post still in flight it would never leave.
  save({ keepalive = false } = {}) {
    if (this.timer) {
      this.ct(this.timer);
      this.timer = null;
    }
    const patch = computePatch(this.known, this.cfg, this.shared);
    if (!patch) return this.chain;
    // Mark as sent now, so a change made while this post runs is diffed against it.
    const before = {};
    const touched = [...Object.keys(patch.set), ...Object.keys(patch.obj), ...patch.drop];
    for (const k of touched)
      before[k] = Object.prototype.hasOwnProperty.call(this.known, k) ? { v: this.known[k] } : null;
    for (const k of [...Object.keys(patch.set), ...Object.keys(patch.obj)])
      this.known[k] = JSON.parse(JSON.stringify(this.cfg[k] ?? null));
    for (const k of patch.drop) delete this.known[k];
    const body = JSON.stringify({ _patch: 1, cid: this.cid, ...patch });
    const restore = () => {
      for (const k of touched) {
        // Back to the old marks: the next save sends these keys again.
        if (before[k]) this.known[k] = before[k].v;
        else delete this.known[k];
      }
    };
    const post = async () => {
      try {
        const r = await this.fetch('/settings', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body,
          keepalive: keepalive && body.length < KEEPALIVE_LIMIT,
        });
        if (!r.ok) restore();
      } catch {
        restore();
      }
    };
    this.posts++;
    if (keepalive) {
      const sent = post();
      this.chain = Promise.all([this.chain, sent]).then(() => {});
      return this.chain;
    }
    this.chain = this.chain.then(post);
    return this.chain;
  }

  // The page is being hidden: send what is pending at once.
  flush() {
    if (this.timer) return this.save({ keepalive: true });
    return this.chain;
  }

  // Takes the server's settings; never two at once, one asked for meanwhile runs afterwards.
  pull() {
    if (this.pulling) {
      this.pullAgain = true;
      return this.pulling;
    }
    this.pulling = (async () => {
      try {
        do {
          this.pullAgain = false;
          if (this.timer) this.save();
          await this.chain;
          const posts = this.posts;
          let server;
          try {
            const r = await this.fetch('/settings', { cache: 'no-store' });
            if (!r.ok) continue;
            server = await r.json();
          } catch {
            continue; // offline for a moment
          }
          if (!server || typeof server !== 'object' || Array.isArray(server)) continue;
          // A change saved or made while the answer was on its way: the answer may be older than
          // what this page sent, and taking it would undo the change here while the server keeps
          // it, so the next save of that key would wipe it there too. Ask again.
          if (this.posts !== posts || this.timer) {
            this.pullAgain = true;
            continue;
          }
          // Pulled values get the checks saved ones get at load.
          const opts = { phone: this.phone, reducedMotion: this.reducedMotion };
          const changed = mergeServerSettings(
              this.cfg, this.known, server, this.shared, defaultSettings(opts), loadSettings(server, opts));
          if (changed.length) this.onChanged(changed);
        } while (this.pullAgain);
      } finally {
        this.pulling = null;
      }
    })();
    return this.pulling;
  }

  // The event stream is open: anything saved between the page's document being built and now
  // (the page before a reload sends its last change as it goes) came with no event to this
  // page, so take the server's copy once.
  connected() {
    return this.pull();
  }

  onEvent(ev) {
    if (ev && ev.cid !== this.cid) return this.pull();
    return null;
  }
}

export function readLocal(storage, key) {
  try {
    const t = storage && storage.getItem(key);
    return t ? JSON.parse(t) : {};
  } catch {
    return {};
  }
}

export function writeLocal(storage, key, obj) {
  try {
    storage && storage.setItem(key, JSON.stringify(obj));
    return true;
  } catch {
    return false; // private mode: kept for this visit only
  }
}

// Phone: device keys from its own storage, the rest from the server document.
export function loadPhoneSettings(serverSaved, phoneSaved, opts) {
  const merged = {};
  for (const [k, v] of Object.entries(serverSaved || {}))
    if (!DEVICE_KEYS.has(k)) merged[k] = v;
  for (const [k, v] of Object.entries(phoneSaved || {}))
    if (DEVICE_KEYS.has(k)) merged[k] = v;
  return loadSettings(merged, {...opts, phone: true });
}
