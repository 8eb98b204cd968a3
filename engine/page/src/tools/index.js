// Every tool of the page, one line each: a tool lives in its own folder and is added here.
import miniTimer from './mini_timer/tool.js';
import notes from './notes/tool.js';
import history from './history/tool.js';

export const TOOLS = [
  miniTimer,
  notes,
  history,
];
