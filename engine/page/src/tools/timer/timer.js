// The study timer's state, free of the page: focus and break, start, pause, reset, the tick
// that ends a session, the labels, and what the mini timer window is sent. Times in ms.

export const PRESETS = Object.freeze([[25, 5], [50, 10], [15, 3]]);

export function minutes(cfgTimer) {
  const f = Number(cfgTimer?.focus), b = Number(cfgTimer?.brk);
  return { focus: f > 0 && f <= 600 ? f : 25, brk: b > 0 && b <= 600 ? b : 5 };
}

export class StudyTimer {
  // `cfgTimer`: the settings' `timer` ({focus, brk} in minutes), read each time it matters.
  constructor(cfgTimer = { focus: 25, brk: 5 }) {
    this.cfg = cfgTimer;
    this.mode = 'focus';
    this.running = false;
    this.end = 0;
    this.note = -1; // the note being studied
    this.left = this.total();
  }

  total(mode = this.mode) {
    const m = minutes(this.cfg);
    return (mode === 'break' ? m.brk : m.focus) * 60;
  }

  // A preset while stopped resets the time left; while running only the minutes change.
  preset(focus, brk) {
    this.cfg.focus = focus;
    this.cfg.brk = brk;
    if (!this.running) this.left = this.total();
  }

  start(now, selected = -1) {
    if (this.running) return;
    if (this.mode === 'focus' && this.note < 0 && selected >= 0) this.note = selected;
    if (this.left <= 0) this.left = this.total();
    this.end = now + this.left * 1000;
    this.running = true;
  }

  pause(now) {
    if (!this.running) return;
    this.left = Math.max(0, Math.ceil((this.end - now) / 1000));
    this.running = false;
  }

  toggle(now, selected = -1) {
    if (this.running) this.pause(now);
    else this.start(now, selected);
  }

  reset() {
    this.mode = 'focus';
    this.running = false;
    this.note = -1;
    this.left = this.total('focus');
  }

  // One tick: returns 'focus-done' or 'break-done' when a session ended with it, else null. A
  // focus session that ended while the page slept ends once: the break then starts from now.
  tick(now) {
    if (!this.running) return null;
    this.left = Math.max(0, Math.ceil((this.end - now) / 1000));
    if (this.left > 0) return null;
    if (this.mode === 'focus') {
      this.mode = 'break';
      this.left = this.total('break');
      this.end = now + this.left * 1000;
      return 'focus-done';
    }
    this.mode = 'focus';
    this.running = false;
    this.left = this.total('focus');
    return 'break-done';
  }

  // Paused with some of the session used.
  midway() {
    return !this.running && this.left > 0 && this.left < this.total();
  }

  // Whether the studied note glows now (even seconds of a running focus session).
  glows() {
    return this.running && this.mode === 'focus' && this.note >= 0 && this.left % 2 === 0;
  }

  buttonLabel() {
    if (this.running) return 'Pause';
    if (this.midway()) return 'Resume';
    return this.mode === 'break' ? 'Start break' : 'Start';
  }

  // The line under the clock; `name(i)` gives a note's name.
  label(selected, name) {
    if (this.mode === 'break') return 'Break. Stretch, drink water.';
    if (this.note >= 0) return `Studying ${name(this.note)}`;
    if (selected >= 0) return `Will study ${name(selected)}`;
    return 'Focus. Select a note to study it';
  }

  // What the mini window is sent (note: its name or "").
  record(name) {
    const m = minutes(this.cfg);
    return {
      left: this.left,
      mode: this.mode,
      running: this.running,
      note: this.note >= 0 ? name(this.note) : '',
      focus: m.focus,
      brk: m.brk
    };
  }
}

export function clock(seconds) {
  const s = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

export function countLine(n) {
  return `${n} focus session${n === 1 ? '' : 's'} today`;
}

// Today's finished focus sessions: `timerLog` holds today's count only.
export function todayCount(timerLog, today) {
  const n = timerLog && typeof timerLog === 'object' ? Number(timerLog[today]) : 0;
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

export function countedLog(timerLog, today) {
  return { [today]: todayCount(timerLog, today) + 1 };
}

export const FOCUS_DONE = 'Focus session done';
export const BREAK_DONE = "Break's over";
export const BREAK_DONE_BODY = 'Ready for another round?';
export function focusDoneBody(brk) {
  return `Nice work. Take a ${brk} minute break.`;
}

// Adds a finished focus session to the study log (settings `log`, per date) and the points.
export function recordFocus(cfg, today, mins, group, at = new Date()) {
  const log = cfg.log && typeof cfg.log === 'object' && !Array.isArray(cfg.log) ? cfg.log : {};
  const day = log[today] && typeof log[today] === 'object' ? log[today] : {};
  day.f = (Number(day.f) || 0) + 1;
  day.m = (Number(day.m) || 0) + mins;
  const fc = day.fc && typeof day.fc === 'object' ? day.fc : {};
  const key = group || 'No note';
  fc[key] = (Number(fc[key]) || 0) + mins;
  day.fc = fc;
  const h = at.getHours();
  if (h >= 22 || h < 3) day.owl = 1;
  if (h >= 4 && h < 7) day.bird = 1;
  day.x = (Number(day.x) || 0) + 20;
  log[today] = day;
  const days = Object.keys(log).sort();
  if (days.length > 420)
    for (const d of days.slice(0, days.length - 400)) delete log[d];
  cfg.log = log;
  cfg.xp = (Number(cfg.xp) || 0) + 20;
}
