import {test} from 'node:test';
import assert from 'node:assert/strict';
import {PRACTICE, prompts, liveHints, docsCited, specifics, scoreLine, timerFace, practiceNote, readDraft, countLine, TOO_SHORT} from '../../engine/page/src/writing/practice.js';

test('the rubric of each practice kind, and the score never counts an unknown point', () => {
  const cases = [
    ['DBQ', 60, ['thesis', 'context', 'docs3', 'docs4', 'beyond', 'source', 'complex']],
    ['LEQ', 40, ['thesis', 'context', 'ev1', 'ev2', 'reason', 'complex']], ['SAQ', 13, ['a', 'b', 'c']]
  ];
  for (const [kind, minutes, ids] of cases) {
    assert.equal(PRACTICE[kind].minutes, minutes);
    assert.deepEqual(PRACTICE[kind].rubric.map((r) => r.id), ids);
  }
  assert.equal(scoreLine(['thesis', 'a', 'nonsense'], 'LEQ').text, 'Your score: 1 / 6');
  assert.equal(prompts('DBQ').length, 0, 'a DBQ always uses a pasted prompt');
  assert.match(prompts('LEQ')[0].label, /^Unit 1: /);
  assert.match(prompts('SAQ')[0].text, /\(a\) .*\(b\) /);
});

test('live hints say what is there but never tick a point', () => {
  const leq = 'Trade grew because merchants used the monsoon winds.\n\nLater paragraphs.';
  const h = liveHints('LEQ', leq);
  assert.deepEqual(h.thesis, { met: true, text: 'Your opening has a claim with reasons.' });
  assert.equal(readDraft({ kind: 'LEQ', text: leq }).ticked.length, 0);
  const cases = [
    // [kind, text, id, met, text]
    [
      'LEQ', 'Trade grew.\n\nIt grew because of ships.', 'thesis', false,
      'Put your claim and reasons in the first paragraph.'
    ],
    ['LEQ', 'Prior to 1450 trade was local.', 'context', true, 'You set the scene.'],
    ['LEQ', 'During the war things changed.', 'context', false, 'You set the scene.'],
    ['LEQ', 'Nothing here.', 'context', false, 'Describe what was happening before or around the time.'],
    ['DBQ', 'Doc 2 shows it, document 2 agrees and Doc 5 differs.', 'docs3', false, '2 documents cited'],
    ['DBQ', 'Doc 1 and doc. 2 and Document 3', 'docs3', true, '3 documents cited'],
    ['DBQ', 'Doc 1', 'docs3', false, '1 document cited'],
    ['DBQ', 'Doc 1, doc 2, doc 3, doc 4', 'docs4', true, '4 of 4'],
    ['DBQ', 'The purpose of this letter was clear.', 'source', true, 'Some sourcing found.'],
    ['DBQ', 'Because the author was a priest, he wrote it.', 'source', false, 'Some sourcing found.'],
    ['DBQ', 'It says things.', 'source', false, 'Explain why a document\'s author wrote it, or for whom.'],
    ['LEQ', 'However, some things stayed.', 'complex', true, 'You weigh more than one side.'],
    ['LEQ', 'Both empires traded.', 'complex', false, 'You weigh more than one side.'],
    [
      'LEQ', 'In 1453 the Ottoman Empire took Constantinople.', 'ev1', true,
      '1 dates · 1 names. Some specific facts found.'
    ],
    ['LEQ', 'Things happened.', 'ev1', false, '0 dates · 0 names'],
  ];
  for (const [kind, text, id, met, said] of cases)
    assert.deepEqual(liveHints(kind, text)[id], { met, text: said }, `${id}: ${text}`);
  assert.equal(liveHints('SAQ', 'Doc 1 because').thesis, undefined, 'only the kind\'s own points get hints');
  assert.equal(docsCited('doc 12 and document 3'), 1, 'a document number is one digit');
  assert.deepEqual(specifics('The 1450s and 2024 and 2099 and the Silk Road, Mansa Musa.'), { years: 2, names: 2 });
  assert.equal(countLine('One two.\n\nThree'), '3 words · 2 paragraphs');
  assert.equal(countLine('One'), '1 words · 1 paragraph');
});

test('the timer: reading time for a DBQ, low under 5 minutes, then time is up', () => {
  const min = 60000;
  const cases = [
    ['DBQ', 0, 'Reading · 60:00', false, false],
    ['DBQ', 14 * min + 59000, 'Reading · 45:01', false, false],
    ['DBQ', 15 * min, '45:00', false, false],
    ['LEQ', 35 * min + 1000, '4:59', true, false],
    ['SAQ', 13 * min, 'Time\'s up', true, true],
    ['SAQ', 99 * min, 'Time\'s up', true, true],
  ];
  for (const [kind, ms, text, low, done] of cases) {
    const f = timerFace(kind, ms);
    assert.deepEqual([f.text, f.low, f.done], [text, low, done], `${kind} at ${ms}`);
  }
});

test('saving: at least 40 characters, the prompt and the score in the note', () => {
  assert.deepEqual(
      practiceNote({ kind: 'SAQ', prompt: 'p', text: ' short ', date: '2026-03-10' }), { error: TOO_SHORT });
  const n = practiceNote({ kind: 'SAQ', prompt: 'Why?', text: 'x'.repeat(40), ticked: ['a', 'c'], date: '2026-03-10' });
  assert.equal(n.title, 'AP World SAQ practice 2026-03-10');
  assert.equal(n.text, `**Prompt:** Why?\n\n**My score:** 2 / 3\n\n${'x'.repeat(40)}`);
});

test('the saved draft is read defensively', () => {
  const cases = [
    [undefined, { kind: 'LEQ', text: '', own: '', prompt: '', ticked: [] }],
    [
      { kind: 'DBQ', text: 7, ticked: ['thesis', 'thesis', 3, 'x'.repeat(40)] },
      { kind: 'DBQ', text: '', own: '', prompt: '', ticked: ['thesis'] }
    ],
    [['array'], { kind: 'LEQ', text: '', own: '', prompt: '', ticked: [] }],
  ];
  for (const [v, want] of cases) assert.deepEqual(readDraft(v), want);
  assert.equal(readDraft({ text: 'y'.repeat(30000) }).text.length, 20000);
});
