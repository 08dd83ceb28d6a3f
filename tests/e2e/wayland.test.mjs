// The program on Wayland: weston's headless compositor, GDK's Wayland backend, the page drawn in
// software. The start, a second start, the close and the quit as on X11, seen through weston's
// own debug streams (its scene graph and the requests each client makes of its windows); and on
// a desktop without tray, where the window is minimized instead of hidden and the desktop's own
// Quit ends the program.

import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { collectLines } from '../support/lines.mjs';
import { Session, bundleDir, killBridgesOf, processesOf, sleep, waitFor } from './lib/session.mjs';
import {
  activateTrayItemWithToken, clickTrayEntry, hasBusOwner, quitFromDesktop, startHelper, startSniWatcher,
} from './lib/tray.mjs';

const bridgePath = join(bundleDir, 'bridge', 'ostrel-bridge');
const NO_TRAY_TITLE = 'Ostrel sigue vigilando';
const NO_TRAY_BODY = 'Tu escritorio no muestra el icono de Ostrel en la bandeja. Lo encontrar\u00e1s minimizado en el '
  + 'dock o la barra de tareas, y con Alt+Tab.';

// GTK complains on stderr when the compositor has no seat (weston headless has no input).
const ownLines = (program) => program.stderr.lines.filter((l) => l.trim() !== '' && !l.includes('Gdk-CRITICAL'));

const oneWindow = (session, pid) => waitFor(async () => {
  const windows = await session.waylandWindows();
  return windows.length === 1 && windows[0].pid === pid && windows[0];
}, { what: 'the main window on the screen', timeout: 30000 });

// The calls of GApplication's CommandLine on the session bus, with their platform data.
function watchCommandLines(session) {
  const monitor = spawn('dbus-monitor', ['--session', "type='method_call',interface='org.gtk.Application',member='CommandLine'"],
    { env: session.env, stdio: ['ignore', 'pipe', 'ignore'] });
  session.children.push(monitor);
  return collectLines(monitor.stdout);
}

describe('on Wayland with a tray', () => {
  let session;
  let watcher;
  let program;
  let service;

  before(async () => {
    killBridgesOf(bundleDir);
    session = await new Session().start({ display: 'wayland' });
    watcher = startSniWatcher(session);
    await watcher.ready();
  });
  after(async () => {
    await session?.stop();
    killBridgesOf(bundleDir);
  });

  test('a plain start shows the window, named for its desktop entry, 420 wide, with the page drawn', async () => {
    const first = session.launch([]);
    const view = await oneWindow(session, first.child.pid);
    assert.equal(view.appId, 'io.ostrel.bridge', 'the app id docks match to the desktop entry');
    // The size GTK gives the window without its shadow: 420 wide, 560 high below its title bar.
    const geometry = session.requestsOf().map((l) => l.match(/set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\)/))
      .filter(Boolean).at(-1);
    assert.ok(geometry, session.requestsOf().join('\n'));
    assert.equal(Number(geometry[1]), 420);
    assert.ok(Number(geometry[2]) >= 560, `height ${geometry[2]}`);

    // The page's dark background in the middle of the window.
    await waitFor(async () => {
      const file = await session.screenshot(null, 'wayland-first-screen');
      return (await session.pixel(file, view.x + Math.floor(view.width / 2), view.y + Math.floor(view.height / 2)))
        === '0f1115';
    }, { what: 'the page drawn', timeout: 30000, interval: 500 });
    await session.end(first);
  });

  test('started at login the window stays hidden, and a second start hands over its token and shows it', async () => {
    program = session.launch(['--autostart']);
    service = await waitFor(() => watcher.registered().find((s) => s.includes(`-${program.child.pid}-`)),
      { what: 'the item registered' });
    await sleep(1500);
    assert.deepEqual(await session.visibleWindows(), []);

    const calls = watchCommandLines(session);
    await sleep(500);
    const second = session.launch(['--autostart'], {
      env: { XDG_ACTIVATION_TOKEN: 'e2e-activation-token', DESKTOP_STARTUP_ID: 'e2e-startup_TIME42' },
    });
    assert.equal((await second.exited).code, 0);
    assert.deepEqual(ownLines(second), [], 'the second copy starts nothing that would log');
    await oneWindow(session, program.child.pid);
    assert.equal(program.child.exitCode, null, 'the first copy keeps running');
    // The launcher's token and startup id travel with the hand-over.
    const sent = calls.join('\n');
    assert.match(sent, /string "activation-token"\s+variant\s+string "e2e-activation-token"/);
    assert.match(sent, /string "desktop-startup-id"\s+variant\s+string "e2e-startup_TIME42"/);
  });

  test('closing the window hides it and keeps the program; Activate with a token brings it back', async () => {
    const [id] = await session.visibleWindows();
    await session.closeWindow(id);
    await waitFor(async () => (await session.visibleWindows()).length === 0, { what: 'the window hidden' });
    await sleep(500);
    assert.equal(program.child.exitCode, null, 'the program keeps running');
    assert.ok(await hasBusOwner(session, service), 'the tray icon stays');
    assert.ok(!session.requestsOf().some((l) => l.includes('set_minimized')), 'hidden, not minimized');

    await activateTrayItemWithToken(session, service, 'e2e-tray-token');
    await oneWindow(session, program.child.pid);
  });

  test('"Salir" ends the program with status 0 and leaves no bridge running', async () => {
    await clickTrayEntry(session, service, 3);
    const { code } = await program.exited;
    assert.equal(code, 0);
    assert.deepEqual(processesOf(bridgePath), []);
  });
});

describe('on Wayland without a tray', () => {
  let session;
  let notifications;

  before(async () => {
    killBridgesOf(bundleDir);
    session = await new Session().start({ display: 'wayland' });
    notifications = startHelper(session, 'notification_server');
    await notifications.ready();
  });
  after(async () => {
    await session?.stop();
    killBridgesOf(bundleDir);
  });

  test('a login start shows the window minimized and says once where to find it; the desktop\'s Quit ends it', async () => {
    const program = session.launch(['--autostart']);
    // No watcher, and no XEmbed on Wayland: after its grace time the window is put in the dock.
    await waitFor(() => session.requestsOf().some((l) => /xdg_toplevel@\d+\.set_minimized\(\)/.test(l)),
      { what: 'the window minimized', timeout: 30000 });
    const notes = await waitFor(() => {
      const lines = notifications.lines.filter((l) => l.startsWith('notify\t'));
      return lines.length > 0 && lines;
    }, { what: 'the notification' });
    const [, , , , summary, body] = notes[0].split('\t');
    assert.deepEqual([summary, body], [NO_TRAY_TITLE, NO_TRAY_BODY]);
    assert.ok(processesOf(bridgePath).length === 1, 'the bridge runs');

    await quitFromDesktop(session);
    const { code } = await program.exited;
    assert.equal(code, 0);
    assert.deepEqual(processesOf(bridgePath), []);
    assert.equal(notifications.lines.filter((l) => l.startsWith('notify\t')).length, 1);
  });
});
