import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseVersion, isVersionAtLeast, isStrictVersion } from '../../src/update/policy.js';

test('parseVersion reads the loose form', () => {
  const cases = [
    ['1.5.13', [1, 5, 13]],
    ['v1.5', [1, 5, 0]],
    ['  1.5.13\t\n', [1, 5, 13]],
    ['1.5.14-beta', [1, 5, 14]],
    ['1.5.14.2', [1, 5, 14]],
    ['1.5-rc1', [1, 5, 0]],
    ['0.0.0', [0, 0, 0]],
    ['01.005.0010', [1, 5, 10]],
    ['1.10.0', [1, 10, 0]],
  ];
  for (const [text, expect] of cases) assert.deepEqual(parseVersion(text), expect, text);
});

test('parseVersion gives none for anything else', () => {
  for (const text of ['V1.5.13', '1', '', '   ', 'v', '.1.2', 'x1.2.3', '1.', 'v 1.2', '-1.2.3', '１.２.３', null, undefined, 42, {}]) {
    assert.equal(parseVersion(text), null, JSON.stringify(text));
  }
});

test('isVersionAtLeast compares numbers, not text', () => {
  const cases = [
    ['1.10.0', '1.9.9', true],
    ['1.9.9', '1.10.0', false],
    ['1.5.13', '1.5.13', true],
    ['v1.5', '1.5.0', true],
    ['1.5.13', '1.5.14', false],
    ['2.0.0', '1.99.99', true],
    ['1.5.14', '1.6.0', false],
    ['1.5.14-beta', '1.5.14', true],
  ];
  for (const [a, b, expect] of cases) assert.equal(isVersionAtLeast(a, b), expect, `${a} vs ${b}`);
});

test('isVersionAtLeast is false when either side is unreadable', () => {
  const cases = [['', '1.0.0'], ['1.0.0', ''], ['garbage', 'garbage'], [undefined, '1.5.13'], ['1.5.13', null]];
  for (const [a, b] of cases) assert.equal(isVersionAtLeast(a, b), false, `${a} vs ${b}`);
});

test('the strict form accepts plain versions within the digit limits', () => {
  for (const text of ['1.5.14', '0.0.0', '9999.9999.999999', '10.0.1']) assert.equal(isStrictVersion(text), true, text);
});

test('the strict form refuses prefixes, suffixes, leading zeros and long numbers', () => {
  const cases = ['01.5.14', '1.5', 'v1.5.14', '1.5.14-rc1', '10000.0.0', '0.0.1234567', '1.05.14', '1.5.014', '1.5.14.2', ' 1.5.14', '1..5', '1.5.14\n', '', null];
  for (const text of cases) assert.equal(isStrictVersion(text), false, JSON.stringify(text));
});
