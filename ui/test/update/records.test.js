import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  FIRST_SEEN_KEY,
  ATTEMPT_KEY,
  rememberFirstSeen,
  recentAttempts,
  loadAttemptRecord,
  recordAttempt,
} from '../../src/update/policy.js';

// Stand-ins for the page's local storage: a working one, one that throws, and
// one that reads but cannot write.

function memoryStorage(entries = {}) {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (key) => (map.has(key) ? map.get(key) : null),
    setItem: (key, value) => void map.set(key, String(value)),
  };
}

function throwingStorage() {
  const fail = () => {
    throw new Error('SecurityError: storage is disabled');
  };
  return { getItem: fail, setItem: fail };
}

function readOnlyStorage(entries = {}) {
  const storage = memoryStorage(entries);
  storage.setItem = () => {
    throw new Error('QuotaExceededError');
  };
  return storage;
}

const T = 1_780_000_000_000;
const MIN = 60_000;
const DAY = 86_400_000;

test('rememberFirstSeen keeps the first sighting of a version across restarts', () => {
  const storage = memoryStorage();
  assert.equal(rememberFirstSeen('1.5.14', T, storage), T);
  assert.equal(storage.map.get(FIRST_SEEN_KEY), `{"version":"1.5.14","at":${T}}`);
  assert.equal(rememberFirstSeen('1.5.14', T + 5 * MIN, storage), T);
  // A new page over the same storage: the count goes on.
  const again = memoryStorage(Object.fromEntries(storage.map));
  assert.equal(rememberFirstSeen('1.5.14', T + DAY, again), T);
  assert.equal(again.map.get(FIRST_SEEN_KEY), `{"version":"1.5.14","at":${T}}`);
});

test('rememberFirstSeen starts anew for another version', () => {
  const storage = memoryStorage({ [FIRST_SEEN_KEY]: `{"version":"1.5.14","at":${T}}` });
  assert.equal(rememberFirstSeen('1.5.15', T + DAY, storage), T + DAY);
  assert.equal(storage.map.get(FIRST_SEEN_KEY), `{"version":"1.5.15","at":${T + DAY}}`);
  // Versions compare as text: "v1.5.15" is another version.
  assert.equal(rememberFirstSeen('v1.5.15', T + 2 * DAY, storage), T + 2 * DAY);
});

test('rememberFirstSeen replaces records it cannot use', () => {
  const bad = [
    '{"version":"1.5.14"}',
    '{"version":"1.5.14","at":"1780000000000"}',
    '{"version":"1.5.14","at":0}',
    '{"version":"1.5.14","at":-5}',
    '{"version":"1.5.14","at":1e400}',
    '{"at":1780000000000}',
    '42',
    '"1.5.14"',
    '[]',
  ];
  for (const value of bad) {
    const storage = memoryStorage({ [FIRST_SEEN_KEY]: value });
    assert.equal(rememberFirstSeen('1.5.14', T + DAY, storage), T + DAY, value);
    assert.equal(storage.map.get(FIRST_SEEN_KEY), `{"version":"1.5.14","at":${T + DAY}}`, value);
  }
});

test('rememberFirstSeen leaves a value that is not JSON, or is null, as it is', () => {
  for (const value of ['not json', '{"version":', 'null', '']) {
    const storage = memoryStorage({ [FIRST_SEEN_KEY]: value });
    assert.equal(rememberFirstSeen('1.5.14', T, storage), T, value);
    assert.equal(storage.map.get(FIRST_SEEN_KEY), value);
  }
});

test('rememberFirstSeen without working storage counts from now', () => {
  for (const storage of [null, undefined, throwingStorage(), readOnlyStorage()]) {
    assert.equal(rememberFirstSeen('1.5.14', T, storage), T);
  }
  const readOnly = readOnlyStorage({ [FIRST_SEEN_KEY]: `{"version":"1.5.14","at":${T}}` });
  assert.equal(rememberFirstSeen('1.5.14', T + DAY, readOnly), T, 'a readable record still counts');
});

