// The program starts: one window of the right size on the embedded page, hidden when started
// at login, and one copy per user session.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Session, bundleDir, processesOf, sleep, waitFor } from './lib/session.mjs';
import { startSniWatcher } from './lib/tray.mjs';

let session;
before(async () => {
  session = await new Session().start({ width: 1280, height: 800 });
  // A panel with a tray, where a login start stays hidden (without one it ends minimized).
  const watcher = startSniWatcher(session);
  await watcher.ready();
});
after(async () => {
  await session?.stop();
});

test('a plain start shows the window centred at 420×560 with the page drawn from the embedded files', async () => {
  const program = session.launch([]);
  const [id] = await waitFor(() => session.visibleWindows().then((w) => w.length && w), { what: 'the main window' });
  const geometry = await waitFor(async () => {
    const g = await session.geometry(id);
    return g.width === 420 && g.height === 560 && g;
  }, { what: 'the window at 420×560' });
  assert.equal(geometry.x, Math.round((1280 - 420) / 2));
  assert.equal(geometry.y, Math.round((800 - 560) / 2));

  // The window manager is told the smallest size it may take.
  const { stdout: hints } = await session.exec('xprop', ['-id', id, 'WM_NORMAL_HINTS']);
  assert.match(hints, /minimum size: 380 by 520/);
  // Its class is the application id, the desktop entry's name: docks show Ostrel's icon for it.
  const { stdout: wmClass } = await session.exec('xprop', ['-id', id, 'WM_CLASS']);
  assert.match(wmClass, /= "io\.ostrel\.bridge", "io\.ostrel\.bridge"$/m);

  // The page's dark background and drawn content, not an error page.
  const shot = await waitFor(async () => {
    const file = await session.screenshot(id, 'spine-first-screen');
    return (await session.pixel(file, 5, 5)) === '0f1115' && file;
  }, { what: 'the page background', timeout: 20000 });
  const { stdout: colours } = await session.exec('convert', [shot, '-unique-colors', '-format', '%w', 'info:']);
  assert.ok(Number(colours) > 10, 'something is drawn on the background');

  await session.end(program);
});

test('started at login the window stays hidden, and a second start hands over and shows it', async () => {
  const first = session.launch(['--autostart']);
  await waitFor(() => session.ownsName(), { what: 'the application name on the bus' });
  await sleep(1500);
  assert.deepEqual(await session.visibleWindows(), []);

  // Started from a launcher, which gives it a startup id for the window it is to raise.
  const second = session.launch(['--autostart'], { env: { DESKTOP_STARTUP_ID: 'e2e-startup_TIME42' } });
  const { code } = await second.exited;
  assert.equal(code, 0);
  assert.equal(second.stderr.text(), '', 'the second copy starts nothing that would log');
  const [id] = await waitFor(() => session.visibleWindows().then((w) => w.length === 1 && w),
    { what: 'the window shown by the hand-over' });
  assert.equal(first.child.exitCode, null, 'the first copy keeps running');
  // The running copy took the second start's id for the window it showed.
  const { stdout: leader } = await session.exec('xprop', ['-id', id, 'WM_CLIENT_LEADER']);
  const leaderId = leader.match(/window id # (0x[0-9a-f]+)/)?.[1];
  assert.ok(leaderId, leader);
  const { stdout: startup } = await session.exec('xprop', ['-id', leaderId, '_NET_STARTUP_ID']);
  assert.match(startup, /= "e2e-startup_TIME42"$/m);

  await session.end(first);
});

test('a termination signal (a logout, a plain kill) ends the program like "Salir": status 0, no bridge left', async () => {
  const bridge = join(bundleDir, 'bridge', 'ostrel-bridge');
  const program = session.launch(['--autostart']);
  await waitFor(() => processesOf(bridge).length === 1, { what: 'the bridge started by the program', timeout: 20000 });
  program.child.kill('SIGTERM');
  const { code, signal } = await program.exited;
  assert.equal(signal, null);
  assert.equal(code, 0);
  assert.deepEqual(processesOf(bridge), []);
});
