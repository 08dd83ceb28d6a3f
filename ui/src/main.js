import './style.css';
import { setUpdateHooks, showLoadingScreen, startPolling } from './page/index.js';
import { handleUpdateRequest } from './update/cloud-request.js';
import { renderUpdatePanel, wireUpdatePanel } from './update/panel.js';
import { startUpdateSchedule } from './update/schedule.js';
import { installSupportView } from './support/view.js';

// The update side plugs its panel, schedule and request handling into the
// status screen before the first poll.
setUpdateHooks({ renderUpdatePanel, wireUpdatePanel, startUpdateSchedule, handleUpdateRequest });

installSupportView();
showLoadingScreen();
startPolling();
