// The notification rule as a table: a history of what the screen showed, when, and whether the
// owner was looking at it, and the notices due along the way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { graceFromWake, NO_OUTAGE, nextNotice } from '../../src/page/notices.js';

const GRACE = 60_000;
const s = 1000;

// Each step: [tone, seconds since start, looking?]; `notices`: [step index, notice] for each notice.
const cases = [
  ['a watched start says nothing', [['ok', 0], ['ok', 3], ['ok', 6]], []],
  ['the first status after start is never a notice, even in danger', [['danger', 0]], []],
  ['danger for the grace time exactly is not yet a notice', [['danger', 0], ['danger', 60]], []],
  ['danger past the grace time: one notice, and no more while it lasts',
    [['danger', 0], ['danger', 30], ['danger', 63], ['danger', 66], ['danger', 600]], [[2, 'stopped']]],
  ['a start that is down already is told once the grace has passed', [['warn', 0], ['danger', 9], ['danger', 72]], [[2, 'stopped']]],
  ['a restart of the bridge within the grace alarms nobody',
    [['ok', 0], ['warn', 3], ['warn', 6], ['danger', 9], ['warn', 30], ['ok', 33], ['ok', 120]], []],
  ['watched again after a notice: one notice back, then silence',
    [['ok', 0], ['danger', 3], ['danger', 66], ['ok', 69], ['ok', 72]], [[2, 'stopped'], [3, 'back']]],
  ['no "back" without a "stopped" before it', [['danger', 0], ['danger', 30], ['ok', 33]], []],
  ['attention and unknown states in between neither end the outage nor restart its clock',
    [['danger', 0], ['warn', 20], ['muted', 40], ['danger', 61], ['warn', 70], ['danger', 80]], [[3, 'stopped']]],
  ['"back" waits for a fully watched business', [['danger', 0], ['danger', 61], ['warn', 64], ['warn', 67], ['ok', 70]],
    [[1, 'stopped'], [4, 'back']]],
  ['an outage after a return has its own grace', [['danger', 0], ['danger', 61], ['ok', 64], ['danger', 67], ['danger', 127], ['danger', 128]],
    [[1, 'stopped'], [2, 'back'], [5, 'stopped']]],
  ['the owner looking at the window gets no notice, and the outage counts as told',
    [['danger', 0], ['danger', 61, true], ['danger', 64], ['ok', 67]], [[3, 'back']]],
  ['no "back" either while the owner looks', [['danger', 0], ['danger', 61], ['ok', 64, true], ['ok', 67]], [[1, 'stopped']]],
  ['the owner looking only before the grace passed changes nothing', [['danger', 0, true], ['danger', 61]], [[1, 'stopped']]],
];

test('notices due along a history of verdicts', () => {
  for (const [name, steps, expected] of cases) {
    let state = NO_OUTAGE;
    const notices = [];
    steps.forEach(([tone, at, looking = false], i) => {
      const next = nextNotice(state, { tone, at: at * s, looking }, GRACE);
      state = next.state;
      if (next.notice !== null) notices.push([i, next.notice]);
    });
    assert.deepEqual(notices, expected, name);
  }
});

test('the record handed in is never changed', () => {
  const state = Object.freeze({ downSince: 0, announced: false });
  assert.doesNotThrow(() => nextNotice(state, { tone: 'danger', at: 61 * s, looking: false }, GRACE));
  assert.deepEqual(state, { downSince: 0, announced: false });
});

test('a wake-up starts the grace of an outage not yet told again, and nothing else', () => {
  const wake = 500 * s;
  const rows = [
    ['no outage', NO_OUTAGE, NO_OUTAGE],
    ['an outage within its grace', { downSince: 10 * s, announced: false }, { downSince: wake, announced: false }],
    ['an outage past its grace, not yet told', { downSince: 0, announced: false }, { downSince: wake, announced: false }],
    ['an outage told already', { downSince: 0, announced: true }, { downSince: 0, announced: true }],
  ];
  for (const [name, before, after] of rows) assert.deepEqual(graceFromWake(before, wake), after, name);

  // Then the grace runs from the wake-up: no notice until it has passed.
  let state = graceFromWake({ downSince: 0, announced: false }, wake);
  const seen = (at) => {
    const next = nextNotice(state, { tone: 'danger', at, looking: false }, GRACE);
    state = next.state;
    return next.notice;
  };
  assert.equal(seen(wake + 3 * s), null);
  assert.equal(seen(wake + 60 * s), null);
  assert.equal(seen(wake + 61 * s), 'stopped');
});
