// The update hand-over's ways out, with the real NSIS installer: whatever happens once the
// program has handed over and ended, a program runs again from the install folder with the
// arguments the old one had. The program runs in the tray (--autostart) throughout, as in a
// night update, and each update is started from its page.
//   - a signed release whose program fails its self-check (it ships without the web view's
//     loader): the old program is back;
//   - a file of the new release that cannot be written (held open, sharing nothing, by another
//     program): the old program is back, with all of its files as they were;
//   - a good release: the new program runs, hidden as the old one was, and the folder it
//     replaced goes once it has started.
// The releases carry the WebView2 stand-in where they carry a loader; a shipped one never does.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join, relative } from 'node:path';
import { NEXT, nextRelease, serveUpdates, updates, waitForOffer } from './lib/release.mjs';
import { WineSession, buildDir, windowsPath, waitFor } from './lib/wine.mjs';

const CASE = { timeout: 300000 };

const holderPath = join(buildDir, 'fixtures', 'file_holder.exe');

// Every file of the folder with a hash of its content.
function snapshot(folder) {
  const files = {};
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else files[relative(folder, path)] = createHash('sha256').update(readFileSync(path)).digest('hex');
    }
  };
  walk(folder);
  return files;
}

// Holds `file` open, sharing nothing, until release() (tests/windows/fixtures/file_holder.cpp).
async function hold(session, file) {
  const child = spawn('timeout', ['-k', '5', '600', 'wine', holderPath, windowsPath(file)], {
    env: session.env(), stdio: ['pipe', 'pipe', 'ignore'],
  });
  let said = '';
  child.stdout.on('data', (chunk) => { said += chunk; });
  const exited = new Promise((done) => child.on('exit', done));
  await waitFor(() => said.includes('held') || said.includes('failed'), { what: 'the file held' });
  assert.match(said, /held/);
  return async () => {
    child.stdin.end();
    await exited;
  };
}

describe('the update hand-over', () => {
  let session;
  let server;
  let exe;
  const offered = { www: null };
  const releases = {};

  // The copies of the program running from the install folder itself (not its staging folder).
  const programs = () => {
    const names = [join(session.app, 'ostrel-desktop.exe'), windowsPath(join(session.app, 'ostrel-desktop.exe'))];
    return session.processes().filter((p) => names.some((n) => p.command.replace(/^"/, '').startsWith(n.toLowerCase())));
  };
  const version = async () => (await session.probe('version', windowsPath(exe))).version;

  // From the running program's page: the offer, "Instalar y reiniciar", and the program that
  // runs once the installer has done; its command line. Once the old program has handed over,
  // the server offers `then`: the program that comes back checks at once and keeps that offer.
  async function installFromPage(www, then = www) {
    offered.www = www;
    const before = new Set(programs().map((p) => p.pid));
    assert.ok(before.size > 0, 'the program runs before the update');
    const page = await session.page({ timeout: 90000, fresh: true });
    await waitForOffer(page, { hidden: true });
    await page.click('#upd-install', { force: true });
    await waitFor(() => programs().every((p) => !before.has(p.pid)), { timeout: 60000, what: 'the old program ended' });
    offered.www = then;
    // Its page may stay in the browser; the next program's is then the only one.
    await page.close().catch(() => {});
    const next = await waitFor(() => programs().find((p) => !before.has(p.pid)),
      { timeout: 150000, interval: 500, what: 'a program started again by the installer' });
    return next.command;
  }

  before(async () => {
    session = await new WineSession('handover').start();
    exe = join(session.app, 'ostrel-desktop.exe');
    releases.failing = await nextRelease(session.dir, 'no-loader', { loader: false });
    releases.good = await nextRelease(session.dir, 'good');
    server = await serveUpdates(offered);
    session.launch(['--autostart'], { env: { OSTREL_DEVBRIDGE_SCENARIO: 'watched' } });
    await waitFor(() => programs().length > 0, { timeout: 60000, what: 'the program started' });
  });
  after(async () => {
    await server?.close();
    await session?.stop();
    rmSync(`${session.app}.staging`, { recursive: true, force: true });
    rmSync(`${session.app}.previous`, { recursive: true, force: true });
  });

  test('a release whose program fails its self-check: the old program runs again, still in the tray', CASE, async () => {
    const files = snapshot(session.app);
    const command = await installFromPage(releases.failing, releases.good);
    assert.equal(await version(), `${updates.version}.0`);
    assert.match(command, /--autostart/);
    await waitFor(() => !existsSync(`${session.app}.staging`), { timeout: 60000, what: 'the staging folder removed' });
    assert.deepEqual(snapshot(session.app), files);
    assert.equal((await session.mainWindow()).visible, false, 'its window stays hidden');
  });

  test('a file of the new release that cannot be written: the old program runs again with all of its files', CASE, async () => {
    const files = snapshot(session.app);
    mkdirSync(`${session.app}.staging`, { recursive: true });
    const release = await hold(session, join(`${session.app}.staging`, 'ostrel-desktop.exe'));
    try {
      const command = await installFromPage(releases.good);
      assert.equal(await version(), `${updates.version}.0`);
      assert.match(command, /--autostart/);
      assert.deepEqual(snapshot(session.app), files);
      assert.equal(existsSync(`${session.app}.previous`), false);
    } finally {
      await release();
      rmSync(`${session.app}.staging`, { recursive: true, force: true });
    }
  });

  test('a good release: the new program runs, still in the tray, and the replaced folder goes', CASE, async () => {
    const command = await installFromPage(releases.good);
    assert.equal(await version(), `${NEXT}.0`);
    assert.match(command, /--autostart/);
    assert.ok(existsSync(join(session.app, 'uninstall.exe')));
    await waitFor(() => !existsSync(`${session.app}.previous`), { timeout: 60000, what: 'the replaced folder removed' });
    assert.equal(existsSync(`${session.app}.staging`), false);
    assert.equal((await session.mainWindow()).visible, false, 'its window stays hidden');
  });
});
