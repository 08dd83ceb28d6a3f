// The wake-up rule as a table: a timer's tick, planned on both clocks, and when it came.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plannedAfter, sleptBefore, WAKE_LATE_MS } from '../../src/page/wake.js';

const s = 1000;
const last = { wall: 1_760_000_000_000, mono: 50 * s };
const planned = plannedAfter(last, 3 * s);

// [case, seconds after the last tick on the wall clock, and on the monotonic clock, slept?]
const cases = [
  ['on time', 3, 3, false],
  ['a second late, as a hidden page is', 4, 4, false],
  ['late by just under the limit on both clocks', 32.999, 32.999, false],
  ['late by the limit on both clocks, as a sleep under Windows', 33, 33, true],
  ['an hour late on both clocks', 3603, 3603, true],
  ['an hour later on the wall clock only, as a sleep under Linux', 3603, 3, true],
  ['late by the limit on the wall clock only', 33, 3, true],
  ['the wall clock set back an hour', -3597, 3, false],
  ['the wall clock a little ahead', 20, 3, false],
  ['late on the monotonic clock only', 3, 40, true],
];

test('a tick much later than planned, on either clock, comes after a sleep', () => {
  assert.equal(WAKE_LATE_MS, 30 * s);
  for (const [name, wall, mono, slept] of cases) {
    const now = { wall: last.wall + wall * s, mono: last.mono + mono * s };
    assert.equal(sleptBefore(planned, now), slept, name);
  }
});

test('the plan is the last tick plus the period, on both clocks', () => {
  assert.deepEqual(plannedAfter(last, 7_200_000), { wall: last.wall + 7_200_000, mono: last.mono + 7_200_000 });
});
