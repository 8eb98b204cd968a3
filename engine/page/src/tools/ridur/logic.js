// Ridur's rules without the page: the chips, the usage line, the turns sent with a message,
// how an answer is shown and what a failure says. Kept apart from the panel so they are tested
// in Node.

export const GREETING =
    "Hi, I'm **Ridur**. Click a note in your brain, then ask me anything about it, or tap a button below: I can " +
    'summarize it, make flashcards or a quiz, pull out key terms, or connect it with its linked notes.';
export const NO_NOTE_CONTEXT = "Click a note in the brain and I'll work from it";
export const PLACEHOLDER = 'Ask about this note, or say "quiz me"';
export const THINKING = 'Thinking…';
export const WENT_WRONG = 'Something went wrong. Try again.';
export const CANT_REACH = "I can't reach Lumenfold right now. Check your internet connection.";

// [tool, what the chip reads, the message it sends].
export const CHIPS = Object.freeze([
  ['summary', 'Summarize', 'Summarize'],
  ['flashcards', 'Flashcards', 'Flashcards'],
  ['quiz', 'Quiz me', 'Quiz me'],
  ['terms', 'Key terms', 'Key terms'],
  ['connect', 'Connect notes', 'Connect linked notes'],
  ['anki', 'Anki cards', 'Anki cards'],
  ['gaps', 'Find gaps', 'Find gaps'],
]);

// Answers of these tools carry the "deep dive" tag.
export const DEEP_DIVE = new Set(['connect', 'gaps']);

const TURNS = 8;
const TURN_CHARS = 1500;

// The first n characters (code points, as the engine counts them).
export function firstChars(s, n) {
  const str = String(s ?? '');
  if (str.length <= n) return str;
  return Array.from(str).slice(0, n).join('');
}

// The turns sent with a message: the last eight of the log before it, each cut to 1,500
// characters. `log`: entries {role: 'you' | 'neuro', text}; anything else is left out.
export function buildHistory(log) {
  const turns = (Array.isArray(log) ? log : [])
                    .filter((t) => t && (t.role === 'you' || t.role === 'neuro') && typeof t.text === 'string');
  return turns.slice(-TURNS).map((t) => ({ role: t.role, text: firstChars(t.text, TURN_CHARS) }));
}

const count = (v) => (typeof v === 'number' && Number.isFinite(v) ? Math.floor(v) : null);

// "Today: 17 of 20 answers left, 2 of 3 deep dives", or "" when the service gave no limit.
export function usageLine(usage) {
  if (!usage || typeof usage !== 'object') return '';
  const part = (used, limit, what) => {
    const l = count(limit);
    if (l === null) return null;
    return `${Math.max(0, l - (count(used) ?? 0))} of ${l} ${what}`;
  };
  const answers = part(usage.haikuUsed, usage.haikuLimit, 'answers left');
  if (!answers) return '';
  const deep = part(usage.sonnetUsed, usage.sonnetLimit, 'deep dives');
  return `Today: ${answers}${deep ? `, ${deep}` : ''}`;
}

// An option's label, as the Markdown of a quiz writes it: A to D, then its position.
export function optionLabel(k) {
  return k < 4 ? String.fromCharCode(65 + k) : String(k + 1);
}

// How an answer is drawn: 'cards', 'quiz', 'terms' (from its result) or 'markdown'.
export function answerKind(answer) {
  const r = answer && answer.result;
  if (!r || typeof r !== 'object') return 'markdown';
  const tool = answer.tool;
  if ((tool === 'flashcards' || tool === 'anki') && Array.isArray(r.cards) && r.cards.length) return 'cards';
  if (tool === 'quiz' && Array.isArray(r.questions) && r.questions.length) return 'quiz';
  if (tool === 'terms' && Array.isArray(r.pairs) && r.pairs.length) return 'terms';
  return 'markdown';
}

// What an answer says when it isn't a success: its reply, else its error, else a plain
// sentence. `body` is the answer's JSON (or null).
export function failureText(body) {
  const said = (v) => (typeof v === 'string' && v.trim() ? v.trim() : null);
  return (body && (said(body.reply) || said(body.error))) || WENT_WRONG;
}

// The text an answer is drawn from when it has no interactive result.
export function answerText(answer) {
  if (!answer) return '';
  if (typeof answer.markdown === 'string' && answer.markdown.trim()) return answer.markdown;
  return typeof answer.reply === 'string' ? answer.reply : '';
}

// --- The two AI-note entries of the More menu ---

export const AI_NOTE = Object.freeze({
  summary: 'Claude is reading the note…',
  flashcards: 'Claude is writing flashcards…',
});
export const SELECT_FIRST = 'Select a note first.';
export const DIDNT_WORK = "That didn't work. Try again.";
export const NO_LUMENFOLD = "Can't reach Lumenfold. Check your internet connection.";

export function savedText(name) {
  return `Saved as "${name}" in your vault's Lumenfold folder.`;
}
