// Whether the computer slept before a timer's tick: the tick came much later than planned.
//
// Readings are of both clocks, { wall: Date.now(), mono: performance.now() }. The wall clock
// runs on while the computer sleeps; the monotonic one stops on Linux and runs on under Windows'
// web view. A sleep therefore shows as a tick late on the wall clock, and on Windows late on the
// monotonic one too. A busy or hidden page is late by a second or two, never by this much. A wall
// clock set forward looks the same as a sleep; taking it for one only restarts some waiting.

export const WAKE_LATE_MS = 30_000;

export function plannedAfter(reading, ms) {
  return { wall: reading.wall + ms, mono: reading.mono + ms };
}

export function sleptBefore(planned, now, lateMs = WAKE_LATE_MS) {
  return now.wall - planned.wall >= lateMs || now.mono - planned.mono >= lateMs;
}
