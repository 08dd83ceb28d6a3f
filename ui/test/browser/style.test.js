// The style sheet as Chromium applies it to the served page, policy and
// fonts included: a few rules whose loss the owner would notice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, replies, trayOnly, until, useBrowserAndSite } from './harness.js';

const WITH_HINTS = {
  cloudConnected: true,
  locationName: 'Ferretería El Sol',
  version: '1.5.13',
  cameras: { total: 2, streaming: 1 },
  equipment: { objectGate: 'sin-modelo', localJudge: 'sin-sondear' },
};

let browser;
let site;

useBrowserAndSite((b, s) => {
  browser = b;
  site = s;
});

// Reads computed values once the transitions under way have ended.
function computed(page, rules) {
  return page.evaluate(
    async (list) => {
      const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
      await Promise.all(ending.map((a) => a.finished.catch(() => {})));
      return list.map(([selector, property, pseudo]) => {
        const el = document.querySelector(selector);
        return el ? getComputedStyle(el, pseudo ?? null).getPropertyValue(property) : `no ${selector}`;
      });
    },
    rules,
  );
}

async function assertStyles(page, table, where) {
  const seen = await computed(page, table.map(([selector, property, , pseudo]) => [selector, property, pseudo]));
  table.forEach(([selector, property, expected, pseudo], i) => {
    assert.equal(seen[i], expected, `${where}: ${selector}${pseudo ?? ''} ${property}`);
  });
}

test('the status screen: fonts, tones, selectable texts, hints', async () => {
  const { page, shell } = await openPage(browser, site, { respond: trayOnly, status: replies.json(WITH_HINTS) });
  try {
    await until(() => shell.labels().length === 1, 'the status screen');
    await assertStyles(
      page,
      [
        ['body', 'background-color', 'rgb(15, 17, 21)'],
        ['body', 'user-select', 'none'],
        ['.head-place', 'user-select', 'text'],
        ['.fact-value', 'user-select', 'text'],
        ['.foot-version', 'user-select', 'text'],
        ['.head-place', 'text-overflow', 'ellipsis'],
        ['.head-brand', 'font-family', '"Geist Mono Variable", ui-monospace, "Cascadia Mono", monospace'],
        ['.verdict-title', 'font-size', '27.3px'],
        ['.eyebrow', 'color', 'rgb(245, 158, 11)'],
        ['.eyebrow', 'width', '7px', '::before'],
        ['.fact-value--warn', 'color', 'rgb(245, 158, 11)'],
        ['.fact-value--muted', 'font-weight', '400'],
        ['.facts .fact-hint', 'display', 'block'],
        ['.facts .fact-hint', 'border-left-width', '2px'],
        ['.facts .fact-hint', 'padding-left', '12px'],
      ],
      'status',
    );
    const fonts = await page.evaluate(() =>
      Promise.all(['14px "Geist Variable"', '12px "Geist Mono Variable"'].map((font) => document.fonts.load(font, 'Ostrel'))).then(
        (lists) => lists.map((faces) => faces.map((face) => `${face.family} ${face.status}`)),
        (error) => String(error),
      ),
    );
    assert.deepEqual(fonts, [['Geist Variable loaded'], ['Geist Mono Variable loaded']], 'both families load from the page itself');
  } finally {
    await page.context().close();
  }
});

test('the pairing screen: keyboard focus ring, and the code field marked by its border instead', async () => {
  const { page, shell } = await openPage(browser, site, {
    respond: trayOnly,
    status: replies.json({ needsPairing: true }),
  });
  try {
    await until(() => shell.labels().length === 1, 'the pairing screen');
    // Border changes are transitions; without motion they end at once.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await assertStyles(
      page,
      [
        ['#code', 'outline-style', 'none'],
        ['#code', 'border-top-color', 'rgb(79, 124, 255)'],
        ['#code', 'letter-spacing', '10px'],
        ['#error', 'min-height', '18px'],
        ['h1', 'font-size', '22px'],
      ],
      'field focused',
    );
    await page.keyboard.press('Tab');
    await assertStyles(
      page,
      [
        ['#connect', 'outline-style', 'solid'],
        ['#connect', 'outline-width', '2px'],
        ['#connect', 'outline-offset', '2px'],
        ['#connect', 'outline-color', 'rgb(79, 124, 255)'],
        ['#code', 'border-top-color', 'rgb(42, 47, 58)'],
      ],
      'button focused by keyboard',
    );
  } finally {
    await page.context().close();
  }
});

test('with reduced motion the spinner turns once, at once', async () => {
  for (const [reducedMotion, duration, count] of [
    ['no-preference', '0.8s', 'infinite'],
    ['reduce', '1e-05s', '1'],
  ]) {
    const context = await browser.newContext({ reducedMotion });
    const page = await context.newPage();
    try {
      await page.route('http://127.0.0.1:8080/**', () => {}); // the loading screen stays
      await page.goto(`${site.origin}/`);
      await assertStyles(
        page,
        [
          ['.spinner', 'animation-duration', duration],
          ['.spinner', 'animation-iteration-count', count],
        ],
        reducedMotion,
      );
    } finally {
      await context.close();
    }
  }
});

test('a disabled button shows as such', async () => {
  const { page, bridge, shell } = await openPage(browser, site, {
    respond: trayOnly,
    status: replies.json({ needsPairing: true }),
    pair: replies.hold(),
  });
  try {
    await until(() => shell.labels().length === 1, 'the pairing screen');
    await page.locator('#code').pressSequentially('123456');
    await page.locator('#connect').click();
    await until(() => bridge.count('/pair') === 1, 'sent');
    await assertStyles(
      page,
      [
        ['#connect', 'opacity', '0.6'],
        ['#connect', 'cursor', 'default'],
      ],
      'disabled',
    );
  } finally {
    await page.context().close();
  }
});
