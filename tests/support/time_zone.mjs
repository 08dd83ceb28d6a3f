// A time zone whose local hour is now about noon, far from the night window in which the
// program installs a found update on its own: a page under test whose clock reads 3 a.m.
// installs the offer the test was about to press.
export function middayTimeZone(now = new Date()) {
  const offset = now.getUTCHours() - 12; // Etc/GMT+N is N hours behind UTC
  return offset >= 0 ? `Etc/GMT+${offset}` : `Etc/GMT${offset}`;
}
