// A desktop that shows no tray icon (GNOME as it comes): no StatusNotifierWatcher and no XEmbed
// tray, with a window manager (openbox) as a desktop has. The window is minimized where it would
// be hidden, the owner is told once where to find it, the desktop's own Quit ends the program,
// and a tray that turns up later brings back hiding on close.

import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Session, bundleDir, killBridgesOf, processesOf, sleep, waitFor } from './lib/session.mjs';
import { findXembedIcon, quitFromDesktop, startHelper, startTrayer } from './lib/tray.mjs';

const bridgePath = join(bundleDir, 'bridge', 'ostrel-bridge');
const NO_TRAY_TITLE = 'Ostrel sigue vigilando';
const NO_TRAY_BODY = 'Tu escritorio no muestra el icono de Ostrel en la bandeja. Lo encontrar\u00e1s minimizado en el '
  + 'dock o la barra de tareas, y con Alt+Tab.';

describe('on X11 without a tray', () => {
  let session;
  let notifications;
  let program;
  let id;

  before(async () => {
    killBridgesOf(bundleDir);
    session = await new Session().start({ windowManager: true });
    notifications = startHelper(session, 'notification_server');
    await notifications.ready();
  });
  after(async () => {
    await session?.stop();
    killBridgesOf(bundleDir);
  });

  const notices = () => notifications.lines.filter((l) => l.startsWith('notify\t')).map((l) => l.split('\t').slice(4, 6));

  // What the window manager made of the window: "Normal", "Iconic", or null when withdrawn.
  async function state() {
    const { stdout } = await session.exec('xprop', ['-id', id, 'WM_STATE']).catch(() => ({ stdout: '' }));
    return stdout.match(/window state: (\w+)/)?.[1] ?? null;
  }
  const waitForState = (wanted, what) => waitFor(async () => (await state()) === wanted, { what, timeout: 30000 });

  test('a login start ends with the window minimized, not hidden, and one notification saying where it is', async () => {
    program = session.launch(['--autostart']);
    [id] = await waitFor(() => session.anyWindows().then((w) => w.length && w), { what: 'the main window' });
    await waitForState('Iconic', 'the window minimized');
    // Named for its desktop entry, so that the task bar shows Ostrel's icon for it.
    const { stdout: wmClass } = await session.exec('xprop', ['-id', id, 'WM_CLASS']);
    assert.match(wmClass, /= "io\.ostrel\.bridge", "io\.ostrel\.bridge"$/m);
    await waitFor(() => notices().length === 1, { what: 'the notification' });
    assert.deepEqual(notices(), [[NO_TRAY_TITLE, NO_TRAY_BODY]]);
    assert.equal(processesOf(bridgePath).length, 1, 'the bridge runs');
  });

  test('a second start brings the window up, and closing it minimizes it again without a second notification', async () => {
    const second = session.launch([]);
    assert.equal((await second.exited).code, 0);
    await waitForState('Normal', 'the window restored');
    await waitFor(() => session.visibleWindows().then((w) => w.includes(id)), { what: 'the window on the screen' });

    await session.closeWindow(id);
    await waitForState('Iconic', 'the window minimized by the close');
    await sleep(500);
    assert.equal(program.child.exitCode, null, 'the program keeps running');
    assert.equal(notices().length, 1, 'the owner was told already');
  });

  test('a tray that turns up later takes the icon, and a close hides the window again', async () => {
    startTrayer(session);
    await waitFor(() => findXembedIcon(session), { what: 'the icon in the tray', timeout: 20000 });
    const second = session.launch([]);
    assert.equal((await second.exited).code, 0);
    await waitForState('Normal', 'the window restored');

    await session.closeWindow(id);
    await waitFor(async () => (await session.visibleWindows()).length === 0, { what: 'the window hidden' });
    assert.notEqual(await state(), 'Iconic', 'hidden, not minimized');
    assert.equal(program.child.exitCode, null);
    assert.equal(notices().length, 1);
  });

  test('the desktop\'s own Quit ends the program like "Salir": status 0, no bridge left', async () => {
    await quitFromDesktop(session);
    const { code } = await program.exited;
    assert.equal(code, 0);
    assert.deepEqual(processesOf(bridgePath), []);
  });
});
