// Shared harness for the page's browser tests.
//
// The built page (ui/dist, from `npm run build`) is served by a small HTTP
// server on 127.0.0.1 with the program's content security policy and opened in
// Debian's Chromium through playwright-core. The bridge at 127.0.0.1:8080 is
// answered by route interception (`routeBridge`), so no port 8080 is needed;
// a reply can also be forwarded to a real loopback server (`replies.forward`).
// `installFakeShell` puts a recording `window.ostrelShell` into the page before
// its script runs (`trayOnly` keeps the update side idle for status tests).
// Playwright's clock, installed paused (`pauseClock`), drives the page's
// timers: nothing runs on the page's clock unless a test moves it.
//
// Node's test runner also loads this file as if it were a test, since it lies
// under test/; it has no side effects and defines no tests.
//
// Typical use:
//
//   const browser = await launchBrowser();
//   const site = await serveDist();
//   const { page, shell, bridge } = await openPage(browser, site, {
//     status: replies.json({ cloudConnected: true }),
//   });
//   await until(() => shell.labels().length === 1);
//   await nextPoll(page, bridge);            // runs the 3 s timer once
//   await nextPollSettled(page, bridge);     // ...and waits for the answer's handling
//   ...
//   await page.context().close(); await site.close(); await browser.close();
//
// Waiting is always done from node with real time and a generous cap
// (`until`), never with the page's timers, which the clock owns. Nothing here
// asserts how fast anything is.

import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_FLAGS } from '../../../tests/support/chromium.mjs';
import { pagePolicy, staticFiles } from '../../../tests/support/static_files.mjs';
import { waitFor } from '../../../tests/support/wait.mjs';
export const DIST = resolve(fileURLToPath(new URL('../../dist', import.meta.url)));
export const BRIDGE_ORIGIN = 'http://127.0.0.1:8080';
export const CSP = pagePolicy();

// A fixed start instant for the page's clock: a Monday at noon, local time.
export const CLOCK_START = new Date(2025, 2, 10, 12, 0, 0);

// Chromium can take long to start on a loaded two-core machine.
const LAUNCH_TIMEOUT_MS = 120_000;
const WAIT_TIMEOUT_MS = 30_000;

export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    timeout: LAUNCH_TIMEOUT_MS,
  });
}

// ---------------------------------------------------------------------------
// Loopback HTTP servers

// Starts `handler(req, res)` on 127.0.0.1 at a free port.
export async function startServer(handler) {
  const server = createServer(handler);
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', done);
  });
  const { port } = server.address();
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    // Also drops connections that a test left hanging on purpose.
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((done) => server.close(() => done()));
    },
  };
}

// Serves the built page the way the shell does: files by path, "/" as
// index.html, and the content security policy on every answer (`csp: null`
// leaves it out, for a control case).
// Registers a suite's hooks: one browser and one served copy of the built page for the whole
// file, handed to `use` once they are up, closed after the last test.
export function useBrowserAndSite(use) {
  let browser;
  let site;
  before(async () => {
    browser = await launchBrowser();
    site = await serveDist();
    use(browser, site);
  });
  after(async () => {
    await site?.close();
    await browser?.close();
  });
}

export async function serveDist({ root = DIST, csp = CSP } = {}) {
  try {
    await readFile(join(root, 'index.html'));
  } catch {
    throw new Error(`no built page in ${root}: run "npm run build" in ui/ first`);
  }
  return startServer(staticFiles(root, csp));
}

// ---------------------------------------------------------------------------
// The bridge, by route interception

// The page's origin differs from the bridge's, so every answer carries the
// header that admits it, as the real bridge does.
const CORS = { 'Access-Control-Allow-Origin': '*' };

