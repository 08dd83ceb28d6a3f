// Every poll reaches the bridge, even when its answers invite the browser to
// cache them. Route interception turns Chromium's HTTP cache off, so here the
// bridge is a real loopback server, reached as the page's HTTP proxy: the page
// still asks 127.0.0.1:8080, and the cache works as it does for the owner.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installFakeShell, pauseClock, readScreen, settle, startServer, trayOnly, until, useBrowserAndSite } from './harness.js';

const WATCHED = { cloudConnected: true, version: '1.5.13', cameras: { total: 4, streaming: 4 } };
const CACHEABLE = {
  'a long max-age': { 'Cache-Control': 'max-age=3600' },
  'an old Last-Modified and no Cache-Control': { 'Last-Modified': 'Mon, 01 Jan 2024 00:00:00 GMT' },
  'both, and an ETag': { 'Cache-Control': 'public, max-age=86400', 'Last-Modified': 'Mon, 01 Jan 2024 00:00:00 GMT', ETag: '"s1"' },
};

let browser;
let site;

useBrowserAndSite((b, s) => {
  browser = b;
  site = s;
});

// A bridge that answers every request with `headers`, until it is dead: from
// then on it drops each connection, as a bridge that has stopped.
async function cacheableBridge(headers) {
  const bridge = { requests: [], dead: false };
  bridge.server = await startServer((req, res) => {
    // A proxy gets the whole URL; anything but the bridge's is not ours.
    bridge.requests.push({ method: req.method, url: req.url });
    if (bridge.dead || req.url !== 'http://127.0.0.1:8080/status') {
      req.socket.destroy();
      return;
    }
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json', ...headers });
    res.end(JSON.stringify(WATCHED));
  });
  bridge.count = () => bridge.requests.length;
  return bridge;
}

test('an answer that may be cached is asked for again at every poll, and a dead bridge shows at once', async () => {
  for (const [name, headers] of Object.entries(CACHEABLE)) {
    const bridge = await cacheableBridge(headers);
    // Loopback is normally never proxied; only the served page goes direct.
    const context = await browser.newContext({
      proxy: { server: bridge.server.origin, bypass: `<-loopback>,127.0.0.1:${site.port}` },
    });
    try {
      const page = await context.newPage();
      await pauseClock(page);
      const shell = await installFakeShell(page, { respond: trayOnly });
      await page.goto(`${site.origin}/`);
      await until(() => shell.labels().length === 1 && bridge.count() === 1, `${name}: the first status`);
      assert.equal((await readScreen(page)).screen, 'status', name);

      for (let poll = 2; poll <= 6; poll += 1) {
        const handled = page.waitForEvent('requestfinished', (r) => new URL(r.url()).pathname === '/status');
        await page.clock.runFor(3000);
        await until(() => bridge.count() === poll, `${name}: poll ${poll} reaching the bridge`);
        await handled;
        await settle(page);
      }
      assert.equal(shell.labels().length, 1, `${name}: the same status, told to the tray once`);
      // A simple GET: no header of the page's own brought a preflight along.
      assert.deepEqual(
        bridge.requests.map((r) => r.method),
        ['GET', 'GET', 'GET', 'GET', 'GET', 'GET'],
        name,
      );

      bridge.dead = true;
      await page.clock.runFor(3000);
      await until(() => shell.labels().length === 2, `${name}: the poll after the bridge stopped`);
      const screen = await readScreen(page);
      assert.equal(screen.screen, 'offline', name);
      assert.equal(screen.title, 'Estamos iniciando', name);
      assert.equal(shell.labels().at(-1), 'Iniciando…', name);
      // Chromium may retry a dropped request once on a fresh connection.
      assert.ok(bridge.count() >= 7, `${name}: the failed poll reached the bridge too`);
    } finally {
      await context.close();
      await bridge.server.close();
    }
  }
});
