// The polling loop in Chromium: which screen follows which answer, the
// failure count, the status request's time-out and the tray labels.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchBrowser,
  nextPoll,
  nextPollSettled,
  openPage,
  readScreen,
  replies,
  serveDist,
  settle,
  startServer,
  trayOnly,
  until,
} from './harness.js';

const WATCHED = { cloudConnected: true, version: '1.5.13', locationName: 'Ferretería El Sol', cameras: { total: 4, streaming: 4 } };
const WATCHED_LABEL = 'Conectado · 4 cámaras · v1.5.13';

const STARTING = { screen: 'offline', eyebrow: 'Iniciando', eyebrowClass: 'eyebrow eyebrow--warn', title: 'Estamos iniciando', body: 'Un momento mientras encendemos todo.' };
const UNRESPONSIVE = {
  screen: 'offline',
  eyebrow: 'Sin responder',
  eyebrowClass: 'eyebrow eyebrow--danger',
  title: 'El servicio no responde',
  body: 'Ostrel no está funcionando en este equipo. Cierra la aplicación desde la bandeja y vuelve a abrirla; si sigue igual, reinicia el computador.',
};

let browser;
let site;
const servers = [];

before(async () => {
  browser = await launchBrowser();
  site = await serveDist();
});

after(async () => {
  for (const server of servers) await server.close();
  await site?.close();
  await browser?.close();
});

// Waits for the draw that sends the n-th tray label, then reads the screen.
async function drawn(page, shell, n) {
  await until(() => shell.labels().length >= n, `tray label ${n}`);
  return readScreen(page);
}

function assertScreen(actual, expected, step) {
  for (const [key, value] of Object.entries(expected)) assert.equal(actual[key], value, `${step}: ${key}`);
}

test('failures: starting, unresponsive from the third, and the count starts again after a document', async () => {
  const { page, shell, bridge } = await openPage(browser, site, { respond: trayOnly, status: replies.refuse() });
  try {
    // [reply for this poll, expected screen, expected tray label]
    const steps = [
      [null, STARTING, 'Iniciando…'], // the first poll runs at load
      [replies.refuse(), STARTING, 'Iniciando…'],
      [replies.refuse(), UNRESPONSIVE, 'Servicio sin responder'],
      [replies.refuse(), UNRESPONSIVE, 'Servicio sin responder'],
      [replies.json(WATCHED), { screen: 'status' }, WATCHED_LABEL],
      [replies.refuse(), STARTING, 'Iniciando…'],
      [replies.refuse(), STARTING, 'Iniciando…'],
      [replies.refuse(), UNRESPONSIVE, 'Servicio sin responder'],
    ];
    await drawn(page, shell, 1);
    for (const [i, [reply, screen, label]] of steps.entries()) {
      if (reply) {
        bridge.status = reply;
        await nextPollSettled(page, bridge);
      }
      assertScreen(await readScreen(page), screen, `step ${i + 1}`);
      assert.equal(shell.labels().at(-1), label, `step ${i + 1}: tray`);
    }
    // The tray hears only of changes: a poll that brings the same label sends nothing.
    assert.deepEqual(shell.labels(), ['Iniciando…', 'Servicio sin responder', WATCHED_LABEL, 'Iniciando…', 'Servicio sin responder']);
  } finally {
    await page.context().close();
  }
});

