// The mini timer's view of the main page's study timer.

export const WAITING = 'Waiting for Mind Atlas…';

export function formatTime(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

export function normalize(rec) {
  if (!rec || typeof rec !== 'object' || rec.left === null || rec.left === undefined) return null;
  const isBreak = rec.mode === 'break' || rec.mode === 'brk';
  return {
    left: Math.max(0, Number(rec.left) || 0),
    mode: isBreak ? 'break' : 'focus',
    running: rec.running === true,
    note: typeof rec.note === 'string' ? rec.note : '',
    focus: Number(rec.focus) > 0 ? Number(rec.focus) : 25,
    brk: Number(rec.brk) > 0 ? Number(rec.brk) : 5,
  };
}

export function total(st) {
  return (st.mode === 'break' ? st.brk : st.focus) * 60;
}

export function buttonLabel(st) {
  if (!st) return 'Start';
  if (st.running) return 'Pause';
  return st.left > 0 && st.left < total(st) ? 'Resume' : 'Start';
}

export function progress(st) {
  if (!st) return 0;
  const t = total(st);
  return t > 0 ? Math.max(0, Math.min(1, 1 - st.left / t)) : 0;
}

export function barColor(st) {
  return st && st.mode === 'break' ? '#30d158' : '#7fe7ff';
}
