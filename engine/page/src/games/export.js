// A deck's cards for other flashcard programs: tab-separated lines for the clipboard, and CSV
// for a file.

const flat = (s) => String(s ?? '').replace(/\r\n|[\t\r\n\u2028\u2029]/g, ' ');

// One line per card, front and back separated by a tab; breaks and tabs inside a side become
// blanks.
export function tabText(cards) {
  return cards.map((c) => `${flat(c.front)}\t${flat(c.back)}`).join('\n');
}

export function copiedText(n) {
  return `Copied ${n} cards. In Quizlet use Import and choose Tab and New line.`;
}

// A field that a spreadsheet would take as a formula starts with ' instead, so opening the
// file never runs something a note carried in.
function csvField(s) {
  let v = String(s ?? '');
  if (/^[=+\-@\t\r]/.test(v)) v = `'${v}`;
  return `"${v.replace(/"/g, '""')}"`;
}

// "Front,Back,Note" and one line per card; every field quoted, inner quotes doubled.
// `noteName(card)`: the name of the card's note, or "".
export function csvText(cards, noteName = () => '') {
  const rows = ['Front,Back,Note'];
  for (const c of cards) rows.push([c.front, c.back, noteName(c)].map(csvField).join(','));
  return rows.join('\r\n') + '\r\n';
}

// The deck's name: "All flashcards", "Mistakes", the class + " flashcards", the kit's title
// or the note's name.
export function deckName(scope) {
  if (!scope || scope.kind === 'all') return 'All flashcards';
  if (scope.kind === 'miss') return 'Mistakes';
  if (scope.kind === 'group') return `${scope.name} flashcards`;
  return String(scope.name || 'Flashcards');
}
