// Sends the notices that notices.js decides on, and says each new verdict to
// screen readers through the page's polite live region.

import { invoke } from '../shell.js';
import { NOTICE_GRACE_MS } from './bridge.js';
import { nextNotice } from './notices.js';
import { page } from './state.js';

// The owner has the window in front of them and reads the screen itself.
function ownerLooking() {
  return document.visibilityState === 'visible' && document.hasFocus();
}

// Called with every verdict drawn or kept, each poll: time passes between
// two equal verdicts too. A performance.now() reading, since a change of the
// computer's clock must neither cut nor stretch the grace time.
export function observeVerdict(tone, headline, detail) {
  const seen = { tone, at: performance.now(), looking: ownerLooking() };
  const { state, notice } = nextNotice(page.outage, seen, NOTICE_GRACE_MS);
  page.outage = state;
  if (notice === null) return;
  try {
    invoke('notify', { title: String(headline), body: String(detail) }).catch(() => {});
  } catch {
    // No shell, no notice; the screen and the tray still say it.
  }
}

// Only a change is said: the screen is polled every 3 s, and a reader that
// repeated the same verdict each time would be unbearable.
export function announceVerdict(headline, detail) {
  const text = `${headline}. ${detail}`;
  if (text === page.announced) return;
  page.announced = text;
  const region = document.getElementById('announce');
  if (region) region.textContent = text;
}
