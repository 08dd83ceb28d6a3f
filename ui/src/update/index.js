// The update side of the page: registers its panel, schedule and request
// handling with the status screen as it loads.

import { setUpdateHooks } from '../page/update-hooks.js';
import { handleUpdateRequest } from './cloud-request.js';
import { renderUpdatePanel, wireUpdatePanel } from './panel.js';
import { startUpdateSchedule } from './schedule.js';

setUpdateHooks({ renderUpdatePanel, wireUpdatePanel, startUpdateSchedule, handleUpdateRequest });

export { renderUpdatePanel, wireUpdatePanel, startUpdateSchedule, handleUpdateRequest };
export { checkForUpdate, runUpdateCheck, acceptAvailableUpdate, clearAvailableUpdate, releaseUpdateHandle } from './check.js';
export { scheduledUpdateCheck, manualUpdateCheck } from './schedule.js';
export { installUpdateNow, downloadUpdate, installAndRestart } from './install.js';
export { startWatchdog, noteProgress, stopWatchdog } from './watchdog.js';
export { watchdogVerdict, progressText, stallMessage } from './progress.js';
export { pageStorage } from './page-storage.js';
export { updateState } from './state.js';