test('every kind of failed poll replaces a status screen with the starting variant', async () => {
  // Headers of an error status and then nothing: the body must not be waited for.
  const stalled503 = await startServer((req, res) => {
    res.writeHead(503, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' });
    res.write('{"cloudConnected":');
  });
  servers.push(stalled503);
  const failures = {
    'refused connection': replies.refuse(),
    'reset connection': (route) => route.abort('connectionreset'),
    'status 500 with a good document': replies.json(WATCHED, 500),
    'status 404': replies.status(404),
    'status 503, body never finished': replies.forward(stalled503.origin),
    'body not JSON': replies.text('<html>bridge</html>', 200, 'text/html'),
    'truncated JSON': replies.text('{"cloudConnected": tr', 200, 'application/json'),
    'JSON null': replies.text('null', 200, 'application/json'),
    'JSON array': replies.json([WATCHED]),
  };
  const { page, shell, bridge } = await openPage(browser, site, { respond: trayOnly, status: replies.json(WATCHED) });
  try {
    let labels = 1;
    await drawn(page, shell, labels);
    for (const [name, reply] of Object.entries(failures)) {
      bridge.status = reply;
      await nextPoll(page, bridge);
      // No clock moves here: each failure must be noticed without the time-out.
      assertScreen(await drawn(page, shell, ++labels), STARTING, name);
      assert.equal(shell.labels().at(-1), 'Iniciando…', name);
      bridge.status = replies.json(WATCHED);
      await nextPoll(page, bridge);
      assertScreen(await drawn(page, shell, ++labels), { screen: 'status' }, `${name}, then a document`);
    }
  } finally {
    await page.context().close();
  }
});

test('a place or version that is not text counts as absent: the screen draws and updating starts', async () => {
  const cases = [
    { name: 'a number for each', doc: { locationName: 42, version: 15 } },
    { name: 'an object and an array', doc: { locationName: { name: 'Sol' }, version: ['1.5.13'] } },
    { name: 'booleans', doc: { locationName: true, version: false } },
  ];
  for (const { name, doc } of cases) {
    // The update side answers "no update", so its schedule shows it has started.
    const respond = (command) => (command === 'update_tray' || command === 'updater_check' ? null : new Promise(() => {}));
    const { page, shell } = await openPage(browser, site, { respond, status: replies.json({ ...WATCHED, ...doc }) });
    try {
      assertScreen(await drawn(page, shell, 1), { screen: 'status', place: 'Tu negocio', version: '' }, name);
      assert.deepEqual(shell.labels(), ['Conectado · 4 cámaras'], `${name}: no version in the tray label`);
      await until(() => shell.calls.some((c) => c.command === 'updater_check'), `${name}: the first update check`);
    } finally {
      await page.context().close();
    }
  }
});

test('a status request is given up after 2500 ms, headers and body alike', async () => {
  const stalledBody = await startServer((req, res) => {
    res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' });
    res.write('{"cloudConnected": true, "version": "1.5');
  });
  servers.push(stalledBody);
  const stalls = { 'no headers': replies.hold(), 'headers, then a stalled body': replies.forward(stalledBody.origin) };

  for (const [name, stall] of Object.entries(stalls)) {
    const { page, shell, bridge } = await openPage(browser, site, { respond: trayOnly, status: stall });
    try {
      await until(() => bridge.count('/status') === 1, 'the first request');
      await settle(page);
      assert.equal((await readScreen(page)).screen, 'loading', `${name}: still loading`);
      assert.deepEqual(shell.labels(), [], `${name}: the loading screen sends no label`);

      await page.clock.runFor(2499);
      await settle(page);
      assert.equal((await readScreen(page)).screen, 'loading', `${name}: not yet given up at 2499 ms`);

      await page.clock.runFor(1);
      assertScreen(await drawn(page, shell, 1), STARTING, `${name}: given up at 2500 ms`);
    } finally {
      await page.context().close();
    }
  }
});

test('outside the shell the page still polls and draws, and the footer holds only the version', async () => {
  const { page, bridge } = await openPage(browser, site, { shell: false, status: replies.json(WATCHED) });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  try {
    await until(async () => (await readScreen(page)).screen === 'status', 'the status screen');
    const footer = await page.evaluate(() => [...document.querySelector('footer.foot').children].map((el) => el.outerHTML));
    assert.deepEqual(footer, ['<span class="foot-version">v1.5.13</span>']);

    bridge.status = replies.json({ ...WATCHED, locationName: 'Otro lugar' });
    await nextPoll(page, bridge);
    await until(async () => (await readScreen(page)).place === 'Otro lugar', 'the next document drawn');

    bridge.status = replies.refuse();
    await nextPoll(page, bridge);
    await until(async () => (await readScreen(page)).title === STARTING.title, 'the offline screen');
    await settle(page);
    assert.deepEqual(errors, []);
  } finally {
    await page.context().close();
  }
});
