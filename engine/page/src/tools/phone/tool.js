// The phone panel: the private link to this viewer on the home network, as a QR code.
import {centerFor} from '../center/center.js';
import {phoneFor} from '../center/views.js';

export default {
  id: 'phone',
  label: 'Phone link',
  open(ctx) {
    centerFor(ctx).start();
    phoneFor(ctx).open();
  },
};
