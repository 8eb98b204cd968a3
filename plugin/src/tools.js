// The eight commands: each reads the active note, asks the service, and saves or shows the
// answer. Nothing is written before a usable answer is in hand.
import {activeNote, linkedContent} from './notes.js';
import {createResultFile, ankiCsv} from './files.js';
import {resultText, resultCards, resultQuestions, resultPairs} from './results.js';
import {linkedActivity, FAILED, NOTICE_SERVICE_MS} from './service.js';

export const COMMANDS = [
  {id: 'summarize', name: 'Summarize this note', run: (p) => summary(p)},
  {id: 'flashcards', name: 'Make flashcards from this note', run: (p) => flashcards(p)},
  {id: 'quiz', name: 'Quiz me on this note', run: (p) => quiz(p)},
  {id: 'match', name: 'Play match with this note', run: (p) => match(p)},
  {id: 'synthesis', name: 'Deep synthesis of this note and its links', run: (p) => linked(p, 'synthesis')},
  {id: 'anki-export', name: 'Export Anki cards (CSV) from this note', run: (p) => anki(p)},
  {id: 'gap-finder', name: 'Experimental: find gaps around this note', run: (p) => linked(p, 'experimental')},
  {id: 'graph', name: 'Open the 3D graph', run: (p) => p.openGraph()},
];

// The plugin (p) gives: app, client (ServiceClient), notify(text, ms), folder(), openFile(file),
// and the three dialogs.

async function ask(p, mode, note, activity) {
  return p.client.generate(mode, note.title, note.content, activity);
}

const emptyAnswer = (p) => p.notify(FAILED, NOTICE_SERVICE_MS);

async function save(p, name, ext, data) {
  const folder = p.folder();
  try {
    return await createResultFile(p.app.vault, folder, name, ext, data);
  } catch (err) {
    p.notify(`Lumenfold: couldn't save in ${folder}: ${(err && err.message) || err}`, NOTICE_SERVICE_MS);
    return null;
  }
}

async function summary(p) {
  const note = await activeNote(p.app, p.notify);
  if (!note) return;
  const result = await ask(p, 'summary', note, 'summarizing');
  if (result === null) return;
  const text = resultText(result);
  if (!text) return emptyAnswer(p);
  const file = await save(p, `${note.title} (summary)`, 'md', `Summary of [[${note.title}]]\n\n${text}\n`);
  if (file) await p.openFile(file);
}

async function linked(p, mode) {
  const active = await activeNote(p.app, p.notify);
  if (!active) return;
  const { content, count } = await linkedContent(p.app, active.file, mode === 'experimental');
  const result = await p.client.generate(mode, active.title, content, linkedActivity(count));
  if (result === null) return;
  const text = resultText(result);
  if (!text) return emptyAnswer(p);
  const suffix = mode === 'synthesis' ? 'synthesis' : 'gaps';
  const body = `From [[${active.title}]] and its linked notes\n\n${text}\n`;
  const file = await save(p, `${active.title} (${suffix})`, 'md', body);
  if (file) await p.openFile(file);
}

async function flashcards(p) {
  const note = await activeNote(p.app, p.notify);
  if (!note) return;
  const result = await ask(p, 'flashcards', note, 'writing flashcards');
  if (result === null) return;
  const cards = resultCards(result);
  if (!cards.length) return emptyAnswer(p);
  p.openDialog('flashcards', note.title, cards);
}

async function quiz(p) {
  const note = await activeNote(p.app, p.notify);
  if (!note) return;
  const result = await ask(p, 'quiz', note, 'writing a quiz');
  if (result === null) return;
  const questions = resultQuestions(result);
  if (!questions.length) return emptyAnswer(p);
  p.openDialog('quiz', note.title, questions);
}

async function match(p) {
  const note = await activeNote(p.app, p.notify);
  if (!note) return;
  const result = await ask(p, 'match', note, 'picking terms');
  if (result === null) return;
  const pairs = resultPairs(result);
  if (!pairs.length) return emptyAnswer(p);
  p.openDialog('match', note.title, pairs);
}

async function anki(p) {
  const note = await activeNote(p.app, p.notify);
  if (!note) return;
  const result = await ask(p, 'anki', note, 'writing Anki cards');
  if (result === null) return;
  const cards = resultCards(result);
  if (!cards.length) return emptyAnswer(p);
  const file = await save(p, `${note.title} (anki)`, 'csv', ankiCsv(cards));
  if (file) p.notify(`Saved ${cards.length} cards to ${file.path}. In Anki choose File → Import.`, NOTICE_SERVICE_MS);
}
