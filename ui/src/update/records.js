// The two records the page keeps between runs. Storage is passed in and may be
// missing or failing; no error leaves these functions.

export const FIRST_SEEN_KEY = 'ostrel.update.firstSeen';
export const ATTEMPT_KEY = 'ostrel.update.cloudAttempt';

const DAY_MS = 86_400_000;

// The instant this computer first saw `version`, counted across restarts.
export function rememberFirstSeen(version, nowMs, storage) {
  if (!storage) return nowMs;
  try {
    const raw = storage.getItem(FIRST_SEEN_KEY);
    if (raw !== null && raw !== undefined) {
      // A stored null throws here on purpose: a value we cannot read is left alone.
      const stored = JSON.parse(raw);
      if (stored.version === version && Number.isFinite(stored.at) && stored.at > 0) return stored.at;
    }
    storage.setItem(FIRST_SEEN_KEY, JSON.stringify({ version, at: nowMs }));
  } catch {
    // Unreadable or unwritable storage: count from now.
  }
  return nowMs;
}

// The attempts of the last 24 hours, oldest first. Instants far in the future
// are dropped so a clock that jumped cannot block requests for long.
export function recentAttempts(record, nowMs) {
  const recent = record && Array.isArray(record.recent) ? record.recent : [];
  return recent.filter((at) => nowMs - at < DAY_MS && at <= nowMs + DAY_MS);
}

function asAttemptRecord(value) {
  if (value === null || typeof value !== 'object') return null;
  const { version, attempts, lastAttemptAt, recent } = value;
  if (typeof version !== 'string' || !Number.isFinite(attempts) || !Number.isFinite(lastAttemptAt)) return null;
  return {
    version,
    attempts,
    lastAttemptAt,
    recent: Array.isArray(recent) ? recent.filter(Number.isFinite) : [],
  };
}

export function loadAttemptRecord(storage) {
  if (!storage) return null;
  try {
    const raw = storage.getItem(ATTEMPT_KEY);
    if (raw === null || raw === undefined) return null;
    return asAttemptRecord(JSON.parse(raw));
  } catch {
    return null;
  }
}

// Returns the new record even when it could not be stored, so the caller keeps
// counting in memory.
export function recordAttempt(version, nowMs, record, storage) {
  const next = {
    version,
    attempts: record && record.version === version ? record.attempts + 1 : 1,
    lastAttemptAt: nowMs,
    recent: [...recentAttempts(record, nowMs), nowMs],
  };
  if (storage) {
    try {
      storage.setItem(ATTEMPT_KEY, JSON.stringify(next));
    } catch {
      // Kept in memory only.
    }
  }
  return next;
}
