// The brain pet: a stage by level, a mood by the activity log, what it says, and its shape.
import {isActive, keyOfDay} from '../study/log.js';

export const STAGES = Object.freeze(['Spark', 'Baby neuron', 'Neuron', 'Big neuron', 'Brainiac']);
export const GROWS = 'grows at levels 3, 5, 7 and 9';
export const NAME_MAX = 20;
export const DEFAULT_NAME = 'Ridur';
export const TIPS = Object.freeze([
  'Explaining a note out loud shows what you really know.',
  'Five flashcards a day beat fifty the night before.',
  'Take a short break after every focus session.',
  'Mix topics when you review: it sticks better.',
  'Sleep is when your brain files away what you learned.',
  'Test yourself before you reread.',
  'Link new notes to ones you already have.',
]);

export function petStage(level) {
  const l = Number(level) || 0;
  return l >= 9 ? 4 : l >= 7 ? 3 : l >= 5 ? 2 : l >= 3 ? 1 : 0;
}

export function petName(v) {
  const s = String(v ?? '').replace(/[\u0000-\u001f\u007f]/g, '').trim().slice(0, NAME_MAX).trim();
  return s || DEFAULT_NAME;
}

// happy when today is active, waiting when yesterday was (or the log is empty), else sleepy.
export function petMood(log, today) {
  if (isActive(log[keyOfDay(today)])) return 'happy';
  if (isActive(log[keyOfDay(today - 1)]) || !Object.keys(log).length) return 'waiting';
  return 'sleepy';
}

export function petLine(name, mood, {streak = 0, due = 0} = {}) {
  if (mood === 'happy')
    return streak >= 3 ? `${streak} days in a row! ${name} is growing.` : `${name} is happy you studied today.`;
  if (mood === 'waiting')
    return `${name} is waiting.${due > 0 ? ` ${due} cards are due.` : ' A short focus session counts.'}`;
  return `${name} fell asleep. Study a little to wake them up.`;
}

// Proportions of the drawing: body radius, dendrites (count, lengths, angles), extras.
export function petShape(stage, mood) {
  const s = Math.max(0, Math.min(4, stage | 0));
  const count = 3 + 2 * s;
  const body = 22 + 2 * s;
  const dendrites = [];
  for (let k = 0; k < count; k++)
    dendrites.push({ angle: -Math.PI / 2 + (2 * Math.PI * k) / count, length: 14 + 3 * s + (k % 2 ? 4 : 0) });
  return { stage: s, body, dendrites, crown: s === 4, zs: mood === 'sleepy' };
}

// Cards whose next day has come: the srs key's schedules [due day, …].
export function dueCards(srs, today) {
  let n = 0;
  for (const s of Object.values(srs && typeof srs === 'object' ? srs : {}))
    if (Array.isArray(s) && Number(s[0]) <= today) n++;
  return n;
}
