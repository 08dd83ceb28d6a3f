// The real Windows program under Wine, its page drawn by Chromium through the WebView2 stand-in:
// a start at login, the hand-over from a second start, the page's content policy, pairing and
// the tray's status line, refused navigations and windows, a renderer crash, and "Salir". Each
// run ends with the stand-in's check that WebView2's rules held and no COM object was left.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { WineSession, buildDir, sleep, waitFor } from './lib/wine.mjs';

// A hung step fails its test instead of holding the whole layer.
const CASE = { timeout: 300000 };

const CODE = '123456';
const PLACE = 'Panader\u00eda La Espiga';
const settings = JSON.parse(readFileSync(join(buildDir, 'generated', 'build_settings.json'), 'utf8'));

async function bridgeScenario(name) {
  const answer = await fetch('http://127.0.0.1:8080/__control/scenario', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name }),
    signal: AbortSignal.timeout(15000),
  });
  assert.equal(answer.status, 200, `the dev bridge switched to ${name}`);
}

// The program ended as it should: no breach of WebView2's rules, every COM object given back.
function assertCleanEnd(session, pid) {
  const { violations, ends } = session.strictness(pid);
  assert.deepEqual(violations, [], 'the stand-in saw no breach of WebView2\'s rules');
  assert.equal(ends.length, 1, 'the stand-in wrote its end report');
  assert.deepEqual(ends[0].held, [], 'no COM object of the web view is still held');
}

function reportPid(session) {
  const env = session.report().find((r) => r.kind === 'environment');
  return env?.pid;
}

describe('a start at login and a second start', () => {
  let session;
  before(async () => {
    session = await new WineSession('start').start();
  });
  after(() => session?.stop());

  test('hidden at login with the bridge as its child; a second start shows the window and ends with 0', CASE, async () => {
    const first = session.launch(['--autostart'], { env: { OSTREL_DEVBRIDGE_SCENARIO: 'watched' } });
    await first.stderr.waitFor('[bridge] devbridge: OSTREL_MANAGED_BY_SHELL=1: started by the Ostrel program', 90000);
    const bridges = session.processes().filter((p) => p.command.includes('ostrel-bridge.exe'));
    assert.equal(bridges.length, 1, 'one bridge runs, from the program\'s folder');
    // The page runs, hidden.
    await waitFor(() => session.report().some((r) => r.kind === 'served' && r.uri === 'ostrel://localhost/index.html'),
      { timeout: 60000, what: 'the page served' });
    await sleep(1000);
    const hidden = await session.mainWindow();
    assert.equal(hidden.found, true);
    assert.equal(hidden.visible, false, 'started at login, the window stays hidden');

    const second = session.launch([]);
    const { code } = await second.exited;
    assert.equal(code, 0, 'the second copy hands over and ends with 0');
    await waitFor(async () => (await session.mainWindow()).visible, { timeout: 30000, what: 'the window shown' });
    const shown = await session.mainWindow();
    assert.equal(shown.width, 420);
    assert.equal(shown.height, 560);
    assert.equal(first.child.exitCode, null, 'the first copy keeps running');
  });

  test('the page\'s first answer carries the content security policy, and the page draws the bridge\'s verdict', CASE, async () => {
    const served = session.report().filter((r) => r.kind === 'served');
    assert.equal(served[0].uri, 'ostrel://localhost/index.html', 'the page is the first thing served');
    assert.equal(served[0].status, 200);
    assert.equal(served[0].headers['Content-Security-Policy'], settings.contentSecurityPolicy);
    const page = await session.page();
    await waitFor(async () => (await page.textContent('.head-place').catch(() => null)) === PLACE,
      { timeout: 30000, what: 'the status screen with the shop\'s name' });
    assert.deepEqual(session.strictness().violations, [], 'the stand-in saw no breach of WebView2\'s rules');
  });
});

