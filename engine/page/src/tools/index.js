// Every tool of the page, one line each: a tool lives in its own folder and is added here.
import miniTimer from './mini_timer/tool.js';
import center from './center/tool.js';
import capture from './capture/tool.js';
import phone from './phone/tool.js';
import studyTimer from './timer/tool.js';
import notes from './notes/tool.js';
import history from './history/tool.js';
import ridur, {aiSummary, aiFlashcards} from './ridur/tool.js';

export const TOOLS = [
  miniTimer,
  center,
  capture,
  phone,
  studyTimer,
  notes,
  history,
  // Ridur and the two AI-note entries: in the More menu right after the flashcards entry.
  ridur, aiSummary, aiFlashcards,
];
