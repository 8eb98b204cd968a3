// Kinds of homework questions: how each is answered, what the student can insert, its sentence
// starters, the words that give it away, and the question's key words. Pure: no DOM.

export const KINDS = Object.freeze({
  math: {
    label: 'Math problem',
    steps: [
      'Write what you are given and what you need to find.',
      'Pick the method (a formula, an equation to solve).',
      'Work it one step per line.',
      'Check the answer by putting it back in.',
    ],
    template: ['Given: ', 'Find: ', 'Work: ', 'Answer: ', 'Check: '],
    starters: [],
  },
  define: {
    label: 'Define a term',
    steps: [
      'Give a one-sentence definition: what kind of thing it is and what makes it different.',
      'Add an example.',
      'Say why it matters.',
    ],
    template: ['___ is a ___ that ___.', 'For example, ___.'],
    starters: ['is a type of … that …', 'For example,', 'This matters because'],
  },
  explain: {
    label: 'Explain or describe',
    steps: [
      'Claim: answer the question in one sentence.',
      'Evidence: a fact or example from class.',
      'Reasoning: how the evidence supports the claim.',
    ],
    template: ['Claim: ', 'Evidence: ', 'Reasoning: '],
    starters: ['This happens because', 'For example,', 'This shows that', 'As a result,'],
  },
  compare: {
    label: 'Compare and contrast',
    steps: [
      'Name both things.',
      'Give one way they are alike.',
      'Give a difference, saying something about each.',
      'Finish with the most important difference.',
    ],
    template: ['Both ', 'One difference ', 'Another difference ', 'Overall, '],
    starters: ['Both … and …', 'while', 'Unlike', 'Similarly,', 'On the other hand,'],
  },
  cause: {
    label: 'Cause and effect',
    steps: [
      'Name the cause.',
      'Name the effect.',
      'Explain how one led to the other.',
      'Give an example.',
    ],
    template: ['Cause: ', 'Effect: ', 'How one led to the other: ', 'Example: '],
    starters: ['… led to … because', 'One reason was', 'As a result,', 'This caused'],
  },
  source: {
    label: 'Analyze a source',
    steps: [
      'Historical situation: what was going on when it was made.',
      'Intended audience: who it was for.',
      'Purpose: why it was made.',
      'Point of view: who made it and how that shapes it.',
      'Tie it back to the question.',
    ],
    template:
        ['Historical situation: ', 'Intended audience: ', 'Purpose: ', 'Point of view: ', 'Back to the question: '],
    starters: [
      'The author\'s purpose was to', 'Because the author was', 'This was written during', 'The intended audience was'
    ],
  },
  argue: {
    label: 'Argue or write an essay',
    steps: [
      'Thesis: your claim with the reasons for it.',
      'One reason per paragraph, each with evidence.',
      'Deal with the other side.',
      'Conclude: why your claim holds.',
    ],
    template: ['Thesis: ', 'Reason 1: ', 'Reason 2: ', 'The other side: ', 'Conclusion: '],
    starters: ['Although', 'The strongest evidence is', 'Some might argue … but', 'Therefore,'],
  },
  list: {
    label: 'List or identify',
    steps: [
      'Count how many are asked for.',
      'One per line.',
      'Add a sentence to each if the question asks for it.',
    ],
    template: ['1. ', '2. ', '3. '],
    starters: [],
  },
  lab: {
    label: 'Lab or experiment',
    steps: [
      'Name the independent and dependent variables.',
      'Hypothesis: If … then … because ….',
      'Describe the data and its trend.',
      'Conclude: was the hypothesis supported?',
    ],
    template:
        ['Independent variable: ', 'Dependent variable: ', 'Hypothesis: ', 'What the data shows: ', 'Conclusion: '],
    starters: ['If … then … because', 'As … increased,', 'The data supports', 'One source of error was'],
  },
});

// Ties go to the kind that comes first here.
export const KIND_ORDER =
    Object.freeze(['math', 'compare', 'source', 'argue', 'lab', 'cause', 'define', 'list', 'explain']);

const NUM_WORD = '(?:two|three|four|five|\\d{1,2})';

export const PATTERNS = Object.freeze({
  compare: /\b(?:compar\w*|contrast\w*|similarit\w*|differences?|differ|versus|vs|alike)\b/gi,
  source:
      /\b(?:sources?|documents?|authors?|audiences?|purpose of|point of view|excerpts?|primary|historical situation|hipp\w*|soaps)\b/gi,
  argue:
      /\b(?:argue|argument|to what extent|evaluate the extent|thesis|persuad\w*|essay|do you agree|support your (?:answer|position)|take a position)\b/gi,
  lab: /\b(?:hypothes\w*|experiments?|lab|variables?|procedures?|control group|data table|results)\b/gi,
  cause:
      /\b(?:causes?|caused|effects?|impacts?|led to|lead to|results? in|resulted in|consequences?|why did|influenc\w*)\b/gi,
  define: /\b(?:define|definition|meaning of|what does .{1,40}? mean|vocab\w*)\b/gi,
  list: new RegExp(`\\b(?:list|(?:name|identify|give) ${NUM_WORD}|state ${NUM_WORD})\\b`, 'gi'),
  explain: /\b(?:explain|why|how (?:does|do|did)|describe|discuss|what happens|summari[sz]e|analy[sz]e)\b/gi,
  math:
      /\b(?:solve|simplify|evaluate(?! the extent)|factor|calculate|compute|find the (?:value|slope|area|volume|zeros?|roots?|percent)|equations?|graph|percent|slope|midpoint|distance between)\b/gi,
});