describe('pairing, navigation and a crash', () => {
  let session;
  let program;
  let page;
  before(async () => {
    session = await new WineSession('pairing').start();
    program = session.launch([], { env: { OSTREL_DEVBRIDGE_SCENARIO: 'unpaired', OSTREL_DEVBRIDGE_CODE: CODE } });
    page = await session.page({ timeout: 90000 });
  });
  after(() => session?.stop());

  test('the unpaired bridge shows the pairing screen; 123456 pairs; the status and the tray follow', CASE, async () => {
    await page.waitForSelector('#code', { timeout: 60000 });
    await page.click('#code');
    await page.keyboard.type(CODE, { delay: 50 });
    await page.click('#connect');
    await page.waitForSelector('.head-place', { timeout: 30000 });
    assert.equal(await page.textContent('.head-place'), PLACE);
    const menu = await waitFor(async () => {
      const text = await session.trayMenuText();
      return /Conectado/.test(text) && text;
    }, { timeout: 30000, what: 'the verdict in the tray menu' });
    assert.match(menu, /c.maras/);
    assert.match(menu, /Abrir/);
    assert.match(menu, /Salir/);
  });

  test('a navigation away and a new window are refused, and the page keeps polling', CASE, async () => {
    const before = page.url();
    // Both after the call has returned: Playwright would otherwise wait on the navigation the
    // program refuses.
    await page.evaluate(() => {
      setTimeout(() => {
        window.location.href = 'http://127.0.0.1:9/away';
      }, 0);
      setTimeout(() => window.open('http://127.0.0.1:9/popup'), 200);
    });
    await waitFor(() => program.stderr.find('navigation refused: http://127.0.0.1:9/away'), { what: 'the refusal logged' });
    await waitFor(() => program.stderr.find('new window refused: http://127.0.0.1:9/popup'), { what: 'the window refused' });
    const report = session.report();
    assert.ok(report.some((r) => r.kind === 'navigation' && r.uri === 'http://127.0.0.1:9/away' && r.cancelled));
    assert.ok(report.some((r) => r.kind === 'new-window' && r.uri === 'http://127.0.0.1:9/popup' && r.handled));
    assert.equal(page.url(), before, 'the page stays');
    const pages = page.context().pages().filter((p) => p.url().includes('127.0.0.1:9'));
    assert.deepEqual(pages, [], 'no window opened');
    // Still polling: the bridge's next state reaches the page.
    await bridgeScenario('cloud-lost');
    await waitFor(async () => !/Panader/.test(await page.textContent('body')) || (await page.textContent('.verdict-title')) !== null,
      { what: 'a redraw' });
    await waitFor(async () => /nube|conexi/i.test(await page.textContent('.verdict-title')),
      { timeout: 30000, what: 'the cloud-lost verdict' });
    await bridgeScenario('watched');
  });

  test('after a renderer crash the page comes back on its last screen', CASE, async () => {
    await page.waitForSelector('.head-place', { timeout: 30000 });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Page.crash').catch(() => {});
    await waitFor(() => program.stderr.find('the page\'s web process ended'), { timeout: 30000, what: 'the crash logged' });
    const again = await session.page({ fresh: true });
    await waitFor(async () => (await again.textContent('.head-place').catch(() => null)) === PLACE,
      { timeout: 60000, what: 'the status screen again' });
    page = again;
    assert.deepEqual(session.strictness().violations, [], 'the stand-in saw no breach of WebView2\'s rules');
  });
});

describe('"Salir"', () => {
  let session;
  before(async () => {
    session = await new WineSession('quit').start();
    // A bridge whose child starts a grandchild and leaves it parentless.
    copyFileSync(join(buildDir, 'fixtures', 'tree_bridge.exe'), join(session.app, 'bridge', 'ostrel-bridge.exe'));
  });
  after(() => session?.stop());

  test('ends with 0 and leaves no process of ours: program, bridge, grandchildren', CASE, async () => {
    const program = session.launch(['--autostart']);
    await waitFor(() => session.processes().filter((p) => p.command.includes('ostrel-bridge.exe')).length >= 2,
      { timeout: 90000, what: 'the bridge and its descendants' });
    await waitFor(() => session.report().some((r) => r.kind === 'served'), { timeout: 60000, what: 'the page served' });
    await session.probe('choose', 'io.ostrel.bridge', 3);
    const { code } = await program.exited;
    assert.equal(code, 0);
    await waitFor(() => session.processes().length === 0, { timeout: 15000, what: 'no process left in the folder' });
    assertCleanEnd(session, reportPid(session));
  });
});

describe('"End task"', () => {
  let session;
  before(async () => {
    session = await new WineSession('end-task').start();
    copyFileSync(join(buildDir, 'fixtures', 'tree_bridge.exe'), join(session.app, 'bridge', 'ostrel-bridge.exe'));
  });
  after(() => session?.stop());

  test('a program ended from outside takes its bridge and the bridge\'s children with it', CASE, async () => {
    const program = session.launch(['--autostart']);
    await waitFor(() => session.processes().filter((p) => p.command.includes('ostrel-bridge.exe')).length >= 2,
      { timeout: 90000, what: 'the bridge and its descendants' });
    await session.probe('terminate', 'io.ostrel.bridge');
    await program.exited;
    await waitFor(() => session.processes().length === 0, { timeout: 15000, what: 'no process left in the folder' });
  });
});

describe('a bridge an earlier copy left running', () => {
  let session;
  before(async () => {
    session = await new WineSession('leftover').start();
  });
  after(() => session?.stop());

  test('is stopped before the program starts its own: exactly one bridge runs, the program\'s', CASE, async () => {
    // Started from the program's folder by nobody who still runs, as a copy that crashed before
    // the bridge's job ended with it would have left it.
    const left = session.launch([], {
      exe: join(session.app, 'bridge', 'ostrel-bridge.exe'), env: { OSTREL_DEVBRIDGE_SCENARIO: 'unpaired' },
    });
    await left.stdout.waitFor('listening on http://127.0.0.1:8080', 60000);
    const program = session.launch([], { env: { OSTREL_DEVBRIDGE_SCENARIO: 'watched' } });
    await program.stderr.waitFor('stopped a bridge an earlier copy left running', 90000);
    await program.stderr.waitFor('[bridge] devbridge: listening on http://127.0.0.1:8080', 60000);
    await left.exited;
    assert.equal(session.processes().filter((p) => p.command.includes('ostrel-bridge.exe')).length, 1);
    const page = await session.page();
    await waitFor(async () => (await page.textContent('.head-place').catch(() => null)) === PLACE,
      { timeout: 60000, what: 'the program\'s own bridge answering' });
  });
});
