// A generated vault shaped like a student's for the study benchmarks: classes with unit notes
// full of bold terms, vocabulary tables, "term - definition" lines and self-check questions,
// quiz notes linked from the note before them, now and then a long pasted reading, a diary and
// plain notes.
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir } from '../../tests/e2e/viewer_support.js';

const CLASSES = ['Biology', 'Chemistry', 'History', 'English', 'Algebra', 'Physics', 'Spanish', 'Economics', 'Geography', 'Psychology', 'Government', 'Computer Science'];
const WORDS = ('membrane gradient enzyme protein nucleus vesicle channel receptor catalyst ligand solvent solute molecule ' +
  'empire treaty revolution tariff dynasty senate republic monarchy charter reform colony migration frontier ' +
  'metaphor allegory irony sonnet stanza narrator theme motif symbol rhetoric syntax diction tone ' +
  'vector matrix function derivative integral limit slope intercept polynomial exponent logarithm sequence ' +
  'momentum velocity inertia friction torque voltage current resistance wavelength frequency amplitude ' +
  'supply demand inflation surplus deficit subsidy monopoly elasticity equilibrium capital labor ' +
  'latitude delta plateau erosion monsoon tundra basin aquifer estuary glacier ' +
  'cognition memory stimulus reflex schema bias heuristic conditioning perception').split(' ');
const ADJ = 'primary secondary active passive central peripheral early late partial total inner outer rapid slow fixed variable'.split(' ');
const SENT = [
  'The process depends on the conditions around it and changes when those conditions change.',
  'Teachers often ask for an example from the reading together with the definition.',
  'This idea connects the earlier unit to the one that follows and shows up on most tests.',
  'Remember that the effect is strongest at the start and weakens over time.',
  'A common mistake is to confuse the cause with the result, so read the question twice.',
];

export function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 4294967296);
}

export function unitNote(name, cls, unit, rand, links, big) {
  const pick = (a) => a[Math.floor(rand() * a.length)];
  const term = () => `${pick(ADJ)} ${pick(WORDS)} ${Math.floor(rand() * 900) + 100}`;
  const def = () => `${pick(ADJ)} ${pick(WORDS)} that ${pick(['moves', 'binds', 'limits', 'shapes', 'explains', 'controls'])} the ${pick(WORDS)} in ${cls.toLowerCase()} ${pick(['systems', 'texts', 'markets', 'regions', 'models'])}`;
  const out = [`---\ntype: unit-note\nunit: ${unit}\nclass: ${cls}\n---`, `# ${name}`, '', `Related: ${links.map((l) => `[[${l}]]`).join(', ')}`, '', '## Key ideas'];
  for (let k = 0; k < 6; k++) out.push(`- **${term()}**: ${def()}`);
  out.push('', '## Vocabulary', '| Term | Definition |', '| --- | --- |');
  for (let k = 0; k < 5; k++) out.push(`| ${term()} | ${def()} |`);
  out.push('', '## More terms');
  for (let k = 0; k < 5; k++) out.push(`- ${term()} - ${def()}`);
  out.push('', '## Notes from class');
  for (let k = 0; k < 8; k++) out.push(`- ${pick(SENT)} ${pick(SENT)}`);
  out.push('', `> [!question] Why does the ${pick(WORDS)} matter in unit ${unit}?`, `> Because it ${def()}.`, '');
  // Now and then a pasted reading: long, mostly prose, a few terms in it.
  if (big) {
    out.push('## Reading (pasted)');
    for (let k = 0; k < big; k++) out.push(`${pick(SENT)} ${pick(SENT)} ${pick(SENT)}`, '', k % 40 === 0 ? `- ${term()}: ${def()}` : '');
  }
  return out.join('\n') + '\n';
}

export function quizNote(rand) {
  const pick = (a) => a[Math.floor(rand() * a.length)];
  const out = ['## Multiple choice'];
  for (let k = 1; k <= 6; k++) {
    const right = Math.floor(rand() * 4);
    out.push(`${k}. Which ${pick(WORDS)} is ${pick(ADJ)} in case ${Math.floor(rand() * 1000)}?`);
    for (let o = 0; o < 4; o++) out.push(`- [${o === right ? 'x' : ' '}] ${pick(ADJ)} ${pick(WORDS)}`);
    out.push(`why: the ${pick(WORDS)} decides it`, '');
  }
  return out.join('\n');
}

// Returns {dir, notes: [{path, file}], bytes}.
export function generateVault(n, seed = 11) {
  const rand = rng(seed);
  const dir = tempDir(`lf-study-vault-${n}-`);
  mkdirSync(join(dir, '.obsidian'));
  const notes = [];
  for (let i = 0; i < n; i++) {
    const r = rand();
    const cls = CLASSES[i % CLASSES.length];
    const base = `02 School/Grade 10/${cls}`;
    let folder, name, kind;
    if (r < 0.08) [folder, name, kind] = ['01 Daily', `2026-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')} ${i}`, 'diary'];
    else if (r < 0.1) [folder, name, kind] = [`${base}/Units`, `${cls} U${1 + (i % 9)} ${i} quiz`, 'quiz'];
    else if (r < 0.55) [folder, name, kind] = [`${base}/Units`, `${cls} U${1 + (i % 9)} Note ${i}`, 'unit'];
    else if (r < 0.6) [folder, name, kind] = ['Life/Ideas', `Idea ${i}`, 'unit'];
    else [folder, name, kind] = [`${base}/Notes`, `${cls} note ${i}`, 'plain'];
    notes.push({ folder, name, kind, cls });
  }
  let bytes = 0;
  const folders = new Set();
  notes.forEach((note, i) => {
    const links = [];
    for (let j = 0, k = 1 + Math.floor(rand() * 3); j < k && i > 0; j++)
      links.push(notes[rand() < 0.75 ? Math.max(0, i - 1 - Math.floor(rand() * 40)) : Math.floor(rand() * i)].name);
    // Quiz notes are linked from the note before them, as students file them.
    if (i + 1 < n && notes[i + 1].kind === 'quiz') links.push(notes[i + 1].name);
    let text;
    if (note.kind === 'unit') text = unitNote(note.name, note.cls, 1 + (i % 9), rand, links, rand() < 0.02 ? 400 : 0);
    else if (note.kind === 'quiz') text = quizNote(rand);
    else text = `# ${note.name}\n\n${links.map((l) => `[[${l}]]`).join(', ')}\n\nToday we went over the reading.\n`;
    if (!folders.has(note.folder)) {
      mkdirSync(join(dir, note.folder), { recursive: true });
      folders.add(note.folder);
    }
    const file = join(dir, note.folder, `${note.name}.md`);
    writeFileSync(file, text);
    note.file = file;
    note.path = `${note.folder}/${note.name}`;
    bytes += Buffer.byteLength(text);
  });
  return { dir, notes, bytes };
}

