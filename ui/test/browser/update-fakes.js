// Support for the update side's browser tests: a scriptable stand-in for the
// shell's updater and process commands, a page in a fixed time zone with its
// clock paused, and readers of the update panel.
//
// Every updater call is recorded in `updater.calls`. How a command answers is
// set in `updater.answers[command]`: a function (its value answers, a throw
// rejects with that text) or HOLD, which leaves the call open until the test
// settles it with `call.resolve(value)` or `call.reject(text)` (`call.refuse(text)` for the
// updater's refusal of what the server offered).

import { codedError, installFakeShell, pauseClock, routeBridge, settle, until, useBrowserAndSite } from './harness.js';

export const HOLD = Symbol('hold');
// The code of the updater's errors that refuse what the server offered.
export const REFUSED = 'update_refused';
export const HOUR = 3_600_000;
export const MIN = 60_000;

// A zone without daylight saving, three hours behind UTC all year.
export const TIME_ZONE = 'America/Argentina/Buenos_Aires';
export function localTime(day, hour, minute = 0) {
  return Date.UTC(2026, 2, day, hour + 3, minute);
}

const BARRIER = 'test_barrier';

export function fakeUpdater() {
  let lastRid = 0;
  const updater = {
    calls: [],
    shell: null,
    answers: {
      updater_check: HOLD,
      updater_download: HOLD,
      updater_install: HOLD,
      resource_close: () => null,
      process_restart: HOLD,
    },
    respond(command, args) {
      if (command === 'update_tray' || command === 'notify' || command === BARRIER) return null;
      const call = { command, args, settled: false };
      updater.calls.push(call);
      const answer = updater.answers[command];
      if (answer === HOLD || answer === undefined) {
        return new Promise((resolve, reject) => {
          call.resolve = (value = null) => {
            call.settled = true;
            resolve(value);
          };
          call.reject = (text) => {
            call.settled = true;
            reject(new Error(text));
          };
          call.refuse = (text) => {
            call.settled = true;
            reject(codedError(text, REFUSED));
          };
        });
      }
      call.settled = true;
      return answer(args, call);
    },
    handle(version) {
      lastRid += 1;
      return { rid: lastRid, version, currentVersion: '1.5.13', date: '2026-03-01T10:00:00Z', body: 'Correcciones' };
    },
    offers: (version) => () => updater.handle(version),
    nothing: () => null,
    fails: (text) => () => {
      throw new Error(text);
    },
    refuses: (text) => () => {
      throw codedError(text, REFUSED);
    },
    of(command) {
      return updater.calls.filter((c) => c.command === command);
    },
    // The n-th call (from 1) of a command, once it has been made.
    nth(command, n) {
      return until(() => updater.of(command)[n - 1], `${command} call ${n}`);
    },
    released() {
      return updater.of('resource_close').map((c) => c.args.rid);
    },
    emit(call, message) {
      return updater.shell.emit(call.args.onEvent, message);
    },
  };
  return updater;
}

// Counts the page's fetches until their bodies are read, so that the clock is
// never moved past a poll's 2.5 s time-out while its answer is on the way.
function trackFetches() {
  const realFetch = window.fetch.bind(window);
  window.__openFetches = 0;
  window.fetch = (...args) => {
    window.__openFetches += 1;
    let open = true;
    const done = () => {
      if (open) window.__openFetches -= 1;
      open = false;
    };
    return realFetch(...args).then(
      (response) => {
        if (!response.ok) done();
        const text = response.text.bind(response);
        response.text = () => text().finally(done);
        return response;
      },
      (error) => {
        done();
        throw error;
      },
    );
  };
}

function seedStorage(entries) {
  for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
}

// A page in TIME_ZONE whose clock is paused at `at`, with the fake shell
// answering through `updater`, the bridge answering `status`, and local
// storage holding `storage` before the page's script runs. `offer` sets what
// the checks find from the start: a version, or null for no update.
export async function openUpdatePage(browser, site, { at, status, storage = {}, shell = true, offer }) {
  const context = await browser.newContext({ timezoneId: TIME_ZONE });
  const page = await context.newPage();
  await pauseClock(page, at);
  await page.addInitScript(trackFetches);
  await page.addInitScript(seedStorage, storage);
  const updater = fakeUpdater();
  if (offer !== undefined) updater.answers.updater_check = offer === null ? updater.nothing : updater.offers(offer);
  if (shell) updater.shell = await installFakeShell(page, { respond: updater.respond });
  const bridge = await routeBridge(page, { status });
  await page.goto(`${site.origin}/`);
  return { context, page, updater, bridge };
}

function fetchesDone(page) {
  return until(() => page.evaluate(() => window.__openFetches === 0), 'the page’s open requests');
}

// Lets the page finish what it was doing and makes sure that every shell call
// it made by then has reached the fake (calls arrive in order).
export async function quiet(page) {
  await fetchesDone(page);
  await settle(page);
  await page.evaluate((command) => window.ostrelShell?.invoke(command, {}), BARRIER);
}

// Moves the page's clock by `ms`, firing every timer on the way, in steps
// short enough for each poll to be answered within its time-out.
export async function advance(page, ms, step = 1000) {
  for (let left = ms; left > 0; left -= step) {
    await page.clock.runFor(Math.min(step, left));
    await fetchesDone(page);
  }
  await quiet(page);
}

// Jumps `ms` ahead, as after a sleep: each due timer fires once.
export async function jump(page, ms) {
  await page.clock.fastForward(ms);
  await quiet(page);
}

export function readPanel(page) {
  return page.evaluate(() => {
    const foot = document.querySelector('#app footer.foot');
    if (!foot) return null;
    const box = foot.querySelector('.update');
    let view = 'none';
    if (box) view = box.classList.contains('update--busy') ? 'busy' : box.classList.contains('update--available') ? 'offer' : 'check';
    return {
      view,
      title: foot.querySelector('.update-title')?.textContent ?? null,
      busy: foot.querySelector('.update--busy span')?.textContent ?? null,
      messages: [...foot.querySelectorAll('.update-msg')].map((p) => p.textContent),
      buttons: [...foot.querySelectorAll('button')].map((b) => `${b.id}:${b.textContent}${b.disabled ? ':disabled' : ''}`),
      footer: [...foot.children].map((el) => el.className),
    };
  });
}

// Waits until the panel satisfies `check`; a failure shows the last panel seen.
export async function panelWhen(page, check, what) {
  let last;
  try {
    return await until(async () => {
      last = await readPanel(page);
      return last && check(last) ? last : null;
    }, what);
  } catch (error) {
    throw new Error(`${error.message}; last panel: ${JSON.stringify(last)}`);
  }
}

export function click(page, id) {
  return page.evaluate((target) => document.getElementById(target).click(), id);
}

export function readStorage(page, key) {
  return page.evaluate((k) => localStorage.getItem(k), key);
}

// Registers the file's browser and served page; returns withPage(options, body), which opens
// a page with the update fakes for one test and closes its context afterwards.
export function useUpdatePages() {
  let browser;
  let site;
  useBrowserAndSite((b, s) => {
    browser = b;
    site = s;
  });
  return async function withPage(options, body) {
    const opened = await openUpdatePage(browser, site, options);
    try {
      await body(opened);
    } finally {
      await opened.context.close();
    }
  };
}
