// The plugin's rules, module by module: names, CSV, settings, answers, linked notes, dialogs
// and the graph model.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { safeFileName, csvField, ankiCsv, createResultFile } from '../../plugin/src/files.js';
import { mergeSettings, outputFolder, folderSetting, newInstallId } from '../../plugin/src/settings.js';
import { serviceBase, linkedActivity } from '../../plugin/src/service.js';
import { cutText, fitBytes } from '../../plugin/src/text.js';
import { resultText, resultCards, resultQuestions, resultPairs } from '../../plugin/src/results.js';
import { linkedCandidates, linkedContent } from '../../plugin/src/notes.js';
import { Deck, Quiz, Match } from '../../plugin/src/dialogs/state.js';
import { shuffled } from '../../plugin/src/shuffle.js';
import * as G from '../../plugin/src/graph/model.js';

const require = createRequire(import.meta.url);
const obsidian = require('../support/obsidian_stub/index.js');

// A seeded source of numbers in [0, 1), so shuffles and layouts repeat.
function seeded(seed = 7) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 4294967296);
}

test('result file names lose the characters no vault can hold and keep within a file name', () => {
  const cases = [
    ['a/b: c? (summary)', 'a b c (summary)'],
    ['x\\y*z"<q>|r#s^t[u]v', 'x y z q r s t u v'],
    ['  tabs\tand\nbreaks  ', 'tabs and breaks'],
    ['Zelle (summary)', 'Zelle (summary)'],
    ['[[]]', ''],
  ];
  for (const [input, want] of cases) assert.equal(safeFileName(input), want, input);
  const long = safeFileName('é'.repeat(300));
  assert.ok(new TextEncoder().encode(long).length <= 200, 'a long name is cut to fit a file name');
  assert.equal(long, 'é'.repeat(100), 'cut at a character boundary');
  assert.equal(fitBytes('a😀b', 4), 'a', 'never half a character');
  assert.equal(cutText('ab😀', 3), 'ab', 'never half a surrogate pair');
  assert.equal(cutText('abc', 5), 'abc');
});

test('Anki CSV quotes every field, doubles quotes and turns line breaks into <br>', () => {
  const cases = [
    ['plain', '"plain"'],
    ['say "hi"', '"say ""hi"""'],
    ['one\r\ntwo\nthree\rfour', '"one<br>two<br>three<br>four"'],
    ['a,b', '"a,b"'],
    ['<b>x</b>', '"<b>x</b>"'],
  ];
  for (const [input, want] of cases) assert.equal(csvField(input), want, JSON.stringify(input));
  assert.equal(
    ankiCsv([{ front: 'He said "no"\nthen left', back: 'b' }, { front: 'c', back: 'd' }]),
    '"He said ""no""<br>then left","b"\r\n"c","d"\r\n');
});

test('a result file takes the next free number, also when the name is taken at the last moment', async () => {
  const vault = new obsidian.Vault({ 'Lumenfold/N (summary).md': 'old', 'Lumenfold/N (summary) 2.md': 'old' });
  const f = await createResultFile(vault, 'Lumenfold', 'N (summary)', 'md', 'new');
  assert.equal(f.path, 'Lumenfold/N (summary) 3.md');
  assert.equal(vault.data.get('Lumenfold/N (summary).md'), 'old', 'an existing result is never replaced');

  // A disk that ignores case: the stand-in refuses a name that only differs in case.
  const racy = new obsidian.Vault({});
  const create = racy.create.bind(racy);
  racy.create = async (path, data) => {
    if (path === 'Out/n.md') throw new Error('File already exists.');
    return create(path, data);
  };
  assert.equal((await createResultFile(racy, 'Out', 'n', 'md', 'x')).path, 'Out/n 2.md', 'folder made, next name taken');

  const blocked = new obsidian.Vault({ Out: 'a file where the folder should be' });
  await assert.rejects(createResultFile(blocked, 'Out', 'n', 'md', 'x'), /is a file, not a folder/);
  const full = new obsidian.Vault({});
  full.failWrites = 'No space left on device';
  await assert.rejects(createResultFile(full, 'Out', 'n', 'md', 'x'), /No space left/);
});

