// The bridge service's fixed address and the loop's fixed timings.

export const BRIDGE_ORIGIN = 'http://127.0.0.1:8080';
export const STATUS_URL = `${BRIDGE_ORIGIN}/status`;
export const PAIR_URL = `${BRIDGE_ORIGIN}/pair`;

export const POLL_PERIOD_MS = 3000;
export const STATUS_TIMEOUT_MS = 2500;
// The bridge asks the cloud about the code before it answers.
export const PAIR_TIMEOUT_MS = 30_000;
export const UNRESPONSIVE_FROM_FAILURES = 3;
// How long nothing may be watched before the owner is told: longer than a
// restart of the bridge takes.
export const NOTICE_GRACE_MS = 60_000;
