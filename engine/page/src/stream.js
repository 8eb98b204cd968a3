// The live event stream: status live or lost, reload after a lost stream comes back.

export class EventStream {
  constructor({
    url = '/events',
    onMessage,
    onState = () => {},
    reload = () => location.reload(),
    Source = globalThis.EventSource
  }) {
    this.url = url;
    this.onMessage = onMessage;
    this.onState = onState;
    this.reload = reload;
    this.Source = Source;
    this.state = 'connecting';
    this.wasLost = false;
    this.es = null;
  }

  start() {
    if (!this.Source) return;
    const es = new this.Source(this.url);
    this.es = es;
    es.onopen = () => {
      if (this.wasLost) {
        this.reload();
        return;
      }
      this.set('live');
    };
    es.onerror = () => {
      this.wasLost = true;
      this.set('lost');
    };
    es.onmessage = (m) => {
      let ev;
      try {
        ev = JSON.parse(m.data);
      } catch {
        return; // malformed: skipped
      }
      try {
        this.onMessage(ev);
      } catch (err) {
        console.error('Mind Atlas event error:', err);
      }
    };
  }

  set(s) {
    this.state = s;
    this.onState(s);
  }
}
