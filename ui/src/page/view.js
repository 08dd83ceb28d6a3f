// Draws screens into the page. A draw replaces the whole content of #app, and
// only when the markup changed: rebuilding an unchanged screen every 3 s would
// drop a press that spans a poll and throw the keyboard focus back to the body.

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
import { announceVerdict, observeVerdict } from './notify.js';
import { page } from './state.js';
import { sendTrayLabel } from './tray.js';
import { renderUpdatePanel, startUpdateSchedule, wireUpdatePanel } from './update-hooks.js';

// The id of the focused element inside #app, if it has one.
function focusedId(app) {
  const active = document.activeElement;
  return active && active !== app && app.contains?.(active) && active.id ? active.id : '';
}

// The support details stay in front while they are open; the screen behind them follows every
// poll all the same, and shows as it is now when they close.
export function draw(markup) {
  page.screenMarkup = markup;
  if (page.support !== null) return;
  paint(markup);
}

// Puts markup into #app: a screen's, or the support details'.
export function paint(markup) {
  if (markup === page.markup) return;
  const app = document.getElementById('app');
  // A button that was disabled for one draw ("Buscando…") could not take the
  // focus back then; the draw right after gives it back, unless the owner
  // has moved on to another element meanwhile.
  const keep = focusedId(app) || (isUnfocused(app) ? page.focusAfterDraw : '');
  app.innerHTML = markup;
  page.markup = markup;
  page.focusAfterDraw = '';
  if (!keep) return;
  const successor = document.getElementById(keep);
  successor?.focus?.();
  if (successor && document.activeElement !== successor) page.focusAfterDraw = keep;
}

function isUnfocused(app) {
  const active = document.activeElement;
  return !active || active === document.body || active === app;
}

// Back from the support details: the current screen, with the handlers its draw attached.
export function showScreenAgain() {
  paint(page.screenMarkup ?? '');
  if (page.screen === 'status') wireUpdatePanel();
}

export function showLoadingScreen() {
  draw(loadingMarkup());
  page.screen = 'loading';
}

export function showOfflineScreen(failures) {
  const variant = offlineVariant(failures);
  draw(offlineMarkup(failures));
  page.screen = 'offline';
  sendTrayLabel(variant.tray, variant.tone);
  announceVerdict(variant.title, variant.body);
  observeVerdict(variant.tone, variant.title, variant.body);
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
  sendTrayLabel(label, verdict.tone);
  announceVerdict(verdict.headline, verdict.detail);
  observeVerdict(verdict.tone, verdict.headline, verdict.detail);

  // The draw replaced the panel's buttons.
  wireUpdatePanel();
  if (!page.updateScheduleStarted) {
    page.updateScheduleStarted = true;
    startUpdateSchedule();
  }
}

// For the update side, whenever its state changes. Only the status screen is
// drawn again: over the offline screen it would claim a watched business
// while the bridge is dead, and over the pairing screen it would wipe the
// typed digits. The last document was drawn once already, so a failure here
// can only come from the panel; the caller gets no exception and the next
// poll draws again.
export function redrawStatus() {
  if (page.lastDocument === null || page.screen !== 'status') return;
  try {
    showStatusScreen(page.lastDocument);
  } catch {
    // Left to the next poll.
  }
}
