// The always-on-top mini timer: shows the main page's study timer and sends it commands.
import {WAITING, formatTime, normalize, buttonLabel, progress, barColor} from './timer_state.js';

const $ = (id) => document.getElementById(id);
let state = null;

function render() {
  const time = state ? formatTime(state.left) : '--:--';
  $('mode').textContent = state ? (state.mode === 'break' ? 'Break' : 'Focus') : 'Focus';
  $('time').textContent = time;
  $('note').textContent = state ? state.note || '' : WAITING;
  $('toggle').textContent = buttonLabel(state);
  const bar = $('bar');
  bar.style.width = `${(progress(state) * 100).toFixed(2)}%`;
  bar.style.background = barColor(state);
  document.title = `${time} · Mind Atlas`;
}

function post(path, body) {
  return fetch(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
      .catch(() => {});
}

function take(rec) {
  const s = normalize(rec);
  if (s) {
    state = s;
    render();
  }
}

function start() {
  render();
  fetch('/timerstate', { cache: 'no-store' }).then((r) => (r.ok ? r.json() : null)).then(take).catch(() => {});
  const es = new EventSource('/events');
  es.onopen = () => post('/timercmd', { cmd: 'hello' });
  es.onmessage = (m) => {
    try {
      const ev = JSON.parse(m.data);
      if (ev && ev.kind === 'timer') take(ev);
    } catch {
      // skipped
    }
  };
  setInterval(() => {
    if (state && state.running && state.left > 0) {
      state.left -= 1;
      render();
    }
  }, 1000);
  $('toggle').addEventListener('click', () => post('/timercmd', { cmd: 'toggle' }));
  $('reset').addEventListener('click', () => post('/timercmd', { cmd: 'reset' }));
  $('close').addEventListener('click', () => {
    const bridge = window.mindAtlasBridge;
    if (bridge && typeof bridge.close === 'function') Promise.resolve(bridge.close()).catch(() => window.close());
    else window.close();
  });
  window.addEventListener('contextmenu', (e) => e.preventDefault());
}

start();