test('settings: saved members win, unknown ones stay, an empty address and folder fall back', () => {
  const base = 'https://service.example';
  const cases = [
    [null, { apiBase: base, outputFolder: 'Lumenfold' }],
    [[1, 2], { apiBase: base, outputFolder: 'Lumenfold' }],
    [{ apiBase: '  ' }, { apiBase: base, outputFolder: 'Lumenfold' }],
    [{ apiBase: 42, outputFolder: 7 }, { apiBase: base, outputFolder: 'Lumenfold' }],
    [{ apiBase: 'http://127.0.0.1:9', theme: { x: 1 } }, { apiBase: 'http://127.0.0.1:9', outputFolder: 'Lumenfold', theme: { x: 1 } }],
    [{ outputFolder: 'AI/Results' }, { apiBase: base, outputFolder: 'AI/Results' }],
  ];
  for (const [saved, want] of cases) assert.deepEqual(mergeSettings(saved, base), want, JSON.stringify(saved));
  const folders = [
    ['Lumenfold', 'Lumenfold'],
    ['   ', 'Lumenfold'],
    ['/AI//Results/', 'AI/Results'],
    ['../../etc', 'etc'],
    ['./..', 'Lumenfold'],
  ];
  for (const [typed, want] of folders) {
    assert.equal(outputFolder({ outputFolder: typed }, obsidian.normalizePath), want, typed);
  }
  assert.deepEqual(['  x ', '', '  '].map(folderSetting), ['x', 'Lumenfold', 'Lumenfold']);
  assert.match(newInstallId(), /^[0-9a-f]{32}$/);
  assert.notEqual(newInstallId(), newInstallId());
});

test('the service address must be a web address; trailing slashes go', () => {
  const cases = [
    ['https://api.example/', 'https://api.example'],
    ['http://127.0.0.1:8080///', 'http://127.0.0.1:8080'],
    ['HTTPS://Api.Example', 'HTTPS://Api.Example'],
    ['', null],
    ['api.example', null],
    ['ftp://api.example', null],
    ['https://', null],
    ['javascript:alert(1)', null],
    [undefined, null],
  ];
  for (const [input, want] of cases) assert.equal(serviceBase(input), want, String(input));
  assert.deepEqual([1, 2, 9].map(linkedActivity),
    ['reading 1 linked note with Sonnet', 'reading 2 linked notes with Sonnet', 'reading 9 linked notes with Sonnet']);
});

test('answers are checked: only well-formed cards, questions and pairs are kept', () => {
  assert.equal(resultText({ text: '  Body \n' }), 'Body');
  assert.deepEqual([null, [], { text: 5 }, { text: {} }].map(resultText), ['', '', '5', '']);
  assert.deepEqual(resultCards({ cards: [{ front: 'f', back: 'b' }, { front: 'f' }, null, 'x', { front: ' ', back: 'b' }, { front: 1, back: 2 }] }),
    [{ front: 'f', back: 'b' }, { front: '1', back: '2' }]);
  assert.deepEqual(resultCards({ cards: 'nope' }), []);
  assert.equal(resultCards({ cards: Array.from({ length: 5000 }, () => ({ front: 'a', back: 'b' })) }).length, 300, 'bounded');
  const q = (over) => ({ q: 'Q?', options: ['a', 'b', 'c'], answer: 1, why: 'because', ...over });
  const kept = resultQuestions({ questions: [q(), q({ answer: 3 }), q({ answer: -1 }), q({ answer: '1' }), q({ answer: 1.5 }), q({ options: ['only'] }), q({ options: ['a', {}] }), q({ q: '' }), q({ why: undefined })] });
  assert.deepEqual(kept, [q(), q({ why: '' })]);
  assert.deepEqual(resultPairs({ pairs: [{ term: 't', definition: 'd' }, { term: 't' }, { definition: 'd' }, 7] }), [{ term: 't', definition: 'd' }]);
});

