// A toast with one action button ("Undo"), apart from the page's plain toast.
import {el, clear} from '../../ui/dom.js';

let timer = null;

export function actionToast(text, action = '', run = null, ms = 6000) {
  if (typeof document === 'undefined') return;
  let t = document.getElementById('nc-toast');
  if (!t) {
    t = el('div', { cls: 'nc-toast', attrs: { id: 'nc-toast', role: 'status', 'aria-live': 'polite' } });
    document.body.append(t);
  }
  clear(t);
  t.append(el('span', { text }));
  if (action && run) {
    t.append(el('button', {
      cls: 'nc-toast-act',
      text: action,
      on: {
        click: () => {
          t.classList.remove('show');
          run();
        }
      },
    }));
  }
  t.classList.add('show');
  clearTimeout(timer);
  timer = setTimeout(() => t.classList.remove('show'), ms);
}
