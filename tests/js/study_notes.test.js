import {test} from 'node:test';
import assert from 'node:assert/strict';
import {cleanMd, parseNote, parseQuizNote, isLabelWord, isQuizName, clip, checkPair, materialOf} from '../../engine/page/src/study/notes.js';
import {cyrb53, cardKey, quizKey, clozeKey, KEY_RE} from '../../engine/page/src/study/keys.js';

// A class note as students write them: front matter, headings, bold terms, dash lines, a
// vocabulary table, a question callout, a fenced block and a meta section.
const CELLS = `---
unit: "3"
tags: [bio]
---
# Cell transport — overview

## Key ideas
- **Osmosis**: water moving across a membrane
- Unit 3: Cells and energy
- Why: because it's faster
- Diffusion (passive) – movement of particles from high to low concentration.
- [[Cells]] and [[Membranes]] and [[Proteins]]
- *Endocytosis* - the cell swallows material into a vesicle
- The cell membrane is a barrier: it keeps the cell's contents apart from the outside world.
- [ ] Exocytosis: vesicles fuse with the membrane and release their contents

| Term | Definition | Example |
| --- | --- | --- |
| Active transport | moves molecules against the gradient using [[ATP\\|energy]] | sodium pump |
| Channel | | |

> [!question]- 1. What does the sodium-potassium pump do?
> **Answer:** It moves 3 Na+ out
> and 2 K+ in.

\`\`\`
- Fake: this line sits in a code block
\`\`\`
<!-- - Hidden: this comment is not material -->

Summary: The membrane is selectively permeable. Only small nonpolar molecules pass freely through the bilayer. Short one.

## Related ideas
- Hub: everything about cells here is linked
`;

test('an ordinary note gives its pairs, questions, sections, facts and unit', () => {
  const m = parseNote(CELLS, 7);
  assert.equal(m.unit, 3);
  assert.deepEqual(m.pairs.map((p) => [p.term, p.def, p.ctx]), [
    ['Osmosis', 'water moving across a membrane', ''],
    ['Diffusion', 'movement of particles from high to low concentration', 'passive'],
    ['Endocytosis', 'the cell swallows material into a vesicle', ''],
    ['Exocytosis', 'vesicles fuse with the membrane and release their contents', ''],
    ['Active transport', 'moves molecules against the gradient using energy — sodium pump', ''],
  ]);
  assert.ok(m.pairs.every((p) => p.src === 7));
  assert.deepEqual(
      m.qa, [{ q: 'What does the sodium-potassium pump do?', a: 'It moves 3 Na+ out and 2 K+ in.', src: 7 }]);
  assert.deepEqual(m.sections.map((s) => s.heading), ['Cell transport — overview', 'Key ideas']);
  const items = m.sections[1].items;
  assert.ok(items.includes('Unit 3: Cells and energy'), 'a rejected pair is still a section item');
  assert.ok(!items.some((s) => s.startsWith('Cells and')), 'a line mostly of wiki links is skipped');
  const facts = m.facts.map((f) => f.text);
  assert.ok(facts.includes('The membrane is selectively permeable.'), 'the label word Summary is dropped');
  assert.ok(facts.includes('Only small nonpolar molecules pass freely through the bilayer.'));
  assert.ok(!facts.includes('Short one.'), 'sentences under 30 characters are not facts');
  const all = JSON.stringify(m);
  for (const gone of ['Fake', 'Hidden', 'Hub', 'tags'])
    assert.ok(!all.includes(gone), `${gone} comes from code, a comment, a meta section or front matter`);
});

test('pair rules keep vocabulary and drop labels and sentences', () => {
  const cases = [
    ['Osmosis', 'water moving across a membrane', true],
    ['Unit 3', 'Cells and energy here', false],
    ['Chapter 12', 'the nervous system', false],
    ['Q4', 'what is the answer here', false],
    ['Why', "because it's faster", false],
    ['Key points', 'the main things to learn', false],
    ['What is it?', 'a question, not a term', false],
    ['Osmosis', 'short', false],
    ['Source', 'https://example.com/page', false],
    ['Link', 'https://example.com/page', false],
    ['Reading', 'https://example.com/page', false],
    ['The cell wall of plants', 'a rigid layer around the membrane', false],
    ['The cell wall', 'a rigid layer around the membrane', true],
    ['one two three four five six seven eight', 'too many words for a term', false],
    ['**Mitosis**', 'cell division into two nuclei;', true],
    ['2. Meiosis', 'division that halves the chromosomes.', true],
  ];
  for (const [t, d, kept] of cases) assert.equal(!!checkPair(t, d), kept, `${t} → ${d}`);
  assert.deepEqual(
      checkPair('2. Meiosis', 'division that halves the chromosomes.'),
      { term: 'Meiosis', def: 'division that halves the chromosomes' });
});

