// The PDF reader: the vault's PDFs with highlights, cards from highlights and a highlights note.
// Wiki links to a PDF in a note window open here, at their page (`openPdfLink`).
import {PdfReader} from './reader.js';
import {linkPage} from './logic.js';

let reader = null;

function readerFor(ctx) {
  if (!reader) reader = new PdfReader(ctx);
  return reader;
}

// `sub`: what followed "#" in the link ("page=3"), if anything.
export function openPdfLink(ctx, target, sub) {
  readerFor(ctx).openLink(target, linkPage(sub));
}

export default {
  id: 'pdf',
  label: 'PDF reader',
  open(ctx) {
    readerFor(ctx).openList();
  },
};
