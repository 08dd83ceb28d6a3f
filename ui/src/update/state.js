// The page's one update state, for the life of the page, reached only from the
// page's script thread.

export const NOT_LOADED = Symbol('attempt record not loaded');

export const updateState = {
  available: null, // the accepted check result: { available, version, update }
  firstSeenAt: 0,
  scheduleStarted: false,
  lastScheduleTick: null, // { wall, mono } of the last tick of the 2-hour timer
  wakeCheckTimer: null, // a scheduled check put off after a wake-up
  manualCheckRunning: false,
  checkRunning: false,
  installRunning: false,
  installPending: false,
  downloaded: false,
  attempt: 1,
  progress: null, // { phase, downloaded, contentLength }
  stalled: false,
  lastProgressAt: 0, // monotonic ms (performance.now), not an instant
  watchdogTimer: null,
  hidden: false,
  message: '',
  attemptRecord: NOT_LOADED,
  lastRequestCheckAt: null,
  // Which install run owns the flags above: a run abandoned by the watchdog
  // must not touch a newer one when its outstanding shell call finally ends.
  run: 0,
};

export function installBusy() {
  return updateState.installRunning || updateState.installPending;
}

export function updateBusy() {
  return installBusy() || updateState.manualCheckRunning || updateState.checkRunning;
}