test('linked notes: the note, its links, then its backlinks; nine notes and 44,000 characters at most', async () => {
  const files = { 'A.md': 'alpha' };
  const links = { 'A.md': {} };
  for (let i = 0; i < 6; i++) {
    files[`L${i}.md`] = `linked ${i} `.repeat(1000); // over 5,000 characters: cut
    links['A.md'][`L${i}.md`] = 1;
  }
  links['A.md']['A.md'] = 1; // a self link is not a second copy
  links['A.md']['pic.png'] = 1;
  files['pic.png'] = 'binary';
  files['Empty.md'] = '   \n';
  links['A.md']['Empty.md'] = 1;
  for (let i = 0; i < 20; i++) {
    files[`B${i}.md`] = `back ${i}`;
    links[`B${i}.md`] = { 'A.md': 2 };
  }
  const app = new obsidian.App(files);
  app.metadataCache.resolvedLinks = links;
  assert.deepEqual(linkedCandidates(links, 'A.md', false), ['A.md', ...Object.keys(links['A.md'])]);

  const gaps = await linkedContent(app, app.vault.getAbstractFileByPath('A.md'), true);
  const sections = gaps.content.split('\n\n---\n\n');
  assert.equal(gaps.count, 9);
  assert.equal(sections.length, 9);
  assert.deepEqual(sections.map((s) => s.split('\n')[0]),
    ['## [[A]]', '## [[L0]]', '## [[L1]]', '## [[L2]]', '## [[L3]]', '## [[L4]]', '## [[L5]]', '## [[B0]]', '## [[B1]]']);
  const noteText = sections.map((s) => s.slice(s.indexOf('\n\n') + 2));
  assert.ok(noteText.every((t) => t.length <= 5000));
  assert.ok(noteText.reduce((n, t) => n + t.length, 0) <= 44000);

  const synthesis = await linkedContent(app, app.vault.getAbstractFileByPath('A.md'), false);
  assert.equal(synthesis.count, 7, 'no backlinks for the synthesis; the empty note and the picture are skipped');
  assert.ok(!synthesis.content.includes('[[Empty]]') && !synthesis.content.includes('[[pic]]'));

  // Nine big notes would pass 44,000 characters: the ones that would go over are skipped.
  const big = { 'A.md': 'x'.repeat(5000) };
  const bigLinks = { 'A.md': {} };
  for (let i = 0; i < 12; i++) {
    big[`N${i}.md`] = 'y'.repeat(i === 10 ? 100 : 5000);
    bigLinks['A.md'][`N${i}.md`] = 1;
  }
  const app2 = new obsidian.App(big);
  app2.metadataCache.resolvedLinks = bigLinks;
  const got = await linkedContent(app2, app2.vault.getAbstractFileByPath('A.md'), false);
  assert.equal(got.count, 9);
  assert.ok(got.content.includes('## [[N10]]'), 'a small note still fits after the big ones were skipped');
  assert.ok(!got.content.includes('## [[N8]]'));
});

test('flashcards wrap around at both ends and moving shows the front', () => {
  const d = new Deck([{ front: '1' }, { front: '2' }, { front: '3' }]);
  const steps = [
    [() => d.move(-1), 2, false],
    [() => d.flip(), 2, true],
    [() => d.move(1), 0, false],
    [() => d.move(1), 1, false],
  ];
  for (const [act, i, back] of steps) {
    act();
    assert.deepEqual([d.i, d.back], [i, back]);
  }
  assert.equal(d.counter, 'Card 2 of 3');
});

