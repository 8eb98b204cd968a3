import {test} from 'node:test';
import assert from 'node:assert/strict';
import {answerOk, closeMatch, selfCheck, keyWords, confusable, wordsMatch, levenshtein, normAnswer} from '../../engine/page/src/study/answers.js';

const text = (parts) => parts.map((p) => (typeof p === 'string' ? p : p.b)).join('');

test('the quick check forgives spelling, plurals, articles and alternatives', () => {
  const cases = [
    ['mitochondrion', 'Mitochondria', true], // distance 2, allowance 2 for 12 letters
    ['endocytosis', 'exocytosis', false], // distance 2, allowance 1
    ['The nucleus', 'nucleus', true],
    ['ribosomes', 'Ribosome', true],
    ['osmosis', 'Osmosis', true],
    ['osmosys', 'Osmosis', true],
    ['osmsys', 'Osmosis', false],
    ['dna', 'DNA', true],
    ['rna', 'DNA', true], // the allowance is never below 1, even for three letters
    ['', 'DNA', false],
    ['   ', 'DNA', false],
    ['?!', 'DNA', false],
    ['Calvin cycle', 'Calvin cycle / light-independent reactions', true],
    ['light-independent reaction', 'Calvin cycle / light-independent reactions', true],
    ['lysosome', 'lysosome or vacuole', true],
    ['vacuole', 'lysosome, vacuole', true],
    ['it is the photosynthesis process', 'photosynthesis', true], // contains an alternative over 5 characters
    ['the cell', 'cell wall', false],
    ['Na⁺ pump', 'Na⁺ pump', true],
  ];
  for (const [a, r, want] of cases) assert.equal(answerOk(a, r), want, `${a} for ${r}`);
  assert.equal(normAnswer('The Cells, an Atoms!'), 'cell atom');
});

test('Levenshtein distance with a cap', () => {
  const cases = [['', '', 0], ['abc', '', 3], ['kitten', 'sitting', 3], ['flaw', 'lawn', 2], ['same', 'same', 0]];
  for (const [a, b, d] of cases) {
    assert.equal(levenshtein(a, b), d);
    assert.equal(levenshtein(b, a), d);
  }
  assert.ok(levenshtein('aaaaaaaaaa', 'bbbbbbbbbb', 2) > 2);
});

test('key words: synonyms, small numbers, stop words and endings', () => {
  const cases = [
    ['CO2 and O2', ['carbon', 'dioxide', 'oxygen']], ['ATP is made', ['adenosine', 'triphosphate', 'made']],
    ['the etc in mitochondria', ['electron', 'transport', 'chain', 'mitochondria']],
    ['Great Britain & the USA', ['britain', 'unit', 'stat']], ['12 or 13 cells', ['twelve', '13', 'cell']],
    ["cell's organization", ['cell', 'organiz']],
    ['fast-moving things', ['fast', 'mov', 'th']], // the longest ending goes, even -ings,
    ['tractions', ['tract']], ['is', []], ['comfort', ['comfort']], // no ending to take
  ];
  for (const [s, want] of cases) assert.deepEqual(keyWords(s), want, s);
});

test('confusable pairs', () => {
  const cases = [
    ['endocytosis', 'exocytosis', true],
    ['hypertonic', 'hypotonic', true],
    ['anaerobic', 'aerobic', true],
    ['mitosis', 'meiosis', true],
    ['export', 'import', true],
    ['exothermic', 'exothermic', false],
    ['hypertonic', 'hypertension', false],
    ['prokaryote', 'eukaryote', true],
    ['cell', 'membrane', false],
  ];
  for (const [a, b, want] of cases) assert.equal(confusable(a, b), want, `${a}/${b}`);
  const match = [
    ['photosynthes', 'photosynthes', true], ['photosinthes', 'photosynthes', true], ['chlorophyl', 'chlorophyll', true],
    ['cell', 'cells', true], ['cat', 'cats', false], ['hypotonic', 'hypertonic', false], ['glucose', 'fructose', false]
  ];
  for (const [a, b, want] of match) assert.equal(wordsMatch(a, b), want, `${a}~${b}`);
});

