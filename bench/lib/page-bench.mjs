// The page in Debian's Chromium: how long one draw of the status screen takes, and what the
// JS heap holds after many polls against the steady bridge.

import { execFile } from 'node:child_process';
import { createRequire } from 'node:module';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { CHROMIUM, CHROMIUM_FLAGS } from '../../tests/support/chromium.mjs';

const run = promisify(execFile);

// Bundles bench/page (the page's modules, exposed to the benchmark) with the page's Vite.
export async function buildBenchPage({ root, outDir }) {
  await run(process.execPath, [join(root, 'ui/node_modules/vite/bin/vite.js'), 'build', join(root, 'bench/page'),
    '--config', join(root, 'bench/page/vite.config.mjs'), '--outDir', outDir], { cwd: join(root, 'ui') });
}

// Every scenario document of the dev bridge, by name.
export function scenarioDocuments(root) {
  const dir = join(root, 'tools/devbridge/scenarios');
  return Object.fromEntries(readdirSync(dir).filter((f) => f.endsWith('.json'))
    .map((f) => [f.replace(/\.json$/, ''), JSON.parse(readFileSync(join(dir, f), 'utf8'))]));
}

export async function pageBench({ root, site, draws, polls, pollSecondsCap = Infinity, log }) {
  const { chromium } = createRequire(join(root, 'ui/package.json'))('playwright-core');
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, timeout: 120000 });
  try {
    const page = await browser.newPage({ viewport: { width: 420, height: 560 } });
    await page.goto(`${site.origin}/`);
    await page.waitForFunction(() => window.ostrelBench !== undefined);

    // The richest status screen any scenario draws: the one with the most markup.
    const documents = Object.entries(scenarioDocuments(root)).filter(([, d]) => d.needsPairing !== true);
    const sizes = await page.evaluate((docs) => docs.map(([name, doc]) => {
      window.ostrelBench.showStatusScreen(doc);
      return [name, document.getElementById('app').innerHTML.length];
    }), documents);
    sizes.sort((a, b) => b[1] - a[1]);
    const [richest] = sizes[0];
    const doc = Object.fromEntries(documents)[richest];

    // Each draw timed to the end of style and layout, which reading a box forces.
    const drawMs = await page.evaluate(([d, n]) => {
      const times = [];
      for (let i = 0; i < n + 50; i++) {
        const start = performance.now();
        window.ostrelBench.showStatusScreen(d);
        document.getElementById('app').getBoundingClientRect();
        void document.body.offsetHeight;
        if (i >= 50) times.push(performance.now() - start);
      }
      return times;
    }, [doc, draws]);
    log(`  ${draws} draws of the "${richest}" status screen`);

    // Polls one after the other, each a real request to the bridge and a draw of its answer.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    const heap = async () => {
      for (let i = 0; i < 3; i++) await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize;
    };
    const poll = (n) => page.evaluate(async (count) => {
      let failed = 0;
      for (let i = 0; i < count; i++) {
        await window.ostrelBench.pollOnce();
        if (window.ostrelBench.page.failures > 0) failed += 1;
      }
      return failed;
    }, n);
    await poll(100);
    const before = await heap();
    // On a slow machine the polls stop at the time cap; the table says how many there were.
    let failed = 0;
    let done = 0;
    const chunk = 500;
    const startedAt = Date.now();
    while (done < polls && Date.now() - startedAt < pollSecondsCap * 1000) {
      const n = Math.min(chunk, polls - done);
      failed += await poll(n);
      done += n;
    }
    const after = await heap();
    log(`  ${done} polls in ${((Date.now() - startedAt) / 1000).toFixed(1)} s, ${failed} failed`);
    return { drawMs, scenario: richest, heapBefore: before, heapAfter: after, polls: done, failedPolls: failed };
  } finally {
    await browser.close();
  }
}
