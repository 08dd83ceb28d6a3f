// Watches an install run for progress every 2 seconds: speaks up after 45 s
// without any, and gives up waiting on the installer after 120 s. Durations
// come from the monotonic clock: a clock correction or a wake from sleep
// moves the wall clock, and must not look like two minutes without progress.

import { redrawStatus } from '../page/view.js';
import { watchdogVerdict } from './progress.js';
import { TEXTS } from './texts.js';
import { updateState as state } from './state.js';

const WATCHDOG_PERIOD_MS = 2000;

const monotonicMs = () => performance.now();

function tick() {
  if (!state.installRunning) return;
  const phase = state.progress?.phase ?? 'downloading';
  const verdict = watchdogVerdict(phase, monotonicMs() - state.lastProgressAt);
  if (verdict === 'give-up') {
    // The shell call stays outstanding; the run picks up from it if it ends.
    stopWatchdog();
    state.installRunning = false;
    state.progress = null;
    state.message = TEXTS.giveUp;
    redrawStatus();
    return;
  }
  const stalled = verdict === 'stalled';
  if (stalled !== state.stalled) {
    state.stalled = stalled;
    redrawStatus();
  }
}

export function startWatchdog() {
  stopWatchdog();
  state.lastProgressAt = monotonicMs();
  state.watchdogTimer = setInterval(tick, WATCHDOG_PERIOD_MS);
}

export function noteProgress() {
  state.lastProgressAt = monotonicMs();
  state.stalled = false;
}

export function stopWatchdog() {
  if (state.watchdogTimer !== null) clearInterval(state.watchdogTimer);
  state.watchdogTimer = null;
  state.stalled = false;
}
