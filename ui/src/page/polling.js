// The polling loop: asks the bridge for its status and picks the screen.

import { POLL_PERIOD_MS, STATUS_TIMEOUT_MS, STATUS_URL } from './bridge.js';
import { readClocks } from './clocks.js';
import { graceFromWake } from './notices.js';
import { showPairingScreen } from './pairing.js';
import { page } from './state.js';
import { handleUpdateRequest } from './update-hooks.js';
import { showOfflineScreen, showStatusScreen } from './view.js';
import { plannedAfter, sleptBefore } from './wake.js';

// The time-out covers the body as well as the headers: a bridge that sends
// its headers and then stalls is as dead as one that never answers. Every
// poll must reach the bridge: an answer kept in the browser's cache (a
// max-age, an old Last-Modified) would say "vigilado" after the bridge died.
// A cache mode adds no header of our own, so the request stays simple and
// needs no preflight.
export async function fetchStatus() {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), STATUS_TIMEOUT_MS);
  try {
    const response = await fetch(STATUS_URL, { signal: controller.signal, cache: 'no-store' });
    if (!response.ok) {
      controller.abort(); // drop the unread body with the connection
      throw new Error(`bridge answered ${response.status}`);
    }
    const doc = JSON.parse(await response.text());
    if (doc === null || typeof doc !== 'object' || Array.isArray(doc)) {
      throw new TypeError('bridge status is not a JSON object');
    }
    return doc;
  } finally {
    clearTimeout(timer);
  }
}

function showDocument(doc) {
  if (doc.needsPairing === true) {
    // Redrawing would wipe what the owner is typing.
    if (page.screen !== 'connect') showPairingScreen(startPolling);
    return;
  }
  showStatusScreen(doc);
  handleUpdateRequest(doc);
}

export async function pollOnce() {
  try {
    const doc = await fetchStatus();
    page.failures = 0;
    page.lastStatus = doc;
    page.lastStatusAt = Date.now();
    showDocument(doc);
  } catch {
    page.failures += 1;
    if (page.screen === 'connect') return;
    try {
      showOfflineScreen(page.failures);
    } catch {
      // Nothing left to show; the next poll tries again.
    }
  }
}

// The network and the bridge wake later than the page: what was counting towards an alarm
// before the sleep starts again.
function wokeUp(now) {
  page.failures = 0;
  page.outage = graceFromWake(page.outage, now.mono);
}

function pollTick() {
  const now = readClocks();
  const planned = plannedAfter(page.lastPollTick, POLL_PERIOD_MS);
  page.lastPollTick = now;
  if (sleptBefore(planned, now)) wokeUp(now);
  pollOnce();
}

export function startPolling() {
  if (page.pollTimer !== null) clearInterval(page.pollTimer);
  page.lastPollTick = readClocks();
  pollOnce();
  page.pollTimer = setInterval(pollTick, POLL_PERIOD_MS);
}
