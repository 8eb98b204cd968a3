// Teach it back: explain the selected note in your own words while its key terms light up.
import {el, clear, toast} from '../../ui/dom.js';
import {button, hubFor, logActivity} from '../../study/view.js';
import {ALL_USED, keyTerms, meter, missed, teachNote} from '../../extras/teach.js';
import {INBOX} from '../../extras/templates.js';

// Drafts by note path, for as long as the page is open.
const drafts = new Map();
const CHECK_MS = 250;

async function openTeach(ctx) {
  const { app, wm, client } = ctx;
  const i = app.selected;
  if (i < 0) return toast('Select a note first, then teach it back.');
  const g = app.graph;
  const note = g.nodes[i];
  const text = await hubFor(ctx).text(i);
  if (text === null) return toast("Couldn't read that note.");
  const terms = keyTerms(text);
  const win =
      wm.open('teach', { title: `Teach it back · ${note.n}`, w: 560, h: 600, resizable: true, cls: 'st-win ex-win' });
  const body = clear(win.body);
  const chips = el('div', { cls: 'ex-chips', attrs: { 'data-part': 'terms' } });
  const chipEls = terms.map((t) => el('span', { cls: 'ex-chip', text: t.term }));
  chips.append(...chipEls);
  const area = el('textarea', {
    cls: 'ex-teach',
    attrs: { rows: 10, 'aria-label': 'Your explanation', placeholder: `Explain ${note.n} as if to a friend…` }
  });
  area.value = drafts.get(note.p) ?? '';
  const bar = el('div', { cls: 'ex-meter' }, [el('i')]);
  const stats = el('div', { cls: 'st-muted', attrs: { 'data-part': 'meter' } });
  const missing = el('div', { cls: 'ex-missed' });
  let m = meter(terms, area.value);
  const update = () => {
    m = meter(terms, area.value);
    chipEls.forEach((c, k) => c.classList.toggle('on', m.used[k]));
    bar.firstChild.style.width = `${m.pct}%`;
    stats.textContent = `${m.count} of ${m.total} key terms · ${m.words} words · ${m.connectors} connecting phrases`;
  };
  let timer = 0;
  area.addEventListener('input', () => {
    drafts.set(note.p, area.value);
    clearTimeout(timer);
    timer = setTimeout(update, CHECK_MS);
  });
  const save = async () => {
    update();
    const out = teachNote(note.n, area.value, m);
    if (out.error) return toast(out.error);
    try {
      await client.post('/create', { folder: INBOX, name: out.name, text: out.text });
    } catch (err) {
      return toast(err.message || "Couldn't make that note.");
    }
    logActivity(ctx, 'teach', m.total ? (100 * m.count) / m.total : 0);
    drafts.delete(note.p);
    toast(`Saved \u201c${out.name}\u201d to your Inbox.`);
    wm.close('teach');
  };
  body.append(
      terms.length ? chips :
                     el('p', { cls: 'st-muted', text: "This note has no key terms I can find; explain it anyway." }),
      area, bar, stats,
      el('div', { cls: 'st-row' },
         [
           button(
               'Show what I missed',
               () => {
                 update();
                 clear(missing);
                 const left = missed(terms, m);
                 if (!left.length) return missing.append(el('p', { text: ALL_USED }));
                 for (const t of left)
                   missing.append(el('div', {}, [el('b', { text: t.term }), t.def ? ` \u2014 ${t.def}` : '']));
               }),
           button('Save to my notes', save, 'primary'),
         ]),
      missing);
  update();
  area.focus();
}

export default {
  id: 'teach',
  label: 'Teach it back',
  open: openTeach,
};
