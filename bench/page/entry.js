// The page's own modules and style sheet, bundled as the page is, with the draw and the poll
// handed to the benchmark instead of the page's timer.

import '../../ui/src/style.css';
import { pollOnce, setUpdateHooks, showStatusScreen } from '../../ui/src/page/index.js';
import { page } from '../../ui/src/page/state.js';
import { handleUpdateRequest } from '../../ui/src/update/cloud-request.js';
import { renderUpdatePanel, wireUpdatePanel } from '../../ui/src/update/panel.js';
import { startUpdateSchedule } from '../../ui/src/update/schedule.js';

// The update side plugs in as in the page.
setUpdateHooks({ renderUpdatePanel, wireUpdatePanel, startUpdateSchedule, handleUpdateRequest });

window.ostrelBench = { pollOnce, showStatusScreen, page };
