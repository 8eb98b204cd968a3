// Zen mode (H): every panel hidden, with a button to leave it.
import {el, toast} from '../../ui/dom.js';

function leaveButton() {
  let b = document.getElementById('zen-leave');
  if (!b) {
    b = el('button', {
      cls: 'nav-btn zen-leave',
      text: 'Leave zen mode',
      attrs: { id: 'zen-leave' },
      on: { click: () => setZen(false) }
    });
    document.body.append(b);
  }
  return b;
}

export function setZen(on) {
  leaveButton();
  document.body.classList.toggle('zen', on);
  if (on) toast('Zen mode. Press H to bring the panels back.');
}

export default {
  id: 'zen',
  label: 'Zen mode',
  key: 'h',
  open() {
    setZen(!document.body.classList.contains('zen'));
  },
};