test('recentAttempts keeps the last 24 hours in order, and nothing far ahead', () => {
  const record = { version: '1.5.14', attempts: 1, lastAttemptAt: T, recent: [T - DAY, T - DAY + 1, T - MIN, T, T + DAY, T + DAY + 1] };
  assert.deepEqual(recentAttempts(record, T), [T - DAY + 1, T - MIN, T, T + DAY]);
  assert.deepEqual(recentAttempts(null, T), []);
  assert.deepEqual(recentAttempts({ ...record, recent: 'x' }, T), []);
});

test('loadAttemptRecord reads a valid record and cleans its list', () => {
  const cases = [
    [`{"version":"1.5.14","attempts":1,"lastAttemptAt":${T},"recent":[${T}]}`, { version: '1.5.14', attempts: 1, lastAttemptAt: T, recent: [T] }],
    [`{"version":"1.5.14","attempts":2,"lastAttemptAt":${T},"recent":[1,"2",null,3,{}]}`, { version: '1.5.14', attempts: 2, lastAttemptAt: T, recent: [1, 3] }],
    [`{"version":"1.5.14","attempts":1,"lastAttemptAt":${T},"recent":"${T}"}`, { version: '1.5.14', attempts: 1, lastAttemptAt: T, recent: [] }],
    [`{"version":"1.5.14","attempts":1,"lastAttemptAt":${T}}`, { version: '1.5.14', attempts: 1, lastAttemptAt: T, recent: [] }],
    [`{"extra":true,"version":"","attempts":0,"lastAttemptAt":0,"recent":[]}`, { version: '', attempts: 0, lastAttemptAt: 0, recent: [] }],
  ];
  for (const [stored, expect] of cases) {
    assert.deepEqual(loadAttemptRecord(memoryStorage({ [ATTEMPT_KEY]: stored })), expect, stored);
  }
});

test('loadAttemptRecord gives none for missing, broken or failing storage', () => {
  const values = [
    `{"version":"1.5.14","attempts":"1","lastAttemptAt":${T},"recent":[]}`,
    `{"version":1.514,"attempts":1,"lastAttemptAt":${T},"recent":[]}`,
    `{"version":"1.5.14","attempts":1,"recent":[]}`,
    `{"version":"1.5.14","attempts":1,"lastAttemptAt":1e400,"recent":[]}`,
    'null',
    '[]',
    '"text"',
    'not json',
  ];
  for (const value of values) assert.equal(loadAttemptRecord(memoryStorage({ [ATTEMPT_KEY]: value })), null, value);
  for (const storage of [null, undefined, memoryStorage(), throwingStorage()]) assert.equal(loadAttemptRecord(storage), null);
});

test('recordAttempt counts per version and keeps the day across versions', () => {
  const storage = memoryStorage();
  const first = recordAttempt('1.5.14', T, null, storage);
  assert.deepEqual(first, { version: '1.5.14', attempts: 1, lastAttemptAt: T, recent: [T] });
  assert.equal(storage.map.get(ATTEMPT_KEY), `{"version":"1.5.14","attempts":1,"lastAttemptAt":${T},"recent":[${T}]}`);

  const second = recordAttempt('1.5.14', T + 15 * MIN, first, storage);
  assert.deepEqual(second, { version: '1.5.14', attempts: 2, lastAttemptAt: T + 15 * MIN, recent: [T, T + 15 * MIN] });

  const other = recordAttempt('1.6.0', T + DAY, second, storage);
  assert.deepEqual(other, { version: '1.6.0', attempts: 1, lastAttemptAt: T + DAY, recent: [T + 15 * MIN, T + DAY] });
  assert.deepEqual(loadAttemptRecord(storage), other);
});

test('recordAttempt after a broken stored value starts at 1', () => {
  const storage = memoryStorage({ [ATTEMPT_KEY]: '{"version":"1.5.14","attempts":"1"}' });
  const record = recordAttempt('1.5.14', T, loadAttemptRecord(storage), storage);
  assert.equal(record.attempts, 1);
  assert.deepEqual(loadAttemptRecord(storage), record);
});

test('recordAttempt returns the record when it cannot be stored', () => {
  for (const storage of [null, throwingStorage(), readOnlyStorage()]) {
    const first = recordAttempt('1.5.14', T, null, storage);
    assert.deepEqual(recordAttempt('1.5.14', T + 20 * MIN, first, storage), {
      version: '1.5.14',
      attempts: 2,
      lastAttemptAt: T + 20 * MIN,
      recent: [T, T + 20 * MIN],
    });
  }
});