const POOL = [
  { term: 'Osmosis', def: 'water moving across a membrane toward more solute' },
  { term: 'Diffusion', def: 'particles spreading from high to low concentration' },
  { term: 'Exocytosis', def: 'vesicles releasing material out of the cell' },
  { term: 'Endocytosis', def: 'the cell taking material in by folding its membrane' },
];

test('the second look, rule by rule', () => {
  const cases = [
    ['', 'Osmosis', false, "You didn't type an answer.", false],
    [
      'diffusion', 'Osmosis', false,
      "That's a different term. Diffusion means particles spreading from high to low concentration.", false
    ],
    [
      'endocytosis', 'Exocytosis', false,
      "That's a different term. Endocytosis means the cell taking material in by folding its membrane.", false
    ],
    [
      'does not need energy', 'needs energy', false,
      'One of them says “not” and the other doesn\'t, so they mean opposite things.', false
    ],
    ['3 carbons', '6 carbons', false, "The number doesn't match.", false],
    ['ETC', 'electron transport chain', true, null, false],
    [
      'endocitosis', 'exocytosis', false,
      "That's a different term. Endocytosis means the cell taking material in by folding its membrane.", false
    ],
    ['chlorophyl', 'chlorophyll', true, 'It\'s just a small spelling slip.', false],
    ['the chlorophyll', 'chlorophyll', true, 'It matches the key word.', false],
    ['glucose', 'chlorophyll', false, "It doesn't match the key word.", false],
    [
      'chain of electron transport', 'electron transport chain', true,
      'It has all the key words, just worded differently.', false
    ],
    ['hypotonic solution', 'hypertonic solution', false, 'Close, but hypotonic is not the same as hypertonic.', true],
    ['Krebs', 'Krebs cycle', true, 'Only a general word is left out: cycle.', false],
    ['light energy chlorophyll', 'light energy captured by chlorophyll', true, 'It has 3 of the 4 key words.', false],
    [
      'light stuff', 'light energy captured by chlorophyll', false, "It's missing energy, captured, chlorophyll.", false
    ],
    ['light energy', 'light energy captured by chlorophyll', false, "It's missing captured, chlorophyll.", true],
  ];
  for (const [a, r, ok, why, partial] of cases) {
    const res = closeMatch(a, r, POOL);
    assert.equal(res.ok, ok, `${a} → ${r}`);
    if (why) assert.equal(text(res.why), why, `${a} → ${r}`);
    assert.equal(res.partial, partial, `partial: ${a} → ${r}`);
  }
  // Without the pool, the confusable pair keeps endocytosis for exocytosis wrong.
  const alone = closeMatch('endocytosis', 'exocytosis');
  assert.equal(alone.ok, false);
  assert.equal(text(alone.why), 'The spelling is close, but endocytosis and exocytosis are different things.');
});

test('self-check suggestions', () => {
  const ans = 'Water moves across a membrane toward the side with more solute.';
  const cases = [
    ['ok', null],
    ['water moves across the membrane toward more solute', 'got'],
    ['water moves across a membrane', 'partly'],
    ['something about cells', 'not'],
  ];
  for (const [w, want] of cases) assert.equal(selfCheck(w, ans)?.suggest ?? null, want, w);
  const neg = selfCheck('water does not move', 'water moves');
  assert.equal(neg.contradicts, true);
  assert.equal(neg.suggest, 'not');
  assert.equal(neg.confirmGot, true);
  assert.equal(selfCheck('water moves', 'water moves').confirmGot, false);
  const long = selfCheck('not this', 'one two three four five six words here water cells');
  assert.equal(long.contradicts, false, 'the negation test is only for up to 4 key words');
});

test('huge answers are cut before comparing', () => {
  const big = 'photosynthesis '.repeat(20000);
  assert.equal(answerOk(big, 'photosynthesis'), true);
  assert.equal(typeof closeMatch(big, 'light energy captured by chlorophyll').ok, 'boolean');
});
