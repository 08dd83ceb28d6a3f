import { test } from 'node:test';
import assert from 'node:assert/strict';
import { decideUpdateRequest, checkConfirmsRequest, recordAttempt } from '../../src/update/policy.js';

const T = 1_780_000_000_000;
const MIN = 60_000;
const DAY = 86_400_000;

const base = { request: { version: '1.5.14' }, currentVersion: '1.5.13', record: null, nowMs: T, busy: false, lastCheckAtMs: null };
const decide = (changes) => decideUpdateRequest({ ...base, ...changes });
const reason = (changes) => decide(changes).reason;

test('a valid request acts with the trimmed version', () => {
  assert.deepEqual(decide({}), { act: true, version: '1.5.14' });
  assert.deepEqual(decide({ request: { version: ' 1.5.14\n' } }), { act: true, version: '1.5.14' });
  assert.deepEqual(decide({ currentVersion: undefined }), { act: true, version: '1.5.14' });
  assert.deepEqual(decide({ currentVersion: 'unknown' }), { act: true, version: '1.5.14' });
});

test('no request', () => {
  for (const request of [undefined, null, {}, { version: 1.514 }, { version: null }, '1.5.14', 7]) {
    assert.deepEqual(decide({ request }), { act: false, reason: 'no-request' }, JSON.stringify(request));
  }
});

test('requests outside the strict form are invalid, even while busy', () => {
  for (const version of ['01.5.14', '1.5', 'v1.5.14', '1.5.14-rc1', '10000.0.0', '0.0.1234567', '', '   ']) {
    assert.equal(reason({ request: { version }, busy: true }), 'invalid', version);
  }
});

test('an installed version as new or newer is already current, even while busy', () => {
  for (const version of ['1.5.13', '1.5.12', '0.9.0']) {
    assert.equal(reason({ request: { version }, busy: true }), 'already-current', version);
  }
  assert.equal(reason({ currentVersion: 'v1.6' }), 'already-current');
});

test('busy comes before the attempt rules', () => {
  const record = { version: '1.5.14', attempts: 2, lastAttemptAt: T, recent: [T] };
  assert.equal(reason({ busy: true, record }), 'busy');
});

test('a version attempted twice is exhausted until another version replaces the record', () => {
  const first = recordAttempt('1.5.14', T, null, null);
  const second = recordAttempt('1.5.14', T + 15 * MIN, first, null);
  assert.equal(reason({ record: second, nowMs: T + DAY * 2 }), 'exhausted');
  assert.deepEqual(decide({ request: { version: '1.6.0' }, record: second, nowMs: T + DAY * 2 }), { act: true, version: '1.6.0' });
  const replaced = recordAttempt('1.6.0', T + DAY * 2, second, null);
  assert.equal(decide({ record: replaced, nowMs: T + DAY * 3 }).act, true);
});

test('attempts of one version are spaced by 15 minutes', () => {
  const record = recordAttempt('1.5.14', T, null, null);
  const cases = [
    [T + 10 * MIN, 'spacing'],
    [T + 15 * MIN - 1000, 'spacing'],
    [T + 15 * MIN - 1, 'spacing'],
    [T - 1, 'spacing'],
    [T + 15 * MIN, undefined],
  ];
  for (const [nowMs, expect] of cases) assert.equal(reason({ record, nowMs }), expect, String(nowMs - T));
  assert.equal(decide({ record, nowMs: T + 15 * MIN }).act, true);
  // Spacing is per version: another version is not held back by it.
  assert.equal(decide({ request: { version: '1.5.15' }, record, nowMs: T + MIN }).act, true);
});

test('three attempts in 24 hours cap every version until the oldest is a day old', () => {
  let record = recordAttempt('1.5.14', T, null, null);
  record = recordAttempt('1.5.14', T + 20 * MIN, record, null);
  record = recordAttempt('1.5.15', T + 40 * MIN, record, null);
  const request = { version: '1.6.0' };
  assert.equal(reason({ request, record, nowMs: T + 60 * MIN }), 'daily-cap');
  assert.equal(reason({ request, record, nowMs: T + DAY - 1 }), 'daily-cap');
  assert.deepEqual(decide({ request, record, nowMs: T + DAY }), { act: true, version: '1.6.0' });
  // The same version as the record meets its own rules first.
  assert.equal(reason({ request: { version: '1.5.15' }, record, nowMs: T + 50 * MIN }), 'spacing');
});

test('a check for a request started less than 5 minutes ago holds the next one back', () => {
  const cases = [
    [T - 4 * MIN, 'recheck'],
    [T - 5 * MIN + 1, 'recheck'],
    [T - 5 * MIN, undefined],
    [null, undefined],
    [undefined, undefined],
  ];
  for (const [lastCheckAtMs, expect] of cases) assert.equal(reason({ lastCheckAtMs }), expect, String(lastCheckAtMs));
});

test('checkConfirmsRequest needs an offer at least as new as the request', () => {
  const found = (version) => ({ available: true, version });
  const cases = [
    [found('1.5.14'), found('1.5.14'), '1.5.14', true],
    [found('1.6.0'), found('1.6.0'), '1.5.14', true],
    [found('1.5.14'), found('1.5.14'), '1.6.0', false],
    [{ available: false }, found('1.5.14'), '1.5.14', false],
    [{ available: false, error: 'offline' }, found('1.5.14'), '1.5.14', false],
    [found('1.5.14'), null, '1.5.14', false],
    [found('1.5.14'), { available: true }, '1.5.14', false],
    [null, found('1.5.14'), '1.5.14', false],
  ];
  for (const [result, available, requested, expect] of cases) {
    assert.equal(checkConfirmsRequest(result, available, requested), expect, JSON.stringify([result, available, requested]));
  }
});
