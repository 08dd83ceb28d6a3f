// When a found update may install itself: in the night window, or once it has
// waited long enough since this computer first saw it.

const DEFAULT_START_HOUR = 3;
const DEFAULT_END_HOUR = 5;
const DEFAULT_MAX_DEFERRAL_HOURS = 48;
const HOUR_MS = 3_600_000;

export function inMaintenanceWindow(hour, startHour, endHour) {
  if (startHour === endHour) return false;
  if (startHour < endHour) return startHour <= hour && hour < endHour;
  return hour >= startHour || hour < endHour; // spans midnight
}

const orDefault = (value, fallback) => (value === undefined || value === null ? fallback : value);

// `now` is a Date (or an instant); its hour is read in local time.
export function decideAutoInstall({ now, firstSeenAt, windowStartHour, windowEndHour, maxDeferralHours }) {
  const date = now instanceof Date ? now : new Date(now);
  const start = orDefault(windowStartHour, DEFAULT_START_HOUR);
  const end = orDefault(windowEndHour, DEFAULT_END_HOUR);
  if (inMaintenanceWindow(date.getHours(), start, end)) {
    return { install: true, reason: 'maintenance-window' };
  }
  // A sighting in the future means the clock went back: no waiting has happened yet.
  const waited = Math.max(0, date.getTime() - firstSeenAt);
  if (waited >= orDefault(maxDeferralHours, DEFAULT_MAX_DEFERRAL_HOURS) * HOUR_MS) {
    return { install: true, reason: 'deferral-exceeded' };
  }
  return { install: false, reason: 'outside-window' };
}
