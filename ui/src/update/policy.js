// The update decisions: pure functions of the time and the storage they are given.

export { inMaintenanceWindow, decideAutoInstall } from './maintenance.js';
export { parseVersion, isVersionAtLeast, isStrictVersion } from './version.js';
export {
  FIRST_SEEN_KEY,
  ATTEMPT_KEY,
  rememberFirstSeen,
  recentAttempts,
  loadAttemptRecord,
  recordAttempt,
} from './records.js';
export { decideUpdateRequest, checkConfirmsRequest } from './request.js';