// Reply makers. A reply is `async (route, entry) => void`; `entry` is the
// recorded request ({ path, method, headers, body, route }).
export const replies = {
  json: (value, status = 200) => (route) =>
    route.fulfill({ status, headers: CORS, contentType: 'application/json', body: JSON.stringify(value) }),
  text: (body, status = 200, contentType = 'text/plain') => (route) =>
    route.fulfill({ status, headers: CORS, contentType, body }),
  status: (status, body = '') => (route) =>
    route.fulfill({ status, headers: CORS, contentType: 'application/json', body }),
  // Nothing listens: the connection is refused at once.
  refuse: () => (route) => route.abort('connectionrefused'),
  // The request stays open until the page gives up or a test answers it with
  // `bridge.answerHeld(path, reply)`.
  hold: () => Object.assign(() => {}, { holds: true }),
  // Sends the request on to a real server at `origin` (same path and query);
  // the page still sees the bridge's address.
  forward: (origin) => (route) => {
    const url = new URL(route.request().url());
    return route.continue({ url: origin + url.pathname + url.search });
  },
};

// Intercepts every request to the bridge. `bridge.status` and `bridge.pair`
// hold the reply for the next request of each path and can be changed at any
// time; other paths get 404.
export async function routeBridge(page, { status = replies.refuse(), pair = replies.refuse() } = {}) {
  const bridge = {
    status,
    pair,
    requests: [],
    count(path) {
      return this.requests.filter((r) => r.path === path).length;
    },
    of(path) {
      return this.requests.filter((r) => r.path === path);
    },
    // Answers the oldest still-open request of `path` held by `replies.hold`.
    async answerHeld(path, reply) {
      const entry = this.requests.find((r) => r.path === path && r.held);
      if (!entry) throw new Error(`no held request for ${path}`);
      entry.held = false;
      await reply(entry.route, entry);
    },
  };
  await page.route(`${BRIDGE_ORIGIN}/**`, async (route) => {
    const request = route.request();
    const path = new URL(request.url()).pathname;
    const entry = {
      path,
      method: request.method(),
      headers: request.headers(),
      body: request.postData(),
      route,
      held: false,
    };
    bridge.requests.push(entry);
    const reply = path === '/status' ? bridge.status : path === '/pair' ? bridge.pair : replies.status(404);
    entry.held = reply.holds === true;
    await reply(route, entry);
  });
  return bridge;
}

// ---------------------------------------------------------------------------
// The shell's command channel, faked

const CODED = '__fakeShellCodedError';

// Puts `window.ostrelShell` into the page before its script runs. Every
// `invoke` is recorded in `shell.calls` and answered by `respond(command,
// args)` (default: null); a throw there rejects the page's promise with that
// message, and with its `code` too when it has one (see codedError), as the
// shell's errors do. `shell.emit(id, message)` delivers a message to a channel
// that the page opened with `openChannel`.
export async function installFakeShell(page, { respond = () => null } = {}) {
  const shell = {
    calls: [],
    labels() {
      return this.calls.filter((c) => c.command === 'update_tray').map((c) => c.args?.label);
    },
    emit(id, message) {
      return page.evaluate(([channel, msg]) => window.__fakeShellChannels.get(channel)?.(msg), [id, message]);
    },
  };
  await page.exposeFunction('__fakeShellInvoke', async (command, args) => {
    shell.calls.push({ command, args });
    try {
      return await respond(command, args);
    } catch (error) {
      // Only the message of a thrown error crosses into the page: the code goes as a value.
      if (error?.code === undefined) throw error;
      return { [CODED]: { message: error.message, code: error.code } };
    }
  });
  await page.addInitScript((coded) => {
    const channels = new Map();
    let nextId = 0;
    window.__fakeShellChannels = channels;
    const settle = (value) => {
      if (!value?.[coded]) return value;
      const error = new Error(value[coded].message);
      error.code = value[coded].code;
      throw error;
    };
    window.ostrelShell = {
      invoke: (command, args) => window.__fakeShellInvoke(command, args ?? {}).then(settle),
      openChannel(onMessage) {
        nextId += 1;
        channels.set(nextId, onMessage);
        return nextId;
      },
      closeChannel(id) {
        channels.delete(id);
      },
    };
  }, CODED);
  return shell;
}

