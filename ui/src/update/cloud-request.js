// A version that the cloud asks for through the bridge's status document.

import { inShell } from '../shell.js';
import { runUpdateCheck } from './check.js';
import { installUpdateNow } from './install.js';
import { pageStorage } from './page-storage.js';
import { checkConfirmsRequest, decideUpdateRequest, loadAttemptRecord, recordAttempt } from './policy.js';
import { installBusy, NOT_LOADED, updateBusy, updateState as state } from './state.js';

export async function handleUpdateRequest(doc) {
  if (!inShell()) return;
  // Read once per run of the page; the copy in memory counts from then on.
  if (state.attemptRecord === NOT_LOADED) state.attemptRecord = loadAttemptRecord(pageStorage());
  const answer = decideUpdateRequest({
    request: doc?.updateRequest,
    currentVersion: doc?.version,
    record: state.attemptRecord,
    nowMs: Date.now(),
    busy: updateBusy(),
    lastCheckAtMs: state.lastRequestCheckAt,
  });
  if (!answer.act) return;
  state.lastRequestCheckAt = Date.now();
  const result = await runUpdateCheck();
  if (installBusy()) return;
  // Only a confirmed request uses up an attempt; the recheck rule spaces the rest.
  if (!checkConfirmsRequest(result, state.available, answer.version)) return;
  state.attemptRecord = recordAttempt(answer.version, Date.now(), state.attemptRecord, pageStorage());
  installUpdateNow();
}
