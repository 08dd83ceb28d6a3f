// Draws screens into the page. Every draw replaces the whole content of #app.

import { computeTraySummary, computeVerdict } from '../status/index.js';
import {
  loadingMarkup,
  offlineMarkup,
  offlineVariant,
  placeName,
  statusMarkup,
  statusTrayLabel,
  versionText,
} from './screens.js';
import { page } from './state.js';
import { sendTrayLabel } from './tray.js';
import { renderUpdatePanel, startUpdateSchedule, wireUpdatePanel } from './update-hooks.js';

export function draw(markup) {
  document.getElementById('app').innerHTML = markup;
}

export function showLoadingScreen() {
  draw(loadingMarkup());
  page.screen = 'loading';
}

export function showOfflineScreen(failures) {
  draw(offlineMarkup(failures));
  page.screen = 'offline';
  sendTrayLabel(offlineVariant(failures).tray);
}

export function showStatusScreen(doc) {
  // Everything that can fail on a strange document runs before the page is
  // touched, so a failed draw never leaves half a screen behind.
  const verdict = computeVerdict(doc);
  const summary = computeTraySummary(doc);
  const version = versionText(doc);
  const markup = statusMarkup({
    place: placeName(doc),
    verdict,
    version,
    updatePanel: renderUpdatePanel(),
  });
  const label = statusTrayLabel(doc, summary, version);

  draw(markup);
  page.screen = 'status';
  page.lastDocument = doc;
  sendTrayLabel(label);

  // The draw replaced the panel's buttons.
  wireUpdatePanel();
  if (!page.updateScheduleStarted) {
    page.updateScheduleStarted = true;
    startUpdateSchedule();
  }
}

// For the update side, whenever its state changes. The last document was
// drawn once already, so a failure here can only come from the panel; the
// caller gets no exception and the next poll draws again.
export function redrawStatus() {
  if (page.lastDocument === null) return;
  try {
    showStatusScreen(page.lastDocument);
  } catch {
    // Left to the next poll.
  }
}
