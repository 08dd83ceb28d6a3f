// What the owner notices without reading the window: the tone sent to the tray with every
// verdict, the live region that says each new verdict once, and the desktop notices when
// watching stops and comes back, with the grace time run on the page's clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { computeVerdict } from '../../src/status/index.js';
import { OFFLINE } from '../../src/page/texts.js';
import { nextPollSettled, openPage, replies, trayOnly, until, useBrowserAndSite } from './harness.js';

let browser;
let site;
useBrowserAndSite((b, s) => {
  browser = b;
  site = s;
});

const WATCHED = { cloudConnected: true, locationName: 'Kiosco 24', cameras: { total: 2, streaming: 2 } };
const PARTLY = { cloudConnected: true, cameras: { total: 2, streaming: 1, offline: [{ reason: 'auth' }] } };
const NONE = { cloudConnected: true, cameras: { total: 2, streaming: 0, offline: [{ reason: 'unreachable' }] } };
const NO_DETAIL = { cloudConnected: true, activeSources: 2 };
const CLOUD_LOST = { cloudConnected: false, cameras: { total: 2, streaming: 2 } };

const trayCalls = (shell) => shell.calls.filter((c) => c.command === 'update_tray').map((c) => c.args);
const notices = (shell) => shell.calls.filter((c) => c.command === 'notify').map((c) => c.args);