// An error as the shell sends one with a code (the updater's "update_refused").
export function codedError(message, code) {
  return Object.assign(new Error(message), { code });
}

// A `respond` for tests of the status side: `update_tray` is answered, every
// other command (the updater's) stays unanswered, so the update side sits
// still and never redraws the screen behind the test's back.
export function trayOnly(command) {
  return command === 'update_tray' ? null : new Promise(() => {});
}

// ---------------------------------------------------------------------------
// Pages

// Installs Playwright's clock paused at `time`, before the page loads, so the
// page's timers run only when a test moves the clock (`runFor`,
// `fastForward`). An installed clock otherwise follows real time. The pause
// is set a minute ahead of the install so that it never lies in the past.
export async function pauseClock(page, time = CLOCK_START) {
  const at = new Date(time).getTime();
  await page.clock.install({ time: at - 60_000 });
  await page.clock.pauseAt(at);
}

// A fresh context and page: clock paused at CLOCK_START, fake shell unless
// `shell: false` (answering with `respond`, see installFakeShell), bridge
// routed, `before(page)` run (init scripts of a test's own), then the served page opened.
// Close with `page.context().close()`.
export async function openPage(browser, site, { shell = true, respond, status, pair, clock = CLOCK_START, before } = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  if (clock) await pauseClock(page, clock);
  if (before) await before(page);
  const fake = shell ? await installFakeShell(page, { respond }) : null;
  const bridge = await routeBridge(page, { status, pair });
  await page.goto(`${site.origin}/`);
  return { context, page, shell: fake, bridge };
}

// Repeats `check` (sync or async) until it returns a truthy value, which it
// then returns; fails after `timeout` ms of real time with `message`.
export function until(check, message = 'condition', timeout = WAIT_TIMEOUT_MS) {
  return waitFor(check, { timeout, interval: 20, what: message });
}

// Lets the page finish the task at hand and what it queued: two macrotask
// hops that do not go through the page's (faked) timers.
export function settle(page) {
  return page.evaluate(async () => {
    for (let i = 0; i < 2; i += 1) {
      await new Promise((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = done;
        channel.port2.postMessage(0);
      });
    }
  });
}

// Runs the page's 3 s poll timer once and waits until the request reached the
// bridge.
export async function nextPoll(page, bridge, period = 3000) {
  const before = bridge.count('/status');
  await page.clock.runFor(period);
  await until(() => bridge.count('/status') > before, 'the next /status request');
}

// Like nextPoll, and also waits until the page has handled the answer: for a
// poll that draws nothing (the pairing screen stays), there is no draw to
// wait for.
export async function nextPollSettled(page, bridge, period = 3000) {
  const ended = (event) => page.waitForEvent(event, (r) => new URL(r.url()).pathname === '/status');
  const done = Promise.race([ended('requestfinished'), ended('requestfailed')]);
  await nextPoll(page, bridge, period);
  await done;
  await settle(page);
}

// What the page shows, in terms of its four screens, or the support details in front of them.
export function readScreen(page) {
  return page.evaluate(() => {
    const app = document.getElementById('app');
    const text = (sel) => app.querySelector(sel)?.textContent ?? null;
    let screen = 'unknown';
    if (app.querySelector('#support-text')) screen = 'support';
    else if (app.querySelector('.loading')) screen = 'loading';
    else if (app.querySelector('.screen #code')) screen = 'connect';
    else if (app.querySelector('.shell .head-place')) screen = 'status';
    else if (app.querySelector('.shell')) screen = 'offline';
    return {
      screen,
      eyebrow: text('.eyebrow'),
      eyebrowClass: app.querySelector('.eyebrow')?.className ?? null,
      title: text('.verdict-title'),
      body: text('.verdict-body'),
      place: text('.head-place'),
      placeTooltip: app.querySelector('.head-place')?.getAttribute('title') ?? null,
      version: text('.foot-version'),
    };
  });
}
