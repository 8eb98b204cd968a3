// Every tool of the page, one line each: a tool lives in its own folder and is added here.
import miniTimer from './mini_timer/tool.js';
import center from './center/tool.js';
import capture from './capture/tool.js';
import phone from './phone/tool.js';
import studyTimer from './timer/tool.js';
import notes from './notes/tool.js';
import history from './history/tool.js';
import cards from './cards/tool.js';
import testme from './testme/tool.js';
import progress from './progress/tool.js';
import homework from './homework/tool.js';
import writing from './writing/tool.js';
import essay from './essay/tool.js';

export const TOOLS = [
  miniTimer,
  center,
  capture,
  phone,
  studyTimer,
  notes,
  history,
  cards,
  testme,
  progress,
  homework,
  writing,
  essay,
];
