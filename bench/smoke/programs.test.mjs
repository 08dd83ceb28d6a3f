// The benchmark programs with tiny sizes: each runs, measures what it says and reports it in
// the form the runner reads. Nothing here judges a figure.
//   OSTREL_BENCH_BUILD=build/bench node --test bench/smoke/

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { downloadBench, signedFile } from '../lib/micro.mjs';

const run = promisify(execFile);
const build = resolve(process.env.OSTREL_BENCH_BUILD ?? join(import.meta.dirname, '..', '..', 'build', 'bench'));
const benchDir = join(build, 'bench');
const rows = (stdout) => stdout.trim().split('\n').map((l) => JSON.parse(l));

let work;
let payload;
before(async () => {
  assert.ok(existsSync(join(benchDir, 'bench-verify')), `no benchmark programs in ${benchDir}: build the bench preset`);
  work = mkdtempSync(join(tmpdir(), 'ostrel-bench-smoke-'));
  payload = await signedFile(join(work, 'payload'), 1024 * 1024);
});
after(() => rmSync(work, { recursive: true, force: true }));

test('the tree benchmark stops a stand-in bridge with every descendant it asked for', async () => {
  const { stdout } = await run(join(benchDir, 'bench-kill-tree'), ['--runs', '2', '--size', '7'], { timeout: 60000 });
  const r = rows(stdout);
  assert.equal(r.length, 2);
  for (const row of r) {
    assert.equal(row.descendants, 7);
    assert.ok(row.ms > 0 && Number.isFinite(row.ms));
    assert.ok(Number.isInteger(row.survivors));
  }
});

test('the signature benchmark checks the whole file and stops on a signature that does not hold', async () => {
  const { stdout } = await run(join(benchDir, 'bench-verify'), [payload.file, payload.signature, payload.pub, '--runs', '2']);
  const r = rows(stdout);
  assert.equal(r.length, 2);
  assert.ok(r.every((row) => row.bytes === payload.bytes && row.ms > 0));

  const changed = join(work, 'changed.bin');
  const bytes = readFileSync(payload.file);
  bytes[bytes.length >> 1] ^= 1;
  writeFileSync(changed, bytes);
  await assert.rejects(run(join(benchDir, 'bench-verify'), [changed, payload.signature, payload.pub]), (e) => e.code === 1);
});

test('the download benchmark brings the whole file over HTTPS, as curl does, and reports its memory', async () => {
  const d = await downloadBench({ benchDir, payload, runs: 1, workDir: join(work, 'download') });
  assert.equal(d.ours.length, 1);
  assert.equal(d.curl.length, 1);
  assert.ok(d.ours[0] > 0 && d.curl[0] > 0);
  assert.ok(Number.isFinite(d.growthMiB[0]));
});