test('a quiz locks a question at the first pick, counts only right answers and starts over at zero', () => {
  const quiz = new Quiz([
    { q: 'a', options: ['x', 'y'], answer: 0, why: 'X.' },
    { q: 'b', options: ['x', 'y'], answer: 1, why: 'Y.' },
  ]);
  quiz.next();
  assert.equal(quiz.i, 0, 'no moving on before a pick');
  assert.ok(quiz.pick(1));
  assert.equal(quiz.pick(0), false, 'a second pick changes nothing');
  assert.deepEqual([quiz.score, quiz.verdict], [0, 'Not quite. X.']);
  quiz.next();
  assert.deepEqual([quiz.i, quiz.locked, quiz.score, quiz.counter], [1, false, 0, 'Question 2 of 2']);
  quiz.pick(1);
  assert.equal(quiz.verdict, 'Correct. Y.');
  quiz.next();
  assert.deepEqual([quiz.finished, quiz.scoreText], [true, 'Score: 1 out of 2']);
  quiz.restart();
  assert.deepEqual([quiz.i, quiz.score, quiz.finished, quiz.locked], [0, 0, false, false]);
});

test('match: a wrong definition is a miss that keeps the pick; the status line follows', () => {
  const pairs = [
    { term: 'cell', definition: 'unit of life' },
    { term: 'atom', definition: 'unit of matter' },
    { term: 'unit', definition: 'unit of life' }, // same definition as "cell"
  ];
  const m = new Match(pairs, seeded(3));
  assert.deepEqual([...m.terms].sort(), [0, 1, 2]);
  assert.equal(m.status, 'Pick a term, then its definition. 0 of 3 matched');
  m.pickDefinition(0);
  assert.equal(m.misses, 0, 'a definition without a picked term does nothing');
  m.pickTerm(0);
  assert.equal(m.status, 'Now pick its definition. Misses: 0');
  m.pickDefinition(1);
  assert.deepEqual([m.picked, m.misses], [0, 1]);
  m.pickDefinition(2); // the same words as its own definition: right
  assert.deepEqual([m.picked, [...m.doneTerms], [...m.doneDefinitions]], [null, [0], [2]]);
  m.pickTerm(0);
  assert.equal(m.picked, null, 'a finished term cannot be picked again');
  m.pickTerm(2);
  m.pickDefinition(0);
  m.pickTerm(1);
  m.pickDefinition(1);
  assert.equal(m.status, 'All 3 matched with 1 miss');
  m.misses = 2;
  assert.equal(m.status, 'All 3 matched with 2 misses');
  m.restart();
  assert.deepEqual([m.misses, m.doneTerms.size, m.picked], [0, 0, null]);
});

test('the shuffle is uniform: every order of three comes up about as often', () => {
  const random = seeded(11);
  const counts = new Map();
  const runs = 60000;
  for (let i = 0; i < runs; i++) {
    const k = shuffled([1, 2, 3], random).join('');
    counts.set(k, (counts.get(k) || 0) + 1);
  }
  assert.equal(counts.size, 6);
  for (const [k, n] of counts) assert.ok(Math.abs(n - runs / 6) < runs / 6 * 0.05, `${k}: ${n}`);
});

