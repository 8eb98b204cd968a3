// The mini timer: a small always-on-top window with the study timer. In the desktop window it
// is the bridge's own window; in a browser a pop-up of the live page's /mini.
import {bridgeCall} from '../../ui/chrome.js';
import {toast} from '../../ui/dom.js';

export const NOT_HERE = 'The mini timer is a desktop feature. Open Mind Atlas from the Lumenfold app to use it.';

export default {
  id: 'mini-timer',
  label: 'Mini timer',
  open({app, host}) {
    if (host === 'webview') bridgeCall('mini_timer').catch(() => {});
    else if (app.mode.live) window.open('/mini', 'mindAtlasMini', 'popup,width=280,height=150');
    else toast(NOT_HERE, 4000);
  },
};
