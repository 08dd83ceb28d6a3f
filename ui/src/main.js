import './style.css';
import { setUpdateHooks, showLoadingScreen, startPolling } from './page/index.js';
import { handleUpdateRequest } from './update/cloud-request.js';
import { renderUpdatePanel, wireUpdatePanel } from './update/panel.js';
import { startUpdateSchedule } from './update/schedule.js';

// The update side plugs its panel, schedule and request handling into the
// status screen before the first poll.
setUpdateHooks({ renderUpdatePanel, wireUpdatePanel, startUpdateSchedule, handleUpdateRequest });

showLoadingScreen();
startPolling();
