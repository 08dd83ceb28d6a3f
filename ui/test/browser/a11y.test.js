// The screens as assistive technology and keyboard users meet them: axe-core's automated check
// with no serious or critical violation, and a visible focus mark on every control reached
// with the Tab key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { openPage, readScreen, replies, trayOnly, until, useBrowserAndSite } from './harness.js';
import { localTime, panelWhen, useUpdatePages } from './update-fakes.js';

const AXE_SOURCE = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let browser;
let site;
useBrowserAndSite((b, s) => {
  browser = b;
  site = s;
});
const withUpdatePage = useUpdatePages();

const RICH = {
  cloudConnected: true,
  locationName: 'Ferretería El Sol',
  version: '1.5.13',
  cameras: { total: 5, streaming: 3, offline: [{ reason: 'no_frames' }, { reason: 'auth' }] },
  equipment: { localJudge: 'disponible', analyses: 3, watchFpsRequested: 10, watchFps: 7.5 },
};

// Serious and critical violations, as "rule: target" lines. Evaluated through the debugging
// channel, which the page's content security policy does not govern, unlike a script tag.
async function seriousViolations(page) {
  await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' ')) }));
  });
  return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.targets.join(', ')}`);
}

// axe waits on timers of its own, so these pages run on real time (no paused clock).
test('the status, offline and pairing screens have no serious accessibility violation', async () => {
  // [what the bridge answers, the screen it brings]
  const cases = [
    [replies.json(RICH), 'status'],
    [replies.json({ cloudConnected: true, cameras: { total: 2, streaming: 0 } }), 'status'],
    [replies.refuse(), 'offline'],
    [replies.json({ needsPairing: true }), 'connect'],
  ];
  for (const [status, screen] of cases) {
    const { page } = await openPage(browser, site, { respond: trayOnly, status, clock: null });
    try {
      await until(async () => (await readScreen(page)).screen === screen, `the ${screen} screen`);
      assert.deepEqual(await seriousViolations(page), [], screen);
    } finally {
      await page.context().close();
    }
  }
});

// Border colours change by a transition: read only once the transitions under way have ended.
function transitionsEnded(page) {
  return page.evaluate(async () => {
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => {})));
  });
}

// The focused element's focus mark: an outline of its own, or (the code field) its border.
async function focusMark(page) {
  await transitionsEnded(page);
  return page.evaluate(() => {
    const el = document.activeElement;
    const style = getComputedStyle(el);
    return {
      id: el.id,
      outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 ? style.outlineColor : null,
      border: style.borderTopColor,
    };
  });
}

test('every control of the status screen and its update panel shows a focus ring when tabbed to', async () => {
  await withUpdatePage({ at: localTime(10, 12), status: replies.json(RICH), offer: '1.5.14' }, async ({ page }) => {
    await panelWhen(page, (p) => p.view === 'offer', 'the offer');
    // axe runs on timers of its own: the page's clock runs on from here.
    await page.clock.resume();
    assert.deepEqual(await seriousViolations(page), [], 'the status screen with an update offered');
    const controls = await page.evaluate(() => [...document.querySelectorAll('#app button, #app a[href], #app input')].map((e) => e.id));
    assert.ok(controls.length >= 2, `the offer's buttons: ${controls}`);
    const reached = [];
    for (let i = 0; i < controls.length; i += 1) {
      await page.keyboard.press('Tab');
      const mark = await focusMark(page);
      reached.push(mark.id);
      assert.ok(mark.outline, `${mark.id}: an outline when focused`);
    }
    assert.deepEqual(reached, controls);
  });
});

test('the support details have no serious accessibility violation, and each of their controls a focus ring', async () => {
  const details = { version: '1.5.13', system: 'Debian GNU/Linux 12 (bookworm)', log: [{ at: 0, line: '[ostrel] x' }] };
  const respond = (command) => (command === 'support_details' ? details : trayOnly(command));
  for (const status of [replies.json(RICH), replies.refuse()]) {
    const { page } = await openPage(browser, site, { respond, status, clock: null });
    try {
      await until(() => page.evaluate(() => document.getElementById('support-open') !== null), 'the support link');
      await page.evaluate(() => document.getElementById('support-open').click());
      await until(() => page.evaluate(() => document.getElementById('support-copy')?.disabled === false), 'the details');
      assert.deepEqual(await seriousViolations(page), [], 'the support details');
      const reached = [];
      for (let i = 0; i < 3; i += 1) {
        await page.keyboard.press('Tab');
        const mark = await focusMark(page);
        reached.push(mark.id);
        assert.ok(mark.outline, `${mark.id}: an outline when focused`);
      }
      // On from the title, which takes the focus when the view opens.
      assert.deepEqual(reached, ['support-text', 'support-copy', 'support-back']);
    } finally {
      await page.context().close();
    }
  }
});

test('the pairing screen marks its focused field and button', async () => {
  const { page } = await openPage(browser, site, { respond: trayOnly, status: replies.json({ needsPairing: true }) });
  try {
    await until(async () => (await readScreen(page)).screen === 'connect', 'the pairing screen');
    // The field has the focus from the start; the button is next.
    await page.keyboard.press('Tab');
    const button = await focusMark(page);
    assert.equal(button.id, 'connect');
    assert.ok(button.outline, `the button: ${JSON.stringify(button)}`);
    await transitionsEnded(page);
    const fieldBorder = await page.evaluate(() => getComputedStyle(document.getElementById('code')).borderTopColor);
    await page.keyboard.press('Shift+Tab');
    const field = await focusMark(page);
    assert.equal(field.id, 'code');
    assert.ok(field.outline || field.border !== fieldBorder, `the code field: ${JSON.stringify(field)}, else ${fieldBorder}`);
  } finally {
    await page.context().close();
  }
});
