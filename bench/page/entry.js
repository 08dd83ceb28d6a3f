// The page's own modules and style sheet, bundled as the page is, with the draw and the poll
// handed to the benchmark instead of the page's timer.

import '../../ui/src/style.css';
import { pollOnce, showStatusScreen } from '../../ui/src/page/index.js';
import { page } from '../../ui/src/page/state.js';

// The update side registers its hooks as it loads, as in the page.
import.meta.glob('../../ui/src/update/index.js', { eager: true });

window.ostrelBench = { pollOnce, showStatusScreen, page };
