// The whole bench in its smoke mode: every part once with tiny sizes, the table written with a
// figure in every row. Takes a minute or two (three programs started under Xvfb).
//   OSTREL_BENCH_BUILD=build/bench node --test bench/smoke/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const root = join(import.meta.dirname, '..', '..');
const build = resolve(process.env.OSTREL_BENCH_BUILD ?? join(root, 'build', 'bench'));

test('a smoke run writes a table with a figure for every program and part', { timeout: 600000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'ostrel-bench-report-'));
  const report = join(dir, 'report.md');
  try {
    const { stdout } = await run(join(root, 'bench', 'run.sh'), [build], {
      env: { ...process.env, OSTREL_BENCH_SMOKE: '1', OSTREL_BENCH_REPORT: report },
      timeout: 590000,
      maxBuffer: 1 << 24,
    });
    const table = readFileSync(report, 'utf8');
    assert.equal(stdout.trim(), table.trim(), 'the table is printed as written');
    const lines = table.split('\n').filter((l) => l.startsWith('| ') && !l.startsWith('| Figure') && !l.startsWith('| ---'));
    const cells = (start) => {
      const line = lines.find((l) => l.startsWith(`| ${start}`));
      assert.ok(line, `a row for ${start}`);
      return line.split('|').slice(1, -1).map((c) => c.trim());
    };
    // A smoke run measures CPU over 3 s; an idle bare window may not use one clock tick in that
    // time, and then there is no ratio to give.
    const assertRatio = (ratio, bare, row) => {
      if (ratio === 'n/a' && Number(bare) === 0) return;
      assert.match(ratio, /^\d+\.\d+×$/, `${row}: ${ratio} against ${bare}`);
    };
    const figure = /^\d+(\.\d+)?( – \d+(\.\d+)? – \d+(\.\d+)?)?$/;
    for (const row of ['Start: exec → first GET /status', 'Start: exec → window mapped', 'Memory: PSS', 'CPU: seconds']) {
      const [, ours, bare, ratio, chromium] = cells(row);
      for (const v of [ours, bare, chromium]) assert.match(v, figure, `${row}: ${v}`);
      assertRatio(ratio, bare, row);
    }
    // Hidden and shown side by side: Ostrel and the bare window in each state.
    const [, hiddenOurs, hiddenBare, hiddenRatio, , , shownOurs, shownBare, shownRatio] = cells('CPU: average share of one core over');
    for (const v of [hiddenOurs, hiddenBare, shownOurs, shownBare]) assert.match(v, figure, `CPU hidden and shown: ${v}`);
    assertRatio(hiddenRatio, hiddenBare, 'CPU hidden');
    assertRatio(shownRatio, shownBare, 'CPU shown');
    // Where it goes: each process of both programs in both states, and the main process's mappings.
    for (const row of ['CPU seconds, main process', 'CPU seconds, web process', 'CPU seconds, network process', 'PSS (MiB), main process']) {
      const [, hOurs, hBare, , , , sOurs, sBare] = cells(row);
      for (const v of [hOurs, hBare, sOurs, sBare]) assert.match(v, figure, `${row}: ${v}`);
    }
    assert.match(table, /\| \(the executable\) \| \d+ \| \d+ \| -?\d+ \|/, 'the executables side by side among the mappings');
    for (const row of ['Size: stripped executable', 'CPU seconds of the loopback HTTPS server', 'kill_sidecar on a bridge', 'Signature check', 'CPU seconds of that check', 'Download of', 'CPU seconds of that download', 'Peak memory growth', 'Draw of the status screen', 'JS heap after']) {
      assert.match(cells(row)[1], figure, row);
    }
    assert.doesNotMatch(table, /Runs that failed/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