test('graph: degrees per link entry, the 500 most linked kept in vault order, one edge per pair', () => {
  const files = [];
  for (let i = 0; i < 800; i++) files.push({ path: `n${i}.md`, basename: `n${i}` });
  const links = {};
  // n700..n799 link to each other in a ring (degree 2), n0 links to n1 both ways, n5 to itself.
  for (let i = 700; i < 800; i++) links[`n${i}.md`] = { [`n${i === 799 ? 700 : i + 1}.md`]: 1 };
  links['n0.md'] = { 'n1.md': 3, 'pic.png': 1 };
  links['n1.md'] = { 'n0.md': 1 };
  links['n5.md'] = { 'n5.md': 4 };
  const g = G.buildGraph(files, links, null, seeded());
  assert.equal(g.nodes.length, 500);
  assert.deepEqual([g.total, g.hidden], [800, 300]);
  assert.equal(G.caption(g), `500 notes, ${g.edges.length} links, the 500 most linked of 800`);
  assert.deepEqual(g.nodes.slice(0, 3).map((n) => [n.name, n.degree]), [['n0', 2], ['n1', 2], ['n700', 2]]);
  assert.equal(g.nodes.find((n) => n.name === 'n5').degree, 0, 'a self link counts for nothing');
  assert.equal(g.nodes[102].name, 'n2', 'equal degrees keep the vault order');
  assert.equal(g.edges.length, 101, 'n0-n1 once, 100 ring edges');
  for (const n of g.nodes) assert.ok(Math.hypot(n.x, n.y, n.z) <= 120 + 1e-9);

  const small = G.buildGraph(files.slice(0, 3), { 'n0.md': { 'n1.md': 1 } }, null, seeded());
  assert.equal(G.caption(small), '3 notes, 1 links');
  const moved = small.nodes.map((n) => ({ ...n, x: n.x + 1, vx: 9 }));
  const again = G.buildGraph(files.slice(0, 4), { 'n0.md': { 'n1.md': 1 } }, moved, seeded(5));
  assert.deepEqual(again.nodes.slice(0, 3).map((n) => [n.x, n.vx]), moved.map((n) => [n.x, 0]), 'kept places, zero speed');
  assert.deepEqual([G.reheat(false, 0.001), G.reheat(true, 0.05), G.reheat(true, 0.8)], [1, 0.3, 0.8]);
});

test('graph layout: linked notes settle near 40 apart, the heat cools and stops the steps', () => {
  const nodes = [
    { x: -100, y: 0, z: 0, vx: 0, vy: 0, vz: 0, degree: 1 },
    { x: 100, y: 0, z: 0, vx: 0, vy: 0, vz: 0, degree: 1 },
  ];
  let alpha = 1;
  let steps = 0;
  while (alpha >= G.ALPHA_MIN) {
    alpha = G.step(nodes, [[0, 1]], alpha);
    steps++;
  }
  assert.equal(steps, Math.ceil(Math.log(G.ALPHA_MIN) / Math.log(0.988)));
  const d = Math.hypot(nodes[0].x - nodes[1].x, nodes[0].y - nodes[1].y, nodes[0].z - nodes[1].z);
  assert.ok(d > 30 && d < 60, `settled at ${d}`);
  const before = JSON.stringify(nodes);
  assert.equal(G.step(nodes, [[0, 1]], 0.01), 0.01);
  assert.equal(JSON.stringify(nodes), before, 'a cold layout does not move');
});

test('graph projection and picking: the nearer of two overlapping notes is the one under the pointer', () => {
  const view = { yaw: 0, pitch: 0, zoom: 1, width: 420, height: 420 };
  const [far, near] = G.project([
    { x: 0, y: 0, z: 100, degree: 0 },
    { x: 0, y: 0, z: -100, degree: 4 },
  ], view);
  assert.deepEqual([far.x, far.y, near.x, near.y], [210, 210, 210, 210]);
  assert.ok(far.depth > near.depth);
  assert.ok(Math.abs(near.r - (2.2 + 1.3 * 2) * (520 / 420)) < 1e-9);
  assert.equal(G.hitTest([far, near], 212, 210), 1);
  assert.equal(G.hitTest([far, near], 210 + far.r + 4.9, 210), 1, 'the circle widened by 5 pixels');
  assert.equal(G.hitTest([far, near], 300, 300), -1);
  const [turned] = G.project([{ x: 100, y: 0, z: 0, degree: 0 }], { ...view, yaw: Math.PI / 2 });
  assert.ok(Math.abs(turned.x - 210) < 1e-9, 'a quarter turn puts a point on the axis');
  const v = { yaw: 0, pitch: 1.49, zoom: 3.9 };
  G.turn(v, 10, 100);
  G.zoomBy(v, -1);
  assert.deepEqual([+v.yaw.toFixed(3), v.pitch, v.zoom], [0.06, 1.5, 4]);
  G.zoomBy(v, 1);
  assert.ok(Math.abs(v.zoom - 3.6) < 1e-9);
  assert.deepEqual([G.nearness(-300), G.nearness(0), G.nearness(300)], [1, 0.5, 0]);
});
