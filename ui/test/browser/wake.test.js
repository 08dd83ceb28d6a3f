// After the computer sleeps, in Chromium with Playwright's clock: a poll that fires much later
// than planned starts the notice's grace and the offline screen's failure count again, and a
// scheduled update check that fell due waits 5 minutes. A sleep is simulated two ways: both
// clocks jump (Windows' web view, and Playwright's own fastForward), or only the wall clock does
// (Linux, whose monotonic clock stops while the computer sleeps).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { computeVerdict } from '../../src/status/index.js';
import { nextPollSettled, openPage, readScreen, replies, settle, trayOnly, until, useBrowserAndSite } from './harness.js';
import { advance, HOUR, jump, localTime, MIN, panelWhen, quiet, useUpdatePages } from './update-fakes.js';

let browser;
let site;
useBrowserAndSite((b, s) => {
  browser = b;
  site = s;
});
const withUpdatePage = useUpdatePages();

const WATCHED = { cloudConnected: true, version: '1.5.13', locationName: 'Kiosco 24', cameras: { total: 2, streaming: 2 } };
const NONE = { cloudConnected: true, cameras: { total: 2, streaming: 0, offline: [{ reason: 'unreachable' }] } };

// How the computer sleeps for `ms` and wakes up: the page's timers that fell due fire once.
const SLEEPS = {
  'both clocks': (page, ms) => page.clock.fastForward(ms),
  'the wall clock only': async (page, ms) => {
    const now = await page.evaluate(() => Date.now());
    await page.clock.setSystemTime(now + ms);
    // Nothing was due on the stopped monotonic clock: the next poll comes at its time.
    await page.clock.runFor(3000);
  },
};

// Sleeps and waits until the first poll after the wake-up has been answered and handled.
async function sleepAndWake(page, bridge, how, ms) {
  const path = (r) => new URL(r.url()).pathname === '/status';
  const done = Promise.race([page.waitForEvent('requestfinished', path), page.waitForEvent('requestfailed', path)]);
  const before = bridge.count('/status');
  await SLEEPS[how](page, ms);
  await until(() => bridge.count('/status') > before, 'the poll at the wake-up');
  await done;
  await settle(page);
}

async function pollFor(page, bridge, seconds) {
  for (let t = 0; t < seconds; t += 3) await nextPollSettled(page, bridge);
}

const notices = (shell) => shell.calls.filter((c) => c.command === 'notify');

async function notLooking(page) {
  await page.addInitScript(() => {
    Document.prototype.hasFocus = () => false;
  });
}

const RULES = {
  async 'the notice that nothing is watched waits its whole grace again from the wake-up'(how) {
    const { page, shell, bridge } = await openPage(browser, site, { respond: trayOnly, status: replies.json(WATCHED), before: notLooking });
    try {
      await until(() => shell.labels().length === 1, 'the first status');
      bridge.status = replies.json(NONE);
      await pollFor(page, bridge, 45); // 42 s of the minute's grace gone
      await sleepAndWake(page, bridge, how, HOUR);
      await pollFor(page, bridge, 57); // 57 s after the wake-up
      assert.deepEqual(notices(shell), [], 'within the grace after the wake-up');
      await pollFor(page, bridge, 6);
      const down = computeVerdict(NONE);
      assert.deepEqual(notices(shell).map((c) => c.args), [{ title: down.headline, body: down.detail }]);
    } finally {
      await page.context().close();
    }
  },

  async 'the offline screen counts three failures again from the wake-up'(how) {
    const { page, shell, bridge } = await openPage(browser, site, { respond: trayOnly, status: replies.refuse() });
    try {
      await until(() => shell.labels().length === 1, 'the first failure');
      await nextPollSettled(page, bridge); // the second failure
      assert.equal((await readScreen(page)).title, 'Estamos iniciando');
      await sleepAndWake(page, bridge, how, HOUR);
      assert.equal((await readScreen(page)).title, 'Estamos iniciando', 'the first failure after the wake-up');
      await nextPollSettled(page, bridge);
      assert.equal((await readScreen(page)).title, 'Estamos iniciando', 'the second');
      await nextPollSettled(page, bridge);
      assert.equal((await readScreen(page)).title, 'El servicio no responde', 'the third');
    } finally {
      await page.context().close();
    }
  },

  async 'a scheduled update check that fell due during the sleep waits 5 minutes'(how) {
    await withUpdatePage({ at: localTime(10, 12), status: replies.json(WATCHED), offer: null }, async ({ page, updater }) => {
      await panelWhen(page, (p) => p.view === 'check', 'the first check');
      const checks = () => updater.of('updater_check').length;
      assert.equal(checks(), 1);
      await SLEEPS[how](page, 3 * HOUR);
      await quiet(page);
      if (how === 'the wall clock only') {
        // The 2-hour timer stopped with the monotonic clock: it comes at its own time, which
        // the wall clock says fell during the sleep.
        assert.equal(checks(), 1, 'not at the wake-up');
        await jump(page, 2 * HOUR - 3000);
      }
      assert.equal(checks(), 1, 'not when it fires after the sleep');
      await advance(page, 5 * MIN - 1000, 3000);
      assert.equal(checks(), 1, 'not before 5 minutes');
      await advance(page, 1000);
      await quiet(page);
      assert.equal(checks(), 2, '5 minutes later');
      // The schedule goes on every 2 hours from the late tick.
      await jump(page, 2 * HOUR - 5 * MIN);
      assert.equal(checks(), 3);
    });
  },
};

test('the three wake-up rules, after a sleep of either kind', async () => {
  for (const [rule, run] of Object.entries(RULES)) {
    for (const how of Object.keys(SLEEPS)) {
      await run(how).catch((error) => {
        error.message = `${rule}, ${how}: ${error.message}`;
        throw error;
      });
    }
  }
});
