// Cheat sheets: every term, key fact and self-check question of some notes on one page, as
// sections for the printable view and as Markdown for copying or saving as a note.
import {clip} from './common.js';

const TERMS_PER_NOTE = 24;
const QA_PER_NOTE = 6;
const FACTS_PER_NOTE = 4;
const FACT_MAX = 200;
const SIDE_MAX = 180;
export const SHEET_MAX = 19500;

export const FRQ_REMINDERS = Object.freeze({
  world: [
    'Thesis: answer the question with a claim you can defend, not a restatement of the prompt.',
    'Context: set the scene with developments before or during the period the question asks about.',
    'Evidence: name specific people, places, events and dates, and tie each to your argument.',
    'Reasoning: show causation, comparison or continuity and change, the skill the prompt asks for.',
    'Complexity: add nuance, such as a counterpoint, more than one cause, or a link to another era.',
  ],
  other: [
    'Identify: give a brief, specific answer; no explanation needed.',
    'Describe: give the relevant characteristics of the thing named.',
    'Explain: say how or why, linking cause to effect in full sentences.',
    'Justify: back your claim with evidence or reasoning from the data or your notes.',
    'Predict: state what would happen and give the reason it would.',
    'Graphs: read the axes, units and trend first, then quote numbers from the figure.',
  ],
});

const oneLine = (s) => String(s ?? '').replace(/\s+/g, ' ').trim();
const NO_FACT = /\[\[|https?:\/\/|www\.|this note/i;
const COMMAND = /^(click|open|see|tap)\b/i;

export function factFits(f) {
  const s = oneLine(f);
  return !!s && s.length <= FACT_MAX && !NO_FACT.test(s) && !COMMAND.test(s);
}

// `notes`: [{name, path, pairs: [{term, def}], qa: [{q, a}], facts: [text]}] in order; a term
// already used by an earlier note is left out of later ones. `kind`: the course kind ("bio",
// "world", "ap" or ""). Returns {title, date, sections, frq}.
export function buildSheet({title, date, notes, kind = ''}) {
  const used = new Set();
  const sections = [];
  for (const n of notes) {
    const terms = [];
    for (const p of n.pairs || []) {
      if (terms.length >= TERMS_PER_NOTE) break;
      const term = oneLine(p.term);
      const k = term.toLowerCase();
      if (!term || used.has(k)) continue;
      used.add(k);
      terms.push({ term, def: clip(oneLine(p.def), SIDE_MAX) });
    }
    // A "term: meaning" line is read as a fact too; on the sheet it is already a term.
    const termLines = (n.pairs || []).map((p) => `${oneLine(p.term).toLowerCase()}:`);
    const facts = (n.facts || [])
                      .filter((f) => factFits(f) && !termLines.some((t) => oneLine(f).toLowerCase().startsWith(t)))
                      .slice(0, FACTS_PER_NOTE)
                      .map(oneLine);
    const qa = (n.qa || [])
                   .filter((x) => oneLine(x.q) && oneLine(x.a))
                   .slice(0, QA_PER_NOTE)
                   .map((x) => ({ q: oneLine(x.q), a: clip(oneLine(x.a), SIDE_MAX) }));
    if (terms.length || facts.length || qa.length)
      sections.push({ name: oneLine(n.name), path: n.path, terms, facts, qa });
  }
  const frq = kind ? FRQ_REMINDERS[kind === 'world' ? 'world' : 'other'] : null;
  return { title: oneLine(title), date, sections, frq };
}

// The sheet as Markdown, cut to 19,500 characters at a line's end.
export function sheetMarkdown(sheet) {
  const lines = [`# ${sheet.title} cheat sheet`, `_Made by Mind Atlas from your notes on ${sheet.date}._`];
  for (const s of sheet.sections) {
    lines.push('', `## ${s.name}`);
    for (const t of s.terms) lines.push(`- **${t.term}**: ${t.def}`);
    for (const f of s.facts) lines.push(`- ${f}`);
    for (const x of s.qa) lines.push(`- **Q:** ${x.q} **A:** ${x.a}`);
  }
  if (sheet.frq) {
    lines.push('', '## Free-response reminders');
    for (const r of sheet.frq) lines.push(`- ${r}`);
  }
  let md = lines.join('\n') + '\n';
  if (md.length > SHEET_MAX) {
    md = md.slice(0, SHEET_MAX);
    const nl = md.lastIndexOf('\n');
    md = nl > 0 ? md.slice(0, nl + 1) : md;
  }
  return md;
}

// The note saved from a sheet: the Markdown without its first heading.
export function sheetNoteText(md) {
  return md.replace(/^# [^\n]*\n/, '');
}

export function sheetNoteTitle(title) {
  return `${oneLine(title)} Cheat Sheet`;
}
