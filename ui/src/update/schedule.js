// When the page looks for updates: at the first status draw, every 2 hours,
// and when the user asks.

import { inShell } from '../shell.js';
import { redrawStatus } from '../page/view.js';
import { applyCheckResult, checkForUpdate, runUpdateCheck } from './check.js';
import { installUpdateNow } from './install.js';
import { decideAutoInstall } from './policy.js';
import { updateBusy, updateState as state } from './state.js';
import { TEXTS } from './texts.js';

const SCHEDULE_PERIOD_MS = 7_200_000;

export function startUpdateSchedule() {
  if (!inShell() || state.scheduleStarted) return;
  state.scheduleStarted = true;
  scheduledUpdateCheck();
  setInterval(scheduledUpdateCheck, SCHEDULE_PERIOD_MS);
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

// Never installs by itself; the user presses the button after it.
export async function manualUpdateCheck() {
  if (state.manualCheckRunning) return;
  state.manualCheckRunning = true;
  state.message = '';
  redrawStatus();
  const result = await checkForUpdate();
  state.manualCheckRunning = false;
  applyCheckResult(result, { dropOnFailure: true });
  if (!result.available) state.message = result.error === undefined ? TEXTS.upToDate : TEXTS.checkFailed;
  redrawStatus();
}
