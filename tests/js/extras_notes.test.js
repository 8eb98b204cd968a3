// Templates, note comparison, the year timeline, the mind map layout and teach it back.
process.env.TZ = 'America/New_York';
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Graph} from '../../engine/page/src/graph.js';
import {buildNote, classFolder, classesOffered, fillTemplate, ownTemplates, unitName, NAME_NEEDED, INBOX, IDEAS} from '../../engine/page/src/extras/templates.js';
import {sharedWords, vocabInBoth, lineCounts, markRuns, pickNotes, bodyText} from '../../engine/page/src/extras/compare.js';
import {yearEvents, collectEvents, layoutTimeline, erasFor, defaultClass, matchesFilter, sentences} from '../../engine/page/src/extras/timeline.js';
import {mindMapLayout, hitNode, INNER, OUTER} from '../../engine/page/src/extras/mindmap.js';
import {keyTerms, meter, termUsed, textStems, connectorCount, teachNote, PROMPTS, missed} from '../../engine/page/src/extras/teach.js';
import {L} from './layers.js';

const GROUPS = [{ name: 'Biology' }, { name: 'World History' }, { name: 'Diary' }, { name: 'Inbox' }];

function graph(notes, links = []) {
  return new Graph({
    groups: GROUPS,
    nodes: notes.map(([n, g, l, p, x, m]) => ({ n, g, l: L[l], p, x: x ? 1 : 0, m: m ?? 0 })),
    links,
  });
}

// --- templates -------------------------------------------------------------------------------

test('a class folder comes from its hub, else its unit notes, else its first note, else the inbox', () => {
  const cases = [
    [
      'hub wins', [['Bio Hub', 0, 'Hubs', 'School/Bio/Bio Hub'], ['Cells', 0, 'Units', 'Elsewhere/Units/Cells']],
      'School/Bio'
    ],
    [
      'unit notes next', [['Cells', 0, 'Units', 'Sci/Biology/Units/Cells'], ['Misc', 0, 'Other', 'Loose/Misc']],
      'Sci/Biology'
    ],
    ['first note folder', [['Misc', 0, 'Other', 'Loose/Misc']], 'Loose'],
    [
      'a hub at the vault root gives no folder',
      [['Bio Hub', 0, 'Hubs', 'Bio Hub'], ['Misc', 0, 'Other', 'Loose/Misc']], 'Loose'
    ],
    ['nothing at all', [['Other', 1, 'Other', 'X/Other']], INBOX],
    ['dead hub ignored', [['Bio Hub', 0, 'Hubs', 'Old/Bio Hub', true], ['Misc', 0, 'Other', 'New/Misc']], 'New'],
  ];
  for (const [name, notes, want] of cases) assert.equal(classFolder(graph(notes), 0), want, name);
});

test('classes offered are the groups with unit notes, by name', () => {
  const g = graph([
    ['Cells', 0, 'Units', 'B/Units/Cells'],
    ['Rome', 1, 'Units', 'H/Units/Rome'],
    ['Diary note', 2, 'Diary', 'D/x'],
    ['Inbox note', 3, 'Other', '00 Inbox/x'],
  ]);
  assert.deepEqual(classesOffered(g).map((c) => c.name), ['Biology', 'World History']);
});

test('unit note names: class, unit and title unless the title already names a unit', () => {
  const cases = [
    ['Biology', '2', 'Cells', 'Biology U2 Cells'],
    ['Biology', '2', 'U2 Cells', 'U2 Cells'],
    ['Biology', '2', 'Cells u3 review', 'Cells u3 review'],
    ['Biology', '', 'Cells', 'Cells'],
    ['Biology', '2', '', 'Biology U2 Untitled'],
    ['Biology', '2', 'Unusual cells', 'Biology U2 Unusual cells'],
  ];
  for (const [cls, unit, title, want] of cases) assert.equal(unitName(cls, unit, title), want, `${unit}/${title}`);
});

