import { test } from 'node:test';
import assert from 'node:assert/strict';

// Local hours must not depend on the machine running the tests.
process.env.TZ = 'America/Argentina/Buenos_Aires';
const { inMaintenanceWindow, decideAutoInstall } = await import('../../src/update/policy.js');

const HOUR = 3_600_000;
const at = (hour, minute = 0) => new Date(2026, 5, 10, hour, minute);

test('the local time zone is the one the test set', () => {
  assert.equal(new Date(Date.UTC(2026, 5, 10, 6, 30)).getHours(), 3);
});

test('inMaintenanceWindow', () => {
  const windows = [
    { start: 3, end: 5, inside: [3, 4], outside: [2, 5, 0, 23] },
    { start: 22, end: 2, inside: [22, 23, 0, 1], outside: [2, 21, 12] },
    { start: 4, end: 4, inside: [], outside: [0, 3, 4, 5, 23] },
    { start: 0, end: 24, inside: [0, 12, 23], outside: [] },
  ];
  for (const { start, end, inside, outside } of windows) {
    for (const hour of inside) assert.equal(inMaintenanceWindow(hour, start, end), true, `${hour} in ${start}-${end}`);
    for (const hour of outside) assert.equal(inMaintenanceWindow(hour, start, end), false, `${hour} not in ${start}-${end}`);
  }
});

test('decideAutoInstall with the default window and deferral', () => {
  const cases = [
    { now: at(3), seen: at(2), expect: ['maintenance-window', true] },
    { now: at(4, 59), seen: at(4, 58), expect: ['maintenance-window', true] },
    { now: at(5), seen: at(4, 58), expect: ['outside-window', false] },
    { now: at(2, 59), seen: at(2), expect: ['outside-window', false] },
    { now: at(14), seen: at(14).getTime() - 48 * HOUR, expect: ['deferral-exceeded', true] },
    { now: at(14), seen: at(14).getTime() - 48 * HOUR + 1, expect: ['outside-window', false] },
    { now: at(16), seen: at(16).getTime() - 49 * HOUR, expect: ['deferral-exceeded', true] },
    { now: at(14), seen: at(14).getTime() - 47 * HOUR, expect: ['outside-window', false] },
    // The clock went back: a sighting in the future counts as no time waited.
    { now: at(14), seen: at(14).getTime() + 72 * HOUR, expect: ['outside-window', false] },
  ];
  for (const { now, seen, expect } of cases) {
    const answer = decideAutoInstall({ now, firstSeenAt: seen instanceof Date ? seen.getTime() : seen });
    assert.deepEqual(answer, { install: expect[1], reason: expect[0] }, `${now.toString()} seen ${new Date(seen).toString()}`);
  }
});

test('decideAutoInstall takes an instant as well as a Date', () => {
  assert.deepEqual(decideAutoInstall({ now: at(3, 30).getTime(), firstSeenAt: at(3).getTime() }), {
    install: true,
    reason: 'maintenance-window',
  });
});

test('decideAutoInstall options: only an absent one takes its default', () => {
  const now = at(23);
  const seen = now.getTime() - HOUR;
  const cases = [
    [{ windowStartHour: 22, windowEndHour: 2 }, 'maintenance-window'],
    [{ windowStartHour: 0, windowEndHour: 0 }, 'outside-window'],
    [{ maxDeferralHours: 0 }, 'deferral-exceeded'],
    // A sighting in the future counts as 0 hours waited, which a zero deferral allows.
    [{ maxDeferralHours: 0, firstSeenAt: now.getTime() + 5 * HOUR }, 'deferral-exceeded'],
    [{ maxDeferralHours: 1 }, 'deferral-exceeded'],
    [{ maxDeferralHours: 2 }, 'outside-window'],
    [{ windowStartHour: undefined, maxDeferralHours: undefined }, 'outside-window'],
  ];
  for (const [options, reason] of cases) {
    assert.equal(decideAutoInstall({ now, firstSeenAt: seen, ...options }).reason, reason, JSON.stringify(options));
  }
});