// Every text the live region took, in order, recorded from the first one on.
async function recordAnnouncements(page) {
  await page.addInitScript(() => {
    window.__said = [];
    document.addEventListener('DOMContentLoaded', () => {
      const region = document.getElementById('announce');
      new MutationObserver(() => window.__said.push(region.textContent)).observe(region, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
  });
}
const said = (page) => page.evaluate(() => window.__said);

// Whether the owner has the window in front of them, set by the test.
async function controlLooking(page) {
  await page.addInitScript(() => {
    window.__looking = false;
    Document.prototype.hasFocus = () => window.__looking;
  });
}
const setLooking = (page, looking) => page.evaluate((v) => {
  window.__looking = v;
}, looking);

test('each verdict sends its tone with the tray label; the pairing and offline screens theirs', async () => {
  const { page, shell, bridge } = await openPage(browser, site, { respond: trayOnly, status: replies.json(WATCHED) });
  try {
    // [bridge answer, tone]
    const steps = [
      [replies.json(WATCHED), 'ok'],
      [replies.json(PARTLY), 'warn'],
      [replies.json(NONE), 'danger'],
      [replies.json(NO_DETAIL), 'muted'],
      [replies.json(CLOUD_LOST), 'warn'],
      [replies.json({ needsPairing: true }), 'warn'],
      [replies.json(WATCHED), 'ok'],
      [replies.refuse(), 'warn'],
      [replies.refuse(), 'warn'],
      [replies.refuse(), 'danger'],
    ];
    await until(() => trayCalls(shell).length === 1, 'the first status sent to the tray');
    for (const [i, [reply, tone]] of steps.entries()) {
      if (i > 0) {
        bridge.status = reply;
        await nextPollSettled(page, bridge);
      }
      const sent = trayCalls(shell).at(-1);
      assert.deepEqual(Object.keys(sent).sort(), ['label', 'tone'], `step ${i + 1}`);
      assert.equal(sent.tone, tone, `step ${i + 1}: ${sent.label}`);
    }
    assert.equal(trayCalls(shell).at(-1).label, OFFLINE.unresponsive.tray);
    // The second refused poll brought the same label and tone as the first: nothing was sent.
    assert.equal(trayCalls(shell).length, steps.length - 1);
  } finally {
    await page.context().close();
  }
});

test('the live region says the verdict once when it changes, never on a poll that brings the same', async () => {
  const { page, shell, bridge } = await openPage(browser, site, {
    respond: trayOnly,
    status: replies.json(WATCHED),
    before: recordAnnouncements,
  });
  try {
    const line = (doc) => {
      const v = computeVerdict(doc);
      return `${v.headline}. ${v.detail}`;
    };
    await until(async () => (await said(page)).length === 1, 'the first verdict said');
    const live = await page.evaluate(() => {
      const r = document.getElementById('announce');
      return { role: r.getAttribute('role'), live: r.getAttribute('aria-live'), inApp: r.closest('#app') !== null };
    });
    assert.deepEqual(live, { role: 'status', live: 'polite', inApp: false });

    // [bridge answer, polls]: a change each time, then the same answer for several polls.
    const steps = [[WATCHED, 3], [NONE, 3], [NONE, 1], [{ ...NONE, locationName: 'Otro nombre' }, 2], [WATCHED, 2]];
    for (const [doc, polls] of steps) {
      bridge.status = replies.json(doc);
      for (let i = 0; i < polls; i += 1) await nextPollSettled(page, bridge);
    }
    bridge.status = replies.refuse();
    for (let i = 0; i < 4; i += 1) await nextPollSettled(page, bridge);
    assert.deepEqual(await said(page), [
      line(WATCHED),
      line(NONE),
      line(WATCHED),
      `${OFFLINE.starting.title}. ${OFFLINE.starting.body}`,
      `${OFFLINE.unresponsive.title}. ${OFFLINE.unresponsive.body}`,
    ]);
    // The tray is told only of changes, like the live region: a poll that brings the same label
    // and tone sends nothing.
    const labels = trayCalls(shell).map((c) => c.label);
    assert.equal(labels.length, 5, labels.join(' / '));
    assert.deepEqual(labels.slice(-2), [OFFLINE.starting.tray, OFFLINE.unresponsive.tray]);
    assert.ok(labels.every((l, i) => i === 0 || l !== labels[i - 1]), labels.join(' / '));
  } finally {
    await page.context().close();
  }
});

test('a label the shell refused is sent again at the next poll, then no more while it stays', async () => {
  let refusals = 1;
  const respond = (command) => {
    if (command !== 'update_tray') return new Promise(() => {});
    if (refusals > 0) {
      refusals -= 1;
      throw new Error('the tray is not there yet');
    }
    return null;
  };
  const { page, shell, bridge } = await openPage(browser, site, { respond, status: replies.json(WATCHED) });
  try {
    await until(() => trayCalls(shell).length === 1, 'the first status');
    for (let i = 0; i < 3; i += 1) await nextPollSettled(page, bridge);
    const sent = trayCalls(shell);
    assert.equal(sent.length, 2, 'refused once, then taken once');
    assert.deepEqual(sent[1], sent[0]);
  } finally {
    await page.context().close();
  }
});

// Runs `seconds` of polls, one 3 s period at a time, so every answer is handled at its own time.
async function pollFor(page, bridge, seconds) {
  for (let t = 0; t < seconds; t += 3) await nextPollSettled(page, bridge);
}

test('a notice once nothing has been watched for over a minute, one when it is back, none while the owner looks', async () => {
  const { page, shell, bridge } = await openPage(browser, site, {
    respond: trayOnly,
    status: replies.json(WATCHED),
    before: controlLooking,
  });
  try {
    const down = computeVerdict(NONE);
    const up = computeVerdict(WATCHED);
    await until(() => trayCalls(shell).length === 1, 'the first status');

    bridge.status = replies.json(NONE);
    await pollFor(page, bridge, 60); // the first danger answer and 57 s after it
    assert.deepEqual(notices(shell), [], 'within the grace time');
    await pollFor(page, bridge, 6);
    assert.deepEqual(notices(shell), [{ title: down.headline, body: down.detail }], 'past the grace time');
    await pollFor(page, bridge, 30);
    assert.equal(notices(shell).length, 1, 'one per change');

    bridge.status = replies.json(WATCHED);
    await pollFor(page, bridge, 9);
    assert.deepEqual(notices(shell).slice(1), [{ title: up.headline, body: up.detail }], 'watched again');

    // A dead bridge, with the window in front of the owner when the grace runs out.
    bridge.status = replies.refuse();
    await setLooking(page, true);
    await pollFor(page, bridge, 75);
    assert.equal(notices(shell).length, 2, 'the owner sees the screen');
    await setLooking(page, false);
    await pollFor(page, bridge, 9);
    assert.equal(notices(shell).length, 2, 'an outage seen on the screen is not told again');
    bridge.status = replies.json(WATCHED);
    await pollFor(page, bridge, 3);
    assert.deepEqual(notices(shell).slice(2), [{ title: up.headline, body: up.detail }]);
  } finally {
    await page.context().close();
  }
});

test('a start in danger says nothing until the grace time has passed', async () => {
  const { page, shell, bridge } = await openPage(browser, site, {
    respond: trayOnly,
    status: replies.json(NONE),
    before: controlLooking,
  });
  try {
    await until(() => trayCalls(shell).length === 1, 'the first status');
    assert.deepEqual(notices(shell), []);
    await pollFor(page, bridge, 60);
    assert.deepEqual(notices(shell), []);
    await pollFor(page, bridge, 3);
    assert.equal(notices(shell).length, 1);
  } finally {
    await page.context().close();
  }
});