test('list lines: separators, context and what never makes a pair', () => {
  const pairs = (line) => parseNote(line).pairs.map((p) => `${p.term}|${p.ctx}|${p.def}`);
  const cases = [
    ['- Osmosis: water moving across a membrane', ['Osmosis||water moving across a membrane']],
    ['* Glycolysis — splits glucose into two pyruvate', ['Glycolysis||splits glucose into two pyruvate']],
    ['+ Krebs cycle (mitochondria) – makes NADH and FADH2', ['Krebs cycle|mitochondria|makes NADH and FADH2']],
    ['1. Ribosome - builds proteins from mRNA', ['Ribosome||builds proteins from mRNA']],
    ['- Self-pollination: pollen reaches the same flower', ['Self-pollination||pollen reaches the same flower']],
    ['Osmosis: water moving across a membrane', []], // not a list item
    ['- [[Osmosis]]: water moving across a membrane', []], // begins with a wiki link
    ['- Unit 3: Cells and energy', []],
    ['- Why: because it\'s faster', []],
    ['- Due: Friday the 12th of May', []],
  ];
  for (const [line, want] of cases) assert.deepEqual(pairs(line), want, line);
});

test('table rows: header words, separators and empty cells', () => {
  const cases = [
    ['| Term | Meaning |\n|---|---|\n| Osmosis | water across a membrane |', ['Osmosis — water across a membrane']],
    ['| Vocabulary | Meaning |\n| Mitosis | one division, two cells |', ['Mitosis — one division, two cells']],
    [
      '| Key term | Meaning | Note |\n| Lipid | fat molecule | | stores energy |',
      ['Lipid — fat molecule — stores energy']
    ],
    ['| Single |', []],
    ['| Osmosis | |', []],
  ];
  for (const [text, want] of cases)
    assert.deepEqual(parseNote(text).pairs.map((p) => `${p.term} — ${p.def}`), want, text);
});

test('question callouts: kinds, fold signs and where the answer stops', () => {
  const cases = [
    ['> [!faq]+ Why do cells divide?\n> To grow and repair.', [['Why do cells divide?', 'To grow and repair.']]],
    ['> [!check] 2) Name the powerhouse\n> answer: mitochondria', [['Name the powerhouse', 'mitochondria']]],
    [
      '> [!quiz] What is ATP?\n> __Answer__: energy currency\n\n> not part of it', [['What is ATP?', 'energy currency']]
    ],
    ['> [!note] Not a question\n> just a note', []],
    ['> [!question] No answer here', []],
    ['> [!question] Q\n> a1\n# Heading\n> a2', [['Q', 'a1']]],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseNote(text).qa.map((q) => [q.q, q.a]), want, text);
});

test('meta headings hide their lines up to the next heading', () => {
  const text =
      '## Questions I still have\n- Osmosis: water moving across a membrane\n## Sources used — web\n- Cell: basic unit of every living thing\n## Real\n- Lipid: a fat or oil molecule';
  assert.deepEqual(parseNote(text).pairs.map((p) => p.term), ['Lipid']);
  assert.deepEqual(parseNote('## Links (see also)\n- Lipid: a fat or oil molecule').pairs, []);
});

test('cleanMd strips Markdown and HTML down to the words', () => {
  const cases = [
    ['**bold** and __also__', 'bold and also'],
    ['an *italic*, _under_ and snake_case_name', 'an italic, under and snake_case_name'],
    ['[[Target#Heading|shown]] and [[Other#h]] and [[Plain]]', 'shown and Other and Plain'],
    ['see ![[picture.png]] here', 'see here'],
    ['[a link](https://x.org) and `code` and ==mark==', 'a link and code and mark'],
    ['<span class="x">tagged</span>  spaced\tout', 'tagged spaced out'],
    ['2 < 3 stays', '2 < 3 stays'],
  ];
  for (const [raw, want] of cases) assert.equal(cleanMd(raw), want, raw);
});

const QUIZ = `---
unit: 4
---
# Cells quiz

## Multiple choice
1. Which organelle makes ATP?
- [ ] Ribosome
- [x] Mitochondrion
- [ ] Nucleus
why: it runs cellular respiration

2) What carries amino acids?
A. mRNA
B. tRNA ✅
C. rRNA
Explanation: transfer RNA brings them

3. A question with no marked answer
- one
- two

4. Only one option
- [x] alone

## Short answer
1. What is osmosis?
answer: water moving across a membrane
2. Unanswered question

## FRQ
### FRQ 1: Membranes (3 points)
A cell is put in salt water.
(a) Describe what happens to the water.
- water leaves the cell
- the cell shrinks
b) Explain why.
- osmosis toward higher solute
### (4 points)
c. Predict the result.
- it dies
### Question 3. No parts here
Just a stem.

## Notes
1. Not a question: unknown mode
- [x] ignored
`;

