// "Instalar y reiniciar" on Windows: the program finds the next version on the loopback HTTPS
// server of this build's update source, downloads and checks the signed installer, hands over
// to the real NSIS installer, and comes back as the new version with its window as it was.
// The test's next version carries the WebView2 stand-in; a shipped installer never does.
// The user's local application data folder, where the program keeps its data and downloads the
// installer, lies in a profile named with accents and a CJK character, as a shop's may be.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { NEXT, nextRelease, serveUpdates, updates, waitForOffer } from './lib/release.mjs';
import { WineSession, windowsPath, waitFor } from './lib/wine.mjs';

// A hung step fails its test instead of holding the whole layer.
const CASE = { timeout: 300000 };

const run = promisify(execFile);

// Where Windows finds the user's local application data folder (FOLDERID_LocalAppData).
const SHELL_FOLDERS = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders';
// Wine reads its arguments and names Linux files in the locale's encoding.
const UTF8 = { LC_ALL: 'C.UTF-8' };

async function wineReg(session, ...args) {
  const { stdout } = await run('timeout', ['-k', '5', '60', 'wine', 'reg', ...args], { env: session.env(UTF8) });
  return stdout;
}

// Points the user's local application data at `folder` for the session; gives back what undoes it.
async function localAppDataIn(session, folder) {
  const query = await wineReg(session, 'query', SHELL_FOLDERS, '/v', 'Local AppData');
  const [, type, value] = query.match(/Local AppData\s+(REG_\w+)\s+(.*)/);
  mkdirSync(folder, { recursive: true });
  await wineReg(session, 'add', SHELL_FOLDERS, '/v', 'Local AppData', '/t', 'REG_EXPAND_SZ', '/d', windowsPath(folder), '/f');
  return () => wineReg(session, 'add', SHELL_FOLDERS, '/v', 'Local AppData', '/t', type, '/d', value.trim(), '/f');
}

describe('an update from the page', () => {
  let session;
  let server;
  let localAppData;
  let restoreLocalAppData;
  before(async () => {
    session = await new WineSession('update').start();
    server = await serveUpdates({ www: await nextRelease(session.dir, 'next', { www: join(session.dir, 'www', 'desktop') }) });
    localAppData = join(session.dir, 'José Núñez 山', 'AppData', 'Local');
    restoreLocalAppData = await localAppDataIn(session, localAppData);
  });
  after(async () => {
    await server?.close();
    await restoreLocalAppData?.();
    await session?.stop();
  });

  test('"Instalar y reiniciar" installs the next version through the installer and comes back shown', CASE, async () => {
    const exe = join(session.app, 'ostrel-desktop.exe');
    const before = await session.probe('version', windowsPath(exe));
    assert.equal(before.version, `${updates.version}.0`);
    const program = session.launch([], { env: { OSTREL_DEVBRIDGE_SCENARIO: 'watched', ...UTF8 } });
    const page = await session.page({ timeout: 90000 });
    const oldPid = session.report().find((r) => r.kind === 'environment').pid;
    await waitForOffer(page);
    assert.match(await page.textContent('.update-title'), new RegExp(NEXT.replaceAll('.', '\\.')));
    await page.click('#upd-install');

    const { code } = await program.exited;
    assert.equal(code, 0, 'the old program hands over and ends');
    await waitFor(async () => (await session.probe('version', windowsPath(exe))).version === `${NEXT}.0`,
      { timeout: 120000, interval: 1000, what: 'the next version installed' });
    await waitFor(() => session.processes().some((p) => p.command.includes('ostrel-desktop.exe')),
      { timeout: 60000, what: 'the new program started by the installer' });
    await waitFor(async () => (await session.mainWindow()).visible, { timeout: 60000, what: 'its window shown' });
    const again = await session.page({ timeout: 60000 });
    await again.waitForSelector('.head-place', { timeout: 60000 });
    // The old program gave every object of its web view back before the installer took over.
    const old = session.strictness(oldPid);
    assert.deepEqual(session.strictness().violations, [], 'the stand-in saw no breach of WebView2\'s rules');
    assert.deepEqual(old.ends.map((e) => e.held), [[]], 'the old program held no COM object at its end');
    // The program's data, and so its download folder, were in that profile.
    assert.ok(existsSync(join(localAppData, 'io.ostrel.bridge', 'webview')), 'the data folder in the profile');
  });
});
