import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usageLine, buildHistory, firstChars, optionLabel, answerKind, failureText, answerText, savedText, CHIPS, WENT_WRONG,
} from '../../engine/page/src/tools/ridur/logic.js';

test('the usage line counts what is left, never below zero', () => {
  const cases = [
    ['answers only', { haikuUsed: 3, haikuLimit: 20 }, 'Today: 17 of 20 answers left'],
    ['with deep dives', { haikuUsed: 3, haikuLimit: 20, sonnetUsed: 1, sonnetLimit: 3 }, 'Today: 17 of 20 answers left, 2 of 3 deep dives'],
    ['used past the limit', { haikuUsed: 25, haikuLimit: 20, sonnetUsed: 9, sonnetLimit: 3 }, 'Today: 0 of 20 answers left, 0 of 3 deep dives'],
    ['nothing used yet', { haikuLimit: 20 }, 'Today: 20 of 20 answers left'],
    ['a deep-dive limit of zero is given', { haikuUsed: 0, haikuLimit: 5, sonnetLimit: 0 }, 'Today: 5 of 5 answers left, 0 of 0 deep dives'],
    ['no answer limit', { sonnetUsed: 1, sonnetLimit: 3 }, ''],
    ['limits of the wrong type', { haikuUsed: 1, haikuLimit: '20', sonnetLimit: null }, ''],
    ['no usage', null, ''],
    ['not an object', 'lots', ''],
  ];
  for (const [name, usage, want] of cases) assert.equal(usageLine(usage), want, name);
});

test('the history holds the last eight turns before the message, each cut to 1,500 characters', () => {
  const log = [];
  for (let k = 0; k < 11; k++) log.push({ role: k % 2 ? 'neuro' : 'you', text: `turn ${k}` });
  log.splice(9, 0, { role: 'system', text: 'not a turn' }, null, { role: 'you', text: 5 });
  log.push({ role: 'neuro', text: 'é'.repeat(1400) + '🧬'.repeat(200) });
  const h = buildHistory(log);
  assert.equal(h.length, 8);
  assert.deepEqual(h.slice(0, 7).map((t) => t.text), ['turn 4', 'turn 5', 'turn 6', 'turn 7', 'turn 8', 'turn 9', 'turn 10']);
  assert.deepEqual(h.slice(0, 2).map((t) => t.role), ['you', 'neuro']);
  // Characters, not UTF-16 units: an emoji is never cut in half.
  assert.equal(h[7].text, 'é'.repeat(1400) + '🧬'.repeat(100));
  assert.deepEqual(Object.keys(h[7]), ['role', 'text']);
  assert.deepEqual(buildHistory(undefined), []);
  assert.equal(firstChars('abc', 5), 'abc');
});

test('answers are drawn by kind, failures say the most specific thing they have', () => {
  const kinds = [
    ['cards', { tool: 'flashcards', result: { cards: [{ front: 'a', back: 'b' }] } }, 'cards'],
    ['anki cards', { tool: 'anki', result: { cards: [{ front: 'a', back: 'b' }] } }, 'cards'],
    ['no cards left', { tool: 'flashcards', result: { cards: [] }, markdown: 'x' }, 'markdown'],
    ['quiz', { tool: 'quiz', result: { questions: [{ q: 'Q', options: ['a'] }] } }, 'quiz'],
    ['terms', { tool: 'terms', result: { pairs: [{ term: 't', definition: 'd' }] } }, 'terms'],
    ['a result of another tool', { tool: 'summary', result: { cards: [{}] } }, 'markdown'],
    ['cards not a list', { tool: 'flashcards', result: { cards: 'x' } }, 'markdown'],
    ['no result', { tool: 'chat', reply: 'hi' }, 'markdown'],
  ];
  for (const [name, answer, want] of kinds) assert.equal(answerKind(answer), want, name);

  assert.equal(failureText({ reply: ' Out of answers. ', error: 'x' }), 'Out of answers.');
  assert.equal(failureText({ error: 'Unknown request.' }), 'Unknown request.');
  assert.equal(failureText({ reply: '  ', error: 7 }), WENT_WRONG);
  assert.equal(failureText(null), WENT_WRONG);

  assert.equal(answerText({ markdown: '**x**', reply: 'y' }), '**x**');
  assert.equal(answerText({ reply: 'just a reply' }), 'just a reply');
  assert.equal(answerText({ reply: 5 }), '');
});

test('quiz labels, chips and the saved toast read as the engine writes them', () => {
  assert.deepEqual([0, 1, 2, 3, 4, 5].map(optionLabel), ['A', 'B', 'C', 'D', '5', '6']);
  assert.deepEqual(CHIPS.map((c) => c[1]), ['Summarize', 'Flashcards', 'Quiz me', 'Key terms', 'Connect notes', 'Anki cards', 'Find gaps']);
  assert.equal(CHIPS.find((c) => c[0] === 'connect')[2], 'Connect linked notes');
  assert.equal(savedText('Cells (Ridur summary 2)'), 'Saved as "Cells (Ridur summary 2)" in your vault\'s Lumenfold folder.');
});
