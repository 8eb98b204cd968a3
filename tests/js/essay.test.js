import {test} from 'node:test';
import assert from 'node:assert/strict';
import {essayStats, essaySuggestions, TOO_LITTLE, ALL_GOOD} from '../../engine/page/src/writing/essay.js';
import {citation, mlaDate, addCite, worksCited, worksCitedText, readCites, plainOf, field, MAX_CITES} from '../../engine/page/src/writing/mla.js';

test('MLA citations from typed fields, empty parts skipped with their commas', () => {
  const cases = [
    [
      'web', {
        first: 'John',
        last: 'Smith',
        title: 'How Cells Work',
        site: 'Bio Today',
        publisher: 'Bio Press',
        date: '2024-03-03',
        url: 'https://biotoday.com/cells/',
        accessed: '2024-09-15'
      },
      'Smith, John. “How Cells Work.” Bio Today, Bio Press, 3 Mar. 2024, biotoday.com/cells. Accessed 15 Sept. 2024.'
    ],
    ['web', { title: 'Is It True?', url: 'http://a.example/x' }, '“Is It True?” a.example/x.'],
    ['web', { last: 'Lee', title: 'Page', site: 'Site' }, 'Lee. “Page.” Site.'],
    [
      'book', { first: 'George', last: 'Orwell', title: 'Animal Farm', publisher: 'Secker and Warburg', year: '1945' },
      'Orwell, George. Animal Farm. Secker and Warburg, 1945.'
    ],
    ['book', { title: 'Beowulf', year: '2001' }, 'Beowulf. 2001.'],
    [
      'article', {
        first: 'Ana',
        last: 'Ruiz',
        title: 'Cells!',
        container: 'Nature',
        vol: '5',
        no: '2',
        year: '2020',
        pages: '10-19'
      },
      'Ruiz, Ana. “Cells!” Nature, vol. 5, no. 2, 2020, pp. 10-19.'
    ],
    ['article', { title: 'Tides', container: 'Ocean', pages: '3' }, '“Tides.” Ocean, pp. 3.'],
  ];
  for (const [kind, f, want] of cases) assert.equal(citation(kind, f).plain, want);
  // A book without an author starts with its italic title; the site and container are italic too.
  assert.deepEqual(
      citation('book', { title: 'Beowulf', publisher: 'Penguin', year: '2001' }).parts,
      [['Beowulf.', true], [' Penguin, 2001.', false]]);
  assert.deepEqual(citation('web', { title: 'A', site: 'S' }).parts, [['“A.” ', false], ['S', true], ['.', false]]);
  assert.equal(citation('web', {}).empty, true);
});

test('dates and hostile field text', () => {
  const dates = [
    ['2024-01-09', '9 Jan. 2024'], ['2024-06', 'June 2024'], ['2024-13-01', '2024-13-01'],
    ['Spring 2020', 'Spring 2020'], ['', '']
  ];
  for (const [v, want] of dates) assert.equal(mlaDate(v), want, v);
  const evil = citation('web', { title: '<img src=x onerror=alert(1)>\u0000\n\u2028Next', site: '</i><script>' });
  assert.equal(
      evil.plain, '“<img src=x onerror=alert(1)> Next.” </i><script>.', 'kept as text, control characters blanked');
  assert.equal(field('x'.repeat(1000)).length, 300);
});

test('Works Cited: alphabetical ignoring opening quotes, the last 60 kept, each once', () => {
  let list = [];
  for (const f of [{ last: 'Zed', title: 'Z' }, { title: 'Apples' }, { last: 'Moss', title: 'M' }])
    list = addCite(list, citation('web', f).parts);
  list = addCite(list, citation('web', { title: 'Apples' }).parts);
  assert.deepEqual(worksCited(list).map(plainOf), ['“Apples.”', 'Moss. “M.”', 'Zed. “Z.”']);
  assert.equal(worksCitedText(list), 'Works Cited\n\n“Apples.”\nMoss. “M.”\nZed. “Z.”');
  for (let k = 0; k < 70; k++) list = addCite(list, [[`Entry ${k}.`, 0]]);
  assert.equal(list.length, MAX_CITES);
  assert.equal(plainOf(list[list.length - 1]), 'Entry 69.');
  const read = readCites([{ p: [['ok', 1]] }, { p: 'x' }, null, { p: [['a', 0], [5, 1]] }, { p: [] }]);
  assert.deepEqual(read, [{ p: [['ok', 1]] }]);
  assert.deepEqual(readCites('nope'), []);
});

const para = (n, word = 'cells') =>
    Array.from({ length: n }, (_, k) => (k % 10 === 9 ? `${word}.` : `${word}${k % 3 ? '' : 'x'}`)).join(' ');

test('essay counts and suggestions', () => {
  assert.deepEqual(
      essayStats('One two three. Four five!\n\nSix'),
      { words: 6, sentences: 3, paragraphs: 2, perSentence: 2, minutes: 1 });
  assert.equal(essaySuggestions('Too few words here.').message, TOO_LITTLE);
  const clean =
      'Photosynthesis turns light into sugar. Plants store that sugar for later growth. However, animals eat plants to get energy. ' +
      'Therefore energy moves through food chains from the sun to every living creature.';
  assert.equal(essaySuggestions(clean).message, ALL_GOOD);

  const cases = [
    [
      'lot',
      'The economy grew. The economy slowed. The economy crashed. The economy recovered. People watched closely and carefully during all this.',
      ['economy ×4']
    ],
    [
      'weak',
      'It was very good and really nice, a lot of stuff happened, kind of interesting. In conclusion it was basically fine for everyone there.',
      [
        'very ×1', 'really ×1', 'stuff ×1', 'a lot ×1', 'basically ×1', 'kind of ×1', 'good ×1', 'nice ×1',
        'interesting ×1', 'in conclusion ×1'
      ]
    ],
    [
      'passive',
      'The wall was painted. The door was opened. The cake is baked. The sun rose over the hills and the valley that morning.',
      ['3 sentences']
    ],
    ['paragraphs', para(210), ['One paragraph of 210 words']],
  ];
  for (const [id, text, items] of cases) {
    const s = essaySuggestions(text).items.find((x) => x.id === id);
    assert.ok(s, `${id} found`);
    assert.deepEqual([...s.items].sort(), [...items].sort(), id);
  }
  const long = `${Array.from({ length: 36 }, () => 'word').join(' ')}. Short one here now to pad it a bit more.`;
  const l = essaySuggestions(long).items.find((x) => x.id === 'long');
  assert.equal(l.items[0], `“${'word '.repeat(14).trim()}…” (36 words)`);
  assert.ok(essaySuggestions(para(160)).items.some((x) => x.id === 'transitions'));
  assert.ok(!essaySuggestions(`${para(160)} However, therefore.`).items.some((x) => x.id === 'transitions'));
});