// "What is osmosis?", "Who were the Mongols": a short what/who question asks for a definition.
const WHAT_IS = /^\s*(?:what|who)\s+(?:is|are|was|were)\s+(?:(?:a|an|the)\s+)?.{1,40}?\s*\??\s*$/i;

function countMatches(re, text) {
  re.lastIndex = 0;
  let n = 0, first = false, m;
  while ((m = re.exec(text))) {
    n++;
    if (m.index < 40) first = true;
    if (m[0].length === 0) re.lastIndex++;
  }
  return { n, first };
}

// Whether the question has a word that calls for math.
export function mathWords(text) {
  return countMatches(PATTERNS.math, String(text || '')).n > 0;
}

// The kind of a question and every kind's score. `readsAsMath`: whether the math solver can
// read it (a math question whatever its words).
export function classify(question, {readsAsMath = false} = {}) {
  const q = String(question || '').trim();
  const scores = Object.fromEntries(KIND_ORDER.map((k) => [k, 0]));
  if (!q) return { kind: 'explain', scores };
  if (readsAsMath) return { kind: 'math', scores: {...scores, math: 1 } };
  for (const k of KIND_ORDER) {
    const { n, first } = countMatches(PATTERNS[k], q);
    scores[k] = n ? n + (first ? 1 : 0) : 0;
  }
  if (WHAT_IS.test(q)) scores.define += 2;
  let best = null;
  for (const k of KIND_ORDER)
    if (scores[k] > 0 && (best === null || scores[k] > scores[best])) best = k;
  return { kind: best || 'explain', scores };
}

// The Test me stop words and the study-kit ones, then the homework helper's own.
const STOP = new Set(
    ('the a an of to and or in on for with by from is are was were be as at that this it its into than then so such ' +
     'which who what when where how why does do did not can will one two any each your their them they you onto ' +
     'these those been being has have had very also just mostly mainly about ' +
     'study studying test tests quiz quizzes exam exams review finish complete assignment assignments homework due ' +
     'tomorrow today tonight unit chapter class notes note read reading work bring turn submit start remind remember ' +
     'practice prep prepare make write need should next week monday tuesday wednesday thursday friday saturday ' +
     'sunday morning night period block report lab paper essay project worksheet writing draft presentation poster ' +
     'graph data table questions answer answers ' +
     'explain describe discuss compare contrast define definition identify list name give state analyze analyse ' +
     'evaluate argue question using use used based following support supporting provide include there would could ' +
     'least both between other another more most many much some make makes made three four five several important ' +
     'example examples')
        .split(' '));

export function isStopWord(w) {
  return STOP.has(String(w).toLowerCase());
}

// The stem a key word is compared by.
export function stemWord(w) {
  if (w.length > 5) {
    for (const end of ['ations', 'ation', 'ings', 'ing', 'ed', 'es', 's', 'ly'])
      if (w.endsWith(end) && w.length - end.length >= 3) return w.slice(0, -end.length);
    return w;
  }
  if (w.length === 5) {
    for (const end of ['es', 's'])
      if (w.endsWith(end)) return w.slice(0, -end.length);
  }
  return w;
}

const WORD = /\p{L}[\p{L}'’]*/gu;

// The lower-case words of a text, a trailing "'s" dropped (letters only).
export function wordsOf(text) {
  const out = [];
  for (const m of String(text || '').toLowerCase().matchAll(WORD)) {
    let w = m[0].replace(/['’]s$/, '').replace(/['’]+$/, '');
    if (w) out.push(w);
  }
  return out;
}

// The key words of a text: distinct stems of its words of 3 or more letters that are not stop
// words, in order of first use.
export function keyWords(text) {
  const seen = new Set();
  for (const w of wordsOf(text)) {
    if (w.length < 3 || STOP.has(w)) continue;
    seen.add(stemWord(w));
  }
  return [...seen];
}

// The question's words to search the notes for: the up to `n` longest non-stop words of 4 or
// more letters.
export function searchWords(text, n = 4) {
  const words = [...new Set(wordsOf(text).filter((w) => w.length >= 4 && !STOP.has(w)))];
  return words.sort((a, b) => b.length - a.length).slice(0, n);
}
