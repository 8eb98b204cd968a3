// Quick capture (Q): a title and a text saved as a new note in the inbox.
import {centerFor} from '../center/center.js';
import {captureFor} from '../center/views.js';

export default {
  id: 'capture',
  label: 'Quick capture',
  key: 'q',
  open(ctx) {
    centerFor(ctx).start();
    captureFor(ctx).open();
  },
};
