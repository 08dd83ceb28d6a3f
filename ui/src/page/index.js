// What the rest of the page uses of the status page.
export { escapeHtml } from './escape.js';
export { redrawStatus, showLoadingScreen, showOfflineScreen, showStatusScreen } from './view.js';
export { fetchStatus, pollOnce, startPolling } from './polling.js';
export { showPairingScreen, submitPairingCode } from './pairing.js';
export { renderFactList } from './screens.js';
export { sendTrayLabel } from './tray.js';
export { setUpdateHooks } from './update-hooks.js';
