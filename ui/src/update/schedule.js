// When the page looks for updates: at the first status draw, every 2 hours,
// and when the user asks.

import { inShell } from '../shell.js';
import { readClocks } from '../page/clocks.js';
import { redrawStatus } from '../page/view.js';
import { plannedAfter, sleptBefore } from '../page/wake.js';
import { applyCheckResult, checkForUpdate, runUpdateCheck } from './check.js';
import { installUpdateNow } from './install.js';
import { decideAutoInstall } from './policy.js';
import { updateBusy, updateState as state } from './state.js';
import { TEXTS } from './texts.js';

const SCHEDULE_PERIOD_MS = 7_200_000;
// A check that fell due while the computer slept would run before the network is back.
export const AFTER_WAKE_DELAY_MS = 300_000;

export function startUpdateSchedule() {
  if (!inShell() || state.scheduleStarted) return;
  state.scheduleStarted = true;
  scheduledUpdateCheck();
  state.lastScheduleTick = readClocks();
  setInterval(scheduleTick, SCHEDULE_PERIOD_MS);
}

function scheduleTick() {
  const now = readClocks();
  const planned = plannedAfter(state.lastScheduleTick, SCHEDULE_PERIOD_MS);
  state.lastScheduleTick = now;
  if (sleptBefore(planned, now)) checkAfterWake();
  else scheduledUpdateCheck();
}

// Another sleep within the wait makes it wait again, from that wake-up.
function checkAfterWake() {
  clearTimeout(state.wakeCheckTimer);
  const planned = plannedAfter(readClocks(), AFTER_WAKE_DELAY_MS);
  state.wakeCheckTimer = setTimeout(() => {
    state.wakeCheckTimer = null;
    if (sleptBefore(planned, readClocks())) checkAfterWake();
    else scheduledUpdateCheck();
  }, AFTER_WAKE_DELAY_MS);
}

// A tick that finds the page busy is skipped, not made up later.
export async function scheduledUpdateCheck() {
  if (!inShell() || updateBusy()) return;
  const result = await runUpdateCheck();
  if (!state.available) return;
  redrawStatus();
  if (!result.available) return;
  if (decideAutoInstall({ now: new Date(), firstSeenAt: state.firstSeenAt }).install) {
    installUpdateNow();
  }
}

// An offer the updater refused is not the owner's internet's fault.
function manualCheckText(result) {
  if (result.error === undefined) return TEXTS.upToDate;
  return result.refused ? TEXTS.checkRefused : TEXTS.checkFailed;
}

// Never installs by itself; the user presses the button after it.
export async function manualUpdateCheck() {
  if (state.manualCheckRunning) return;
  state.manualCheckRunning = true;
  state.message = '';
  redrawStatus();
  const result = await checkForUpdate();
  state.manualCheckRunning = false;
  applyCheckResult(result, { dropOnFailure: true });
  if (!result.available) state.message = manualCheckText(result);
  redrawStatus();
}
