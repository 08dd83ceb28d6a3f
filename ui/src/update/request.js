// Whether a version asked for by the cloud may be acted on now, under the caps.

import { isStrictVersion, isVersionAtLeast } from './version.js';
import { recentAttempts } from './records.js';

const ATTEMPTS_PER_VERSION = 2;
const ATTEMPT_SPACING_MS = 900_000;
const ATTEMPTS_PER_DAY = 3;
const RECHECK_MS = 300_000;

const no = (reason) => ({ act: false, reason });

export function decideUpdateRequest({ request, currentVersion, record, nowMs, busy, lastCheckAtMs }) {
  const asked = request === null || request === undefined ? undefined : request.version;
  if (typeof asked !== 'string') return no('no-request');
  const version = asked.trim();
  if (!isStrictVersion(version)) return no('invalid');
  if (isVersionAtLeast(currentVersion, version)) return no('already-current');
  if (busy) return no('busy');
  if (record && record.version === version) {
    if (record.attempts >= ATTEMPTS_PER_VERSION) return no('exhausted');
    // An attempt in the future (clock set back) also waits.
    if (nowMs - record.lastAttemptAt < ATTEMPT_SPACING_MS) return no('spacing');
  }
  if (recentAttempts(record, nowMs).length >= ATTEMPTS_PER_DAY) return no('daily-cap');
  if (typeof lastCheckAtMs === 'number' && nowMs - lastCheckAtMs < RECHECK_MS) return no('recheck');
  return { act: true, version };
}

// An older version on offer does not answer a request for a newer one.
export function checkConfirmsRequest(result, available, requestedVersion) {
  return (
    result?.available === true &&
    available?.available === true &&
    isVersionAtLeast(available.version, requestedVersion)
  );
}
