// The real NSIS installer with the real program under Wine, in the installer's own folder under
// %LOCALAPPDATA%: an install the owner clicks through ends with the program running; a silent
// install of the next version over that running copy asks it to end, and it ends as "Salir" ends
// it, bridge included; the files are then the new ones. The uninstaller leaves nothing of ours in
// the folder, the Run key, the Start menu or the data folder.
// The installers here carry the WebView2 stand-in, so that the installed program can run.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { NEXT, packInstaller, updates } from './lib/release.mjs';
import { WineSession, buildDir, bundleDir, processesWhere, waitFor, windowsPath } from './lib/wine.mjs';

const CASE = { timeout: 300000 };
const run = promisify(execFile);
const RUN_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';
// Where the WebView2 runtime's update client records its version: the installer starts the
// program only when the runtime is there, and the stand-in stands in for it.
const WEBVIEW2_KEY = 'HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';

// A Windows program run to its end from here; its status.
async function wine(session, args, seconds = 120) {
  try {
    const { stdout } = await run('timeout', ['-k', '5', String(seconds), 'wine', ...args],
      { env: session.env(), timeout: (seconds + 10) * 1000 });
    return { code: 0, stdout };
  } catch (e) {
    return { code: e.code, stdout: e.stdout };
  }
}

async function unixPathOf(session, variable) {
  const { stdout } = await wine(session, ['cmd', '/c', 'echo', `%${variable}%`], 60);
  const { stdout: unix } = await run('winepath', ['-u', stdout.trim()], { env: session.env() });
  return unix.trim();
}

// Ours: whatever runs from the install folder, however Wine shows its path (the installer starts
// the program as C:\users\…).
function ourProcesses(folder) {
  const lowered = [folder, windowsPath(folder)].map((f) => f.toLowerCase());
  return processesWhere((command) => lowered.some((f) => command.includes(f)) ||
    /\\programs\\ostrel\\(ostrel-desktop|bridge)/.test(command));
}

describe('the installer and a running copy', () => {
  let session;
  let setups;
  let folder;
  let data;
  let oldPid;
  before(async () => {
    session = await new WineSession('installer').start();
    setups = {
      current: await packInstaller(session.dir, 'current', { exe: join(bundleDir, 'ostrel-desktop.exe'), version: updates.version }),
      next: await packInstaller(session.dir, 'next'),
    };
    const local = await unixPathOf(session, 'LOCALAPPDATA');
    folder = join(local, 'Programs', 'Ostrel');
    data = join(local, 'io.ostrel.bridge');
    await wine(session, ['reg', 'add', WEBVIEW2_KEY, '/v', 'pv', '/d', '120.0.0.0', '/f'], 60);
  });
  after(async () => {
    await wine(session, ['reg', 'delete', WEBVIEW2_KEY, '/f'], 60);
    if (existsSync(join(folder, 'uninstall.exe'))) await wine(session, [join(folder, 'uninstall.exe'), '/S'], 60);
    for (const p of ourProcesses(folder)) {
      try {
        process.kill(p.pid, 'SIGKILL');
      } catch {
        // gone already
      }
    }
    await session?.stop();
  });

  test('an install clicked through ends with the program running', CASE, async () => {
    const clicked = await wine(session, [join(buildDir, 'fixtures', 'installer_clicker.exe'), '1', setups.current]);
    assert.equal(clicked.code, 0, `the installer ended: ${clicked.stdout}`);
    assert.equal(JSON.parse(clicked.stdout.trim().split('\n').pop()).code, 0, 'the installer succeeded');
    await session.page({ timeout: 90000 });
    oldPid = session.report().find((r) => r.kind === 'environment')?.pid;
    await waitFor(() => ourProcesses(folder).some((p) => p.command.includes('ostrel-bridge.exe')),
      { timeout: 60000, what: 'the bridge started by the installed program' });
  });

  test('a silent install over the running copy ends it and puts the whole next version in', CASE, async () => {
    // The copy the first install started, or one started here when that one is not running.
    if (!ourProcesses(folder).some((p) => p.command.includes('ostrel-desktop.exe'))) {
      session.launch([], { exe: join(folder, 'ostrel-desktop.exe') });
      await session.page({ timeout: 90000 });
    }
    oldPid ??= session.report().find((r) => r.kind === 'environment')?.pid;
    await waitFor(() => ourProcesses(folder).some((p) => p.command.includes('ostrel-bridge.exe')),
      { timeout: 60000, what: 'the running copy\'s bridge' });
    const installed = await wine(session, [setups.next, '/S'], 180);
    assert.equal(installed.code, 0, 'the silent install succeeded');
    await waitFor(() => ourProcesses(folder).length === 0,
      { timeout: 15000, what: 'the old program and its bridge ended' });
    const ends = session.strictness(oldPid).ends;
    assert.equal(ends.length, 1, 'the old program ended through its own exit, not killed');
    assert.deepEqual(ends[0].held, [], 'it gave back every object of its web view');
    const version = await session.probe('version', windowsPath(join(folder, 'ostrel-desktop.exe')));
    assert.equal(version.version, `${NEXT}.0`);
    for (const file of ['WebView2Loader.dll', 'bridge/ostrel-bridge.exe', 'uninstall.exe']) {
      assert.ok(existsSync(join(folder, file)), `${file} installed`);
    }
  });

  test('the uninstaller leaves nothing of ours behind', CASE, async () => {
    // What a program that ran keeps in its data folder.
    mkdirSync(join(data, 'EBWebView'), { recursive: true });
    writeFileSync(join(data, 'EBWebView', 'Local State'), '{}');
    await wine(session, [join(folder, 'uninstall.exe'), '/S'], 60);
    await waitFor(() => !existsSync(folder), { timeout: 60000, what: 'the install folder removed' });
    assert.equal(existsSync(data), false, 'the data folder removed');
    const runValue = await wine(session, ['reg', 'query', RUN_KEY, '/v', 'Ostrel'], 60);
    assert.notEqual(runValue.code, 0, 'no Run value');
    const programs = await unixPathOf(session, 'APPDATA');
    assert.equal(existsSync(join(programs, 'Microsoft', 'Windows', 'Start Menu', 'Programs', 'Ostrel.lnk')), false,
      'no shortcut');
  });
});