test('template builders: folders, names and the text of each kind', () => {
  const now = new Date(2026, 4, 28, 9, 5);
  const cls = { name: 'Biology', folder: 'School/Biology' };
  const unit = buildNote('unit', { title: 'Cells', unit: '2', cls, now });
  assert.equal(unit.folder, 'School/Biology/Units');
  assert.equal(unit.name, 'Biology U2 Cells');
  assert.equal(
      unit.text.split('\n').slice(0, 7).join('\n'),
      '---\ntype: unit-note\nclass: "[[Biology Hub]]"\nunit: 2\ncreated: 2026-05-28\n---\n# Biology U2 Cells');
  for (const part of ['## Key ideas\n- ', '## Vocab\n| Term | Meaning |', '## Questions\n> [!question]', '> Answer:'])
    assert.ok(unit.text.includes(part), part);
  const noUnit = buildNote('unit', { title: 'Cells', cls, now });
  assert.ok(!/^unit:/m.test(noUnit.text), 'no unit line without a unit');

  // A week later crosses the month's end.
  const task = buildNote('assignment', { title: 'Lab report', cls, now });
  assert.deepEqual([task.folder, task.name], ['School/Biology/Assignments', 'Lab report']);
  assert.match(task.text, /^---\ntype: assignment\nclass: "Biology"\ndue: 2026-06-04\ncreated: 2026-05-28\n---/);
  assert.match(task.text, /## What to do\n[\s\S]*## Steps\n- \[ \] \n[\s\S]*## Notes/);

  const idea = buildNote('concept', { title: 'Entropy', now });
  assert.equal(idea.folder, IDEAS);
  assert.match(
      idea.text,
      /^---\ntype: idea\ncreated: 2026-05-28\n---\n# Entropy\n\n## What it means\n\n## Shows up in\n\n## Key ideas/);

  const plain = buildNote('plain', { title: 'Thoughts', now });
  assert.deepEqual([plain.folder, plain.text], [INBOX, '---\ncreated: 2026-05-28\n---\n# Thoughts\n']);
});

test('template errors: a name is required, a class for class notes, a known kind', () => {
  const cases = [
    ['plain', { title: '  ' }, NAME_NEEDED],
    ['concept', { title: '' }, NAME_NEEDED],
    [{ own: 'x' }, { title: '' }, NAME_NEEDED],
    ['unit', { title: 'Cells' }, 'Pick a class first.'],
    ['assignment', { title: 'Lab', cls: { name: '' } }, 'Pick a class first.'],
    ['poem', { title: 'x' }, 'Pick a kind of note.'],
  ];
  for (const [kind, opts, want] of cases) assert.equal(buildNote(kind, opts).error, want, JSON.stringify(kind));
  // A unit note with an empty title is made as "Untitled".
  assert.equal(buildNote('unit', { title: '', cls: { name: 'Bio', folder: 'B' }, unit: '1' }).name, 'Bio U1 Untitled');
});

test('own templates: placeholders with blanks inside the braces, others left alone', () => {
  const now = new Date(2026, 0, 2, 7, 4);
  assert.equal(
      fillTemplate('# {{title}} {{ date }} {{  TIME }} {{other}} {title}', { title: 'Lab', now }),
      '# Lab 2026-01-02 07:04 {{other}} {title}');
  // A title holding a placeholder is not filled again.
  assert.equal(fillTemplate('{{title}}/{{date}}', { title: '{{date}}', now }), '{{date}}/2026-01-02');
  const g = graph([
    ['Zed', 3, 'Other', '07 Templates/Zed'], ['Daily', 3, 'Other', '07 Templates/Daily'],
    ['Not', 3, 'Other', '07 Templatesx/Not']
  ]);
  assert.deepEqual(ownTemplates(g).map((i) => g.nodes[i].n), ['Daily', 'Zed']);
  const note = buildNote({ own: 'Made {{date}}' }, { title: 'Trip', now });
  assert.deepEqual(note, { folder: INBOX, name: 'Trip', text: 'Made 2026-01-02' });
});

// --- comparison ------------------------------------------------------------------------------

test('shared words: five letters or more, outside front matter and links, no stop words, by smaller count', () => {
  const a =
      '---\ntags: mitosis mitosis mitosis\n---\nMitosis splits cells. Mitosis, mitosis! Chromosomes line up. [[Meiosis notes]] about about whose';
  const b = 'Chromosomes and mitosis. Meiosis is different. chromosomes CHROMOSOMES. about whose';
  assert.deepEqual(sharedWords(a, b), [{ w: 'chromosomes', n: 1 }, { w: 'mitosis', n: 1 }]);
  assert.equal(bodyText(a).includes('tags'), false);
  // Counts: min of both sides decides, then the name.
  assert.deepEqual(
      sharedWords('alpha alpha alpha gamma gamma', 'alpha gamma gamma gamma').map((x) => [x.w, x.n]),
      [['gamma', 2], ['alpha', 1]]);
  const many = Array.from({ length: 20 }, (_, k) => `word${String.fromCharCode(97 + k)}xx`).join(' ');
  assert.equal(sharedWords(many, many).length, 16);
});

test('vocab in both and line counts', () => {
  const a =
      '## Vocab\n| Term | Meaning |\n|---|---|\n| Osmosis | water across a membrane |\n| Diffusion | spreading out |\nOsmosis and diffusion move things.';
  const b = 'In the lab we saw osmosis in potato slices.\nNothing about spreading.';
  assert.deepEqual(vocabInBoth(a, b).map((v) => v.term), ['Osmosis']);
  assert.deepEqual(lineCounts('a\nb\n\nc', 'a\nx\nc\n'), { same: 2, onlyA: 1, onlyB: 1 });
});

test('marked runs keep the text whole and mark only the shared words', () => {
  const runs = markRuns('Mitosis, then cytokinesis; mitosisX', ['mitosis', 'cytokinesis']);
  assert.equal(runs.map((r) => r.t).join(''), 'Mitosis, then cytokinesis; mitosisX');
  assert.deepEqual(runs.filter((r) => r.hit).map((r) => r.t), ['Mitosis', 'cytokinesis']);
});

test('the second note is found by name: word starts first, never the first note itself', () => {
  const g = graph([
    ['Cell cycle', 0, 'Units', 'B/Cell cycle'], ['Excellent cells', 0, 'Units', 'B/Excellent cells'],
    ['Cells', 0, 'Units', 'B/Cells'], ['Rome', 1, 'Units', 'H/Rome'], ['Cell dead', 0, 'Units', 'B/Cell dead', true]
  ]);
  assert.deepEqual(pickNotes(g, 'cell', 2).map((i) => g.nodes[i].n), ['Cell cycle', 'Excellent cells']);
  assert.deepEqual(pickNotes(g, 'cell cyc').map((i) => g.nodes[i].n), ['Cell cycle']);
  assert.deepEqual(pickNotes(g, '   '), []);
});

// --- timeline --------------------------------------------------------------------------------

test('year extraction: one event per sentence with a year, not full dates or future years', () => {
  const cases = [
    ['The war ended in 1453 and trade moved south.', [[1453, null, false, false]]],
    ['Due 2024-05-01 for the essay on 1453 events', []],
    ['- Printing spread c. 1450 across Europe', [[1450, null, true, false]]],
    ['## The 1920s brought jazz to the cities', [[1920, null, false, true]]],
    ['The Ottoman peak lasted 1520–1566 under Suleiman.', [[1520, 1566, false, false]]],
    [
      'Columbus sailed in 1492. Vasco da Gama reached India in 1498!',
      [[1492, null, false, false], [1498, null, false, false]]
    ],
    ['Short 1453', []],
    ['In 2030 the plan is for something new.', []],
    ['Room 14530 has about 999 chairs in it.', []],
    ['Years 1789-1799 of the revolution in France', [[1789, 1799, false, false]]],
  ];
  for (const [line, want] of cases)
    assert.deepEqual(
        yearEvents(line, { currentYear: 2026 }).map((e) => [e.year, e.end, e.approx, e.decade]), want, line);
  assert.deepEqual(
      sentences('c. 1450 printing. Then 1492; then more'), ['c. 1450 printing.', 'Then 1492;', 'then more']);
});

test('events are deduplicated by year and start of text, sorted by year', () => {
  const texts = [
    { text: 'In 1789 the revolution began in France and Paris.\nIn 1453 Constantinople fell to the Ottomans.', src: 1 },
    { text: 'In 1789 the revolution began in France and then spread.', src: 2 },
  ];
  const ev = collectEvents(texts, { currentYear: 2026 });
  assert.deepEqual(ev.map((e) => [e.year, e.src]), [[1453, 1], [1789, 1]]);
  assert.ok(matchesFilter(ev[0], '145') && matchesFilter(ev[0], 'constant') && !matchesFilter(ev[0], 'france'));
});

test('timeline layout: axis, scale, lanes and ticks', () => {
  const ev = (year) => ({ year, end: null, text: String(year) });
  const lay = layoutTimeline([ev(1453), ev(1460), ev(1492), ev(1600)]);
  assert.equal(lay.start, 1450);
  assert.equal(lay.end, 1650);
  assert.equal(lay.ppy, 9); // 2400 / 200 = 12, capped at 9
  assert.deepEqual(lay.items.map((i) => [i.x, i.lane, i.y]), [[27, 0, 0], [90, 1, 46], [378, 0, 0], [1350, 0, 0]]);
  assert.deepEqual(lay.ticks.map((t) => t.year), [1450, 1500, 1550, 1600, 1650]);
  // An event ending 6 pixels or less before the next keeps that one out of its lane.
  // 1000-1600 at 4 px a year: 1049 starts 6 px after the first event's end, 1050 7 px.
  const tight = layoutTimeline([ev(1000), ev(1049), ev(1050), ev(1550)]);
  assert.equal(tight.ppy, 4);
  assert.deepEqual(tight.items.map((i) => i.lane), [0, 1, 0, 0]);
  // A long span is drawn at the smallest scale.
  assert.equal(layoutTimeline([ev(1000), ev(2020)]).ppy, 3);
  assert.equal(layoutTimeline([]), null);
  assert.equal(erasFor('World History', 2026).length, 4);
  assert.deepEqual(erasFor('US History'), []);
  const cls = [{ group: 0, name: 'Biology' }, { group: 1, name: 'World History' }];
  assert.equal(defaultClass(cls, 0).name, 'Biology');
  assert.equal(defaultClass(cls, 7).name, 'World History');
  assert.equal(defaultClass([cls[0]], 7).name, 'Biology');
});

// --- mind map --------------------------------------------------------------------------------

function star(nFirst, kidsEach) {
  const notes = [['Centre', 0, 'Units', 'B/Centre']];
  const links = [];
  for (let k = 0; k < nFirst; k++) {
    notes.push([`N${String(k).padStart(2, '0')}`, k % 2, 'Units', `B/N${k}`]);
    links.push([0, notes.length - 1]);
  }
  for (let k = 0; k < nFirst; k++)
    for (let m = 0; m < kidsEach; m++) {
      notes.push([`K${k}-${m}`, 0, 'Concepts', `B/K${k}-${m}`]);
      links.push([k + 1, notes.length - 1]);
    }
  return graph(notes, links);
}

test('mind map rings: how many second-ring notes each link gets', () => {
  const cases = [
    ['few links: up to 3 each', 4, 5, 4, 12],
    ['20 links: one each', 20, 3, 20, 20],
    ['over 26 links: 26 shown', 30, 0, 26, 0],
    ['14 links still get 3', 14, 4, 14, 42],
  ];
  for (const [name, first, kids, wantFirst, wantSecond] of cases) {
    const map = mindMapLayout(star(first, kids), 0);
    assert.equal(map.nodes.filter((n) => n.ring === 1).length, wantFirst, name);
    assert.equal(map.nodes.filter((n) => n.ring === 2).length, wantSecond, name);
    assert.equal(map.links.length, map.nodes.length - 1, name);
    assert.equal(new Set(map.nodes.map((n) => n.i)).size, map.nodes.length, `${name}: each note once`);
  }
});

test('mind map geometry: starts at the top, ellipses, children within their share', () => {
  const map = mindMapLayout(star(4, 3), 0);
  const first = map.nodes.filter((n) => n.ring === 1);
  assert.ok(Math.abs(first[0].x) < 1e-9 && Math.abs(first[0].y + INNER.ry) < 1e-9, 'first at the top');
  for (const n of first) assert.ok(Math.abs((n.x / INNER.rx) ** 2 + (n.y / INNER.ry) ** 2 - 1) < 1e-9);
  for (const n of map.nodes.filter((x) => x.ring === 2)) {
    assert.ok(Math.abs((n.x / OUTER.rx) ** 2 + (n.y / OUTER.ry) ** 2 - 1) < 1e-9);
    const p = map.nodes[n.parent];
    const da = Math.abs(Math.atan2(n.y / OUTER.ry, n.x / OUTER.rx) - Math.atan2(p.y / INNER.ry, p.x / INNER.rx));
    const d = Math.min(da, 2 * Math.PI - da);
    assert.ok(d <= 0.4 * (2 * Math.PI / 4) + 1e-9, 'within 80 % of the step around the parent');
  }
  assert.deepEqual(map.nodes.slice(0, 1).map((n) => [n.r, n.ring]), [[18, 0]]);
  assert.equal(hitNode(map, 0, 0), 0);
  assert.equal(hitNode(map, first[0].x + 3, first[0].y), 1);
  assert.equal(hitNode(map, 5000, 5000), -1);
});

test('mind map filters: dead, diary and calendar notes left out, kit notes not in the outer ring', () => {
  const g = graph(
      [
        ['Centre', 0, 'Units', 'B/Centre'],
        ['Alive', 0, 'Units', 'B/Alive'],
        ['Gone', 0, 'Units', 'B/Gone', true],
        ['Monday', 2, 'Diary', 'Diary/Monday'],
        ['School calendar', 0, 'Other', 'B/School calendar'],
        ['2026-01-02', 0, 'Other', 'B/2026-01-02'],
        ['Kid', 0, 'Concepts', 'B/Kid'],
        ['An extremely long note name that goes on and on forever', 0, 'Units', 'B/Long'],
      ],
      [[0, 1], [0, 2], [0, 3], [0, 4], [1, 5], [1, 6], [0, 7]]);
  const map = mindMapLayout(g, 0);
  assert.deepEqual(map.nodes.map((n) => g.nodes[n.i].n.slice(0, 12)), ['Centre', 'Alive', 'Kid', 'An extremely']);
  assert.ok(map.nodes[3].name.length <= 26 && map.nodes[3].name.endsWith('…'));
  assert.deepEqual(mindMapLayout(g, 2), { nodes: [], links: [] });
});

// --- teach it back ---------------------------------------------------------------------------

const NOTE = `# Cells
## Vocab
| Term | Meaning |
|---|---|
| Cell membrane | the boundary of the cell |
| Mitochondria | makes energy |
## 1. Protein synthesis
- ribosomes read mRNA
- proteins fold
- third item
## Summary
- not a term
`;

test('key terms: term pairs first, topped up with headings without numbers or label words', () => {
  const terms = keyTerms(NOTE);
  assert.deepEqual(terms.map((t) => t.term), ['Cell membrane', 'Mitochondria', 'Protein synthesis']);
  assert.equal(terms[2].def, 'ribosomes read mRNA · proteins fold');
});

test('a term lights up when every stem of it matches a word of the text', () => {
  const cases = [
    ['Cell membrane', 'The cell membranes keep things out.', true],
    ['Cell membrane', 'The cell is small.', false],
    ['Mitochondria', 'mitochondrion makes energy', true],
    ['Protein synthesis', 'Proteins are built in synthesis steps', true],
    ['DNA', 'dna is here', true],
    ['of', 'of of of', false],
  ];
  for (const [term, text, want] of cases) assert.equal(termUsed(term, textStems(text)), want, `${term} / ${text}`);
  const terms = keyTerms(NOTE);
  const m = meter(
      terms,
      'The cell membrane wraps it, because mitochondria need it. For example, so on; therefore. Sofa because-ish');
  assert.deepEqual([m.count, m.total, m.pct, m.connectors], [2, 3, 67, 5]);
  assert.deepEqual(missed(terms, m).map((t) => t.term), ['Protein synthesis']);
  assert.equal(connectorCount("That’s why it works. That's why. Unlike this, similar to that, in contrast"), 5);
});

test('the teach-back note: at least 20 characters, its name and closing line', () => {
  const m = { count: 2, total: 3 };
  assert.equal(teachNote('Cells', ' short ', m).error, 'Write a little more first.');
  const note = teachNote('Cells', 'Cells have a membrane and make energy.', m);
  assert.equal(note.name, 'Cells - in my words');
  assert.ok(note.text.includes('[[Cells]]'));
  assert.ok(note.text.trimEnd().endsWith('_Teach it back: used 2 of 3 key terms._'));
});

test('prompts name the note and fall back to the course standards', () => {
  const byId = Object.fromEntries(PROMPTS.map((p) => [p.id, p]));
  assert.equal(PROMPTS.length, 7);
  assert.equal(
      byId.summarize.make('Cells'),
      'Summarize [[Cells]] following the Summaries rules in CLAUDE.md. Show me the plan first.');
  assert.match(byId.simpler.make('Cells'), /^Create an extra note "Cells \(extra\)" that explains/);
  assert.match(byId.standards.make('Cells', ''), /against the standards for this course following/);
  assert.match(byId.standards.make('Cells', 'NGSS HS-LS1'), /against NGSS HS-LS1 following/);
});
