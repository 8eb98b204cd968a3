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
import exam from './exam/tool.js';
import match from './match/tool.js';
import speed from './speed/tool.js';
import learn from './learn/tool.js';
import fillin from './fillin/tool.js';
import deckExport from './export/tool.js';
import cheats from './cheats/tool.js';
import timedtest from './timedtest/tool.js';
import studyKit from './kits/tool.js';
import planner from './planner/tool.js';
import topics from './topics/tool.js';
import reread from './reread/tool.js';
import order from './order/tool.js';
import qotd from './qotd/tool.js';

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
  exam,
  match,
  speed,
  learn,
  fillin,
  deckExport,
  cheats,
  timedtest,
  studyKit,
  planner,
  topics,
  reread,
  order,
  qotd,
];