test('a quiz note in its layout', () => {
  const m = parseQuizNote(QUIZ, 2);
  assert.equal(m.unit, 4);
  assert.deepEqual(m.mcq.map((q) => [q.q, q.options, q.correct, q.why]), [
    ['Which organelle makes ATP?', ['Ribosome', 'Mitochondrion', 'Nucleus'], 1, 'it runs cellular respiration'],
    ['What carries amino acids?', ['mRNA', 'tRNA', 'rRNA'], 1, 'transfer RNA brings them'],
  ]);
  assert.deepEqual(m.qa.map((q) => [q.q, q.a]), [['What is osmosis?', 'water moving across a membrane']]);
  assert.deepEqual(m.frq.map((f) => [f.title, f.stem, f.parts.map((p) => [p.label, p.prompt, p.points])]), [
    [
      'Membranes', 'A cell is put in salt water.',
      [
        ['a', 'Describe what happens to the water.', ['water leaves the cell', 'the cell shrinks']],
        ['b', 'Explain why.', ['osmosis toward higher solute']],
      ]
    ],
    ['Free response', '', [['c', 'Predict the result.', ['it dies']]]],
  ]);
  assert.deepEqual(m.pairs, []);
});

test('quiz notes are told by name', () => {
  const cases = [
    ['Cells quiz', true], ['Unit 3 Quiz', true], ['quiz', true], ['Cells-quiz', true], ['Quizlet', false],
    ['Pop quizzes', false], ['Biquiz', false]
  ];
  for (const [name, want] of cases) assert.equal(isQuizName(name), want, name);
  assert.equal(materialOf('Cells quiz', QUIZ).mcq.length, 2);
  assert.equal(materialOf('Cells', QUIZ).mcq.length, 0);
});

test('label words are whole, case-insensitive texts', () => {
  for (const w of ['Overview', 'KEY POINTS', 'one-line meaning', ' why ']) assert.ok(isLabelWord(w), w);
  for (const w of ['Overviews', 'key', 'whyever']) assert.ok(!isLabelWord(w), w);
});

test('clipping cuts at a word and adds an ellipsis', () => {
  const cases = [
    ['short', 10, 'short'],
    ['exactly ten', 11, 'exactly ten'],
    ['the quick brown fox jumps', 12, 'the quick…'],
    ['abcdefghijklmnop', 6, 'abcde…'],
  ];
  for (const [s, n, want] of cases) {
    assert.equal(clip(s, n), want);
    assert.ok(clip(s, n).length <= n);
  }
});

// An independent 64-bit-arithmetic version of the card hash, to catch a slip in the 32-bit one.
function cyrb53Big(str, seed = 0) {
  const M = (1n << 32n) - 1n;
  const mul = (a, b) => (BigInt(a) * BigInt(b)) & M;
  let h1 = BigInt((0xdeadbeef ^ seed) >>> 0);
  let h2 = BigInt((0x41c6ce57 ^ seed) >>> 0);
  for (let i = 0; i < str.length; i++) {
    const ch = BigInt(str.charCodeAt(i));
    h1 = mul(h1 ^ ch, 2654435761n);
    h2 = mul(h2 ^ ch, 1597334677n);
  }
  h1 = mul(h1 ^ (h1 >> 16n), 2246822507n);
  h1 ^= mul(h2 ^ (h2 >> 13n), 3266489909n);
  h2 = mul(h2 ^ (h2 >> 16n), 2246822507n);
  h2 ^= mul(h1 ^ (h1 >> 13n), 3266489909n);
  return Number(4294967296n * (h2 & 0x1fffffn) + h1);
}

test('card keys: 53-bit hashes over UTF-16, per kind of card', () => {
  for (const s
           of ['', 'a', 'Biology/Cells\u0001osmosis', 'quiz\u0001what is atp?', 'émoji 🧬 ü', 'x'.repeat(1000)]) {
    assert.equal(cyrb53(s), cyrb53Big(s), JSON.stringify(s).slice(0, 40));
    assert.ok(cyrb53(s) <= Number.MAX_SAFE_INTEGER && cyrb53(s) >= 0);
  }
  assert.equal(cardKey('Bio/Cells', 'Osmosis'), cyrb53('Bio/Cells\u0001osmosis').toString(36));
  assert.equal(cardKey('Bio/Cells', 'OSMOSIS'), cardKey('Bio/Cells', 'osmosis'));
  assert.notEqual(cardKey('Bio/Cells', 'Osmosis'), cardKey('Bio/Other', 'Osmosis'));
  assert.equal(quizKey('What is ATP?'), cyrb53('quiz\u0001what is atp?').toString(36));
  assert.equal(clozeKey('P', 'Front'), cyrb53('cloze\u0001P\u0001front').toString(36));
  assert.notEqual(clozeKey('P', 'x'), cardKey('P', 'x'));
  for (const k of [cardKey('a', 'b'), quizKey('q'), clozeKey('p', 'f')]) assert.match(k, KEY_RE);
});
