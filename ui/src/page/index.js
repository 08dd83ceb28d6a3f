// What the rest of the page uses of the status page.
export { redrawStatus, showLoadingScreen, showOfflineScreen, showStatusScreen } from './view.js';
export { pollOnce, startPolling } from './polling.js';
export { setUpdateHooks } from './update-hooks.js';
