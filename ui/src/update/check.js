// Asking the shell for an update and keeping the one offer the page holds.

import { inShell, invoke } from '../shell.js';
import { errorText } from './errors.js';
import { pageStorage } from './page-storage.js';
import { rememberFirstSeen } from './policy.js';
import { installBusy, updateState as state } from './state.js';

// The code of the updater's error when it refused what the server offered (its signature, the
// version it names), rather than failing to reach the server.
export const UPDATE_REFUSED = 'update_refused';

// Never fails: a failed check is a result with `error`, and `refused` when the updater turned
// down what it found.
export async function checkForUpdate() {
  if (!inShell()) return { available: false };
  try {
    const update = await invoke('updater_check', {});
    if (update === null || update === undefined) return { available: false };
    return { available: true, version: typeof update.version === 'string' ? update.version : '', update };
  } catch (error) {
    return { available: false, error: errorText(error), refused: error?.code === UPDATE_REFUSED };
  }
}

function sameHandle(a, b) {
  return a === b || (a?.rid !== undefined && a?.rid === b?.rid);
}

// Frees a result's handle in the shell; nobody waits for it.
export function releaseUpdateHandle(result) {
  const update = result?.update;
  if (!update) return;
  try {
    invoke('resource_close', { rid: update.rid }).catch(() => {});
  } catch {
    // Nothing to free on our side.
  }
}

export function acceptAvailableUpdate(result) {
  const kept = state.available;
  if (kept?.update && kept.version === result.version) {
    if (result.update && !sameHandle(result.update, kept.update)) releaseUpdateHandle(result);
    state.hidden = false;
    return;
  }
  releaseUpdateHandle(kept);
  state.downloaded = false;
  state.available = result;
  state.hidden = false;
  state.firstSeenAt = rememberFirstSeen(result.version ?? '', Date.now(), pageStorage());
}

export function clearAvailableUpdate() {
  releaseUpdateHandle(state.available);
  state.available = null;
  state.downloaded = false;
}

// A check that returns while an install runs leaves the offer alone; a handle
// it brought that the page does not keep is freed all the same.
export function applyCheckResult(result, { dropOnFailure }) {
  if (installBusy()) {
    if (result.update && !sameHandle(result.update, state.available?.update)) releaseUpdateHandle(result);
    return;
  }
  if (result.available) acceptAvailableUpdate(result);
  else if (dropOnFailure || result.error === undefined) clearAvailableUpdate();
}

// The scheduled and request-triggered check; a failure keeps the offer.
export async function runUpdateCheck() {
  state.checkRunning = true;
  let result;
  try {
    result = await checkForUpdate();
  } finally {
    state.checkRunning = false;
  }
  applyCheckResult(result, { dropOnFailure: false });
  return result;
}
