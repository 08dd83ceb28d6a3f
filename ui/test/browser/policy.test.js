// The content security policy, as Chromium enforces it on the served page:
// the bridge's address and the page's own origin are reachable, nothing else.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { CSP, launchBrowser, openPage, replies, serveDist, startServer, trayOnly } from './harness.js';

let browser;
let other;

before(async () => {
  browser = await launchBrowser();
  // Another loopback port that would answer anyone.
  other = await startServer((req, res) => {
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' }).end('reached');
  });
});

after(async () => {
  await other?.close();
  await browser?.close();
});

// Fetches from inside the page; reports whether an answer came back and the
// policy violations the page was told about.
function fetchFromPage(page, url) {
  return page.evaluate(async (target) => {
    const violations = [];
    const record = (event) => violations.push(event.effectiveDirective);
    document.addEventListener('securitypolicyviolation', record);
    let outcome;
    try {
      const response = await fetch(target);
      outcome = response.ok ? 'answered' : `status ${response.status}`;
    } catch (error) {
      outcome = `refused ${error.name}`;
    }
    // The violation event is queued as a task of its own.
    await new Promise((done) => setTimeout(done, 0));
    document.removeEventListener('securitypolicyviolation', record);
    return { outcome, violations };
  }, url);
}

test('from the served page, only its own origin and the bridge can be fetched', async () => {
  const cases = [
    // [served with the policy, address, expected outcome, expected violations]
    [true, 'bridge', 'answered', []],
    [true, 'own', 'answered', []],
    [true, 'other', 'refused TypeError', ['connect-src']],
    // The same fetch from the same page served without the policy: only the
    // policy stands in the way.
    [false, 'other', 'answered', []],
  ];
  for (const csp of [true, false]) {
    const site = await serveDist({ csp: csp ? CSP : null });
    const { page } = await openPage(browser, site, {
      respond: trayOnly,
      clock: null,
      status: replies.json({ cloudConnected: true }),
    });
    try {
      const addresses = {
        bridge: 'http://127.0.0.1:8080/status',
        own: `${site.origin}/index.html`,
        other: `${other.origin}/`,
      };
      for (const [withPolicy, name, outcome, violations] of cases) {
        if (withPolicy !== csp) continue;
        const seen = await fetchFromPage(page, addresses[name]);
        assert.deepEqual(seen, { outcome, violations }, `${name}, policy ${csp ? 'on' : 'off'}`);
      }
    } finally {
      await page.context().close();
      await site.close();
    }
  }
});
