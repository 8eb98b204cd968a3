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
import progress from './progresswin/tool.js';
import exam from './exam/tool.js';
import match from './match/tool.js';
import speed from './speed/tool.js';
import learn from './learn/tool.js';
import fillin from './fillin/tool.js';
import deckExport from './export/tool.js';
import cheats from './cheats/tool.js';
import timedtest from './timedtest/tool.js';
import graph from './graph/tool.js';
import grades from './grades/tool.js';
import mathtools from './mathtools/tool.js';
import formulas from './formulas/tool.js';
import homework from './homework/tool.js';
import writing from './writing/tool.js';
import essay from './essay/tool.js';
import studyKit from './kits/tool.js';
import planner from './planner/tool.js';
import topics from './topics/tool.js';
import pdf from './pdf/tool.js';
import ridur, {aiSummary, aiFlashcards} from './ridur/tool.js';
import month from './month/tool.js';
import week from './week/tool.js';
import countdowns from './countdowns/tool.js';
import path from './path/tool.js';
import focus from './focus/tool.js';
import replay from './replay/tool.js';
import tour from './tour/tool.js';
import random from './random/tool.js';
import shot from './shot/tool.js';
import insights from './insights/tool.js';
import zen from './zen/tool.js';
import palette from './palette/tool.js';
import reread from './reread/tool.js';
import order from './order/tool.js';
import qotd from './qotd/tool.js';
import views, {back, forward} from './views/tool.js';
import tones from './tones/tool.js';
import {desktopWallpaper, phoneWallpaper} from './wallpaper/tool.js';
import templates from './templates/tool.js';
import compare from './compare/tool.js';
import timeline from './timeline/tool.js';
import mindMap from './mindmap/tool.js';
import teach from './teach/tool.js';
import prompts from './prompts/tool.js';
import habits from './habits/tool.js';
import rediscover from './rediscover/tool.js';
import deepFocus from './deepfocus/tool.js';
import customTimer from './customtimer/tool.js';
import autoTheme from './theme/tool.js';
import recap from './recap/tool.js';
import steps from './steps/tool.js';
import brainPet from './pet/tool.js';
import sounds from './sounds/tool.js';

export const TOOLS = [
  miniTimer,
  center,
  capture,
  phone,
  studyTimer,
  notes,
  history,
  cards,
  ridur,
  aiSummary,
  aiFlashcards,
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
  graph,
  grades,
  mathtools,
  formulas,
  homework,
  writing,
  essay,
  studyKit,
  planner,
  topics,
  pdf,
  month,
  week,
  countdowns,
  path,
  focus,
  replay,
  tour,
  random,
  shot,
  insights,
  zen,
  palette,
  reread,
  order,
  qotd,
  views,
  back,
  forward,
  tones,
  desktopWallpaper,
  phoneWallpaper,
  templates,
  compare,
  timeline,
  mindMap,
  teach,
  prompts,
  habits,
  rediscover,
  deepFocus,
  customTimer,
  autoTheme,
  recap,
  steps,
  brainPet,
  sounds,
];
