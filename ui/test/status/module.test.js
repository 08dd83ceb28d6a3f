import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import * as status from '../../src/status/index.js';

const SOURCES = new URL('../../src/status/', import.meta.url);

test('the status logic offers exactly its operations', () => {
  assert.deepEqual(Object.keys(status).sort(), [
    'buildCameraRow',
    'buildEquipmentRows',
    'buildFactRows',
    'buildLastSignalRow',
    'buildLoadRow',
    'buildSetupRow',
    'buildTasksRow',
    'buildUnanalysedRow',
    'computeTraySummary',
    'computeVerdict',
    'describeAnalyses',
    'dominantOfflineReason',
    'formatAgo',
    'formatImages',
    'formatMegabytes',
    'offlineReasonSentence',
    'unanalysedReasonSentence',
  ]);
});

test('the status logic touches no page, network, timer or storage', () => {
  const forbidden = /\b(document|window|globalThis|self|fetch|XMLHttpRequest|WebSocket|setTimeout|setInterval|requestAnimationFrame|localStorage|sessionStorage|navigator|Date)\b/;
  const files = readdirSync(SOURCES).filter((name) => name.endsWith('.js'));
  assert.ok(files.length > 0);
  for (const name of files) {
    const code = readFileSync(new URL(name, SOURCES), 'utf8').replace(/^\s*\/\/.*$/gm, '');
    assert.doesNotMatch(code, forbidden, name);
    for (const [, from] of code.matchAll(/\bfrom\s+'([^']+)'/g)) assert.match(from, /^\.\/[\w-]+\.js$/, `${name} imports ${from}`);
  }
});
