// The tray end to end: the real program in a private session, its icon on the session bus
// driven with gdbus as a panel would, its XEmbed icon in a real tray (trayer) when no watcher is
// there, hide on close, quit from the menu, and the start-at-login entry.

import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { switchScenario } from './lib/bridge.mjs';
import {
  Session, bundleDir, helperPath, killBridgesOf, processesOf, programPath, sleep, waitFor,
} from './lib/session.mjs';
import {
  activateTrayItem, clickTrayEntry, dominantTone, findXembedIcon, firstItemName, hasBusOwner, startSniWatcher,
  startTrayer, trayMenu, trayPixmapSizes, trayProperty,
} from './lib/tray.mjs';

const CONECTANDO = 'Conectando\u2026';
const bridgePath = join(bundleDir, 'bridge', 'ostrel-bridge');
// Asks a window to close as a window manager does when its close button is clicked.
const closeWindow = helperPath('x11_delete_request');

const oneVisibleWindow = (session) => waitFor(
  () => session.visibleWindows().then((w) => w.length === 1 && w[0]), { what: 'the main window shown' });

const itemName = (program) => firstItemName(program.child.pid);

// Quits through the tray menu, as the user does; the program stops its bridge on the way out.
async function quit(session, program) {
  await clickTrayEntry(session, itemName(program), 3);
  const { code } = await program.exited;
  assert.equal(code, 0);
}

// Bridges a failed test may have left behind would answer the next test's page.
function killLeftBridges() {
  killBridgesOf(bundleDir);
}

describe('with a StatusNotifierWatcher on the bus', () => {
  let session;
  let watcher;
  let program;
  let service;

  before(async () => {
    killLeftBridges();
    session = await new Session().start();
    watcher = startSniWatcher(session);
    await watcher.ready();
  });
  after(async () => {
    await session?.stop();
    killLeftBridges();
  });

  test('the item registers, its menu reads status, "Abrir", "Salir", and Activate shows the window', async () => {
    program = session.launch(['--autostart']);
    [service] = await waitFor(() => watcher.registered().length && watcher.registered(), { what: 'registration' });
    assert.match(service, new RegExp(`^org\\.kde\\.StatusNotifierItem-${program.child.pid}-\\d+$`));

    const entries = await trayMenu(session, service);
    assert.equal(entries.length, 3);
    assert.deepEqual(entries.slice(1), [[2, 'Abrir', true], [3, 'Salir', true]]);
    assert.equal(entries[0][0], 1);
    assert.equal(entries[0][2], false, 'the status line cannot be chosen');
    // Before the page's first label it reads "Conectando…"; the page may already have sent one.
    assert.ok(entries[0][1].length > 0);

    // Hosts list it by the application's id and name.
    assert.equal(await trayProperty(session, service, 'Id'), 'io.ostrel.bridge');
    assert.equal(await trayProperty(session, service, 'Title'), 'Ostrel');

    assert.deepEqual(await session.visibleWindows(), [], 'started at login: hidden');
    await activateTrayItem(session, service);
    await oneVisibleWindow(session);
  });

  test('labels the page sends with update_tray are what GetLayout gives', async () => {
    const label = async () => (await trayMenu(session, service))[0][1];
    let last;
    const until = (pattern, what) => waitFor(async () => pattern.test(last = await label()),
      { what, timeout: 30000 }).catch((e) => { throw new Error(`${e.message}; the menu read "${last}"`); });
    // The supervised stand-in bridge starts unpaired: the page draws pairing and says so.
    await until(/^Sin vincular$/, 'the pairing label');
    // The icon of the verdict's tone in every size a HiDPI tray may draw.
    assert.deepEqual(await trayPixmapSizes(session, service), [16, 22, 24, 32, 48, 64].map((n) => [n, n]));
    await switchScenario('no-cameras');
    await until(/^Conectado \u00b7 sin c\u00e1maras( \u00b7 .+)?$/, 'the label of a bridge without cameras');
  });

  test('closing the window hides it and keeps the program; Activate brings it back where it was', async () => {
    const id = await oneVisibleWindow(session);
    await session.xdotool('windowmove', id, 100, 70);
    await session.xdotool('windowsize', id, 460, 600);
    const before = await waitFor(async () => {
      const g = await session.geometry(id);
      return g.x === 100 && g.y === 70 && g.width === 460 && g.height === 600 && g;
    }, { what: 'the window moved and resized' });

    execFileSync(closeWindow, [id], { env: session.env });
    await waitFor(() => session.visibleWindows().then((w) => w.length === 0), { what: 'the window hidden' });
    await sleep(500);
    assert.equal(program.child.exitCode, null, 'the program keeps running');
    assert.ok(await hasBusOwner(session, service), 'the tray icon stays');
    assert.equal(program.stderr.count('exit request'), 0);

    await activateTrayItem(session, service);
    const shown = await oneVisibleWindow(session);
    assert.equal(shown, id, 'the same window, never destroyed');
    const after = await waitFor(async () => {
      const g = await session.geometry(id);
      return g.width === before.width && g.height === before.height && g;
    }, { what: 'the window at its former size' });
    assert.deepEqual(after, before);
  });

  test('"Salir" ends the program with status 0 and leaves no bridge running', async () => {
    await clickTrayEntry(session, service, 3);
    const { code } = await program.exited;
    assert.equal(code, 0);
    assert.deepEqual(processesOf(bridgePath), []);
    await waitFor(async () => !(await hasBusOwner(session, service)), { what: 'the item gone from the bus' });
  });
});

describe('without a StatusNotifierWatcher: the XEmbed icon in a tray', () => {
  let session;
  let program;
  let icon;

  before(async () => {
    killLeftBridges();
    session = await new Session().start({ width: 800, height: 600 });
    startTrayer(session);
  });
  after(async () => {
    await session?.stop();
    killLeftBridges();
  });

  const findIcon = () => findXembedIcon(session);

  test('a left click on the icon shows the window', async () => {
    program = session.launch(['--autostart']);
    icon = await waitFor(findIcon, { what: 'the icon embedded in the tray', timeout: 20000 });
    assert.deepEqual(await session.visibleWindows(), []);
    await session.xdotool('mousemove', icon.x + Math.floor(icon.width / 2), icon.y + Math.floor(icon.height / 2));
    await session.xdotool('click', 1);
    await oneVisibleWindow(session);
  });

  // The tone of the icon as the tray shows it on the screen.
  async function toneOnScreen() {
    const file = await session.screenshot('root', 'tray-xembed-icon');
    const { stdout } = await session.exec('convert', [file, '-crop', `${icon.width}x${icon.height}+${icon.x}+${icon.y}`,
      '+repage', '-depth', '8', 'rgba:-'], { encoding: 'buffer' });
    return dominantTone([...stdout]);
  }

  test('the icon in the tray takes the colour of the verdict', async () => {
    // The stand-in bridge starts unpaired: the owner has something to do.
    await waitFor(async () => (await toneOnScreen()) === 'warn', { what: 'the attention colour', timeout: 30000, interval: 500 });
    await switchScenario('cameras-unreachable');
    await waitFor(async () => (await toneOnScreen()) === 'danger', { what: 'the danger colour', timeout: 30000, interval: 500 });
    await switchScenario('watched');
    await waitFor(async () => (await toneOnScreen()) === 'ok', { what: 'the watched colour', timeout: 30000, interval: 500 });
  });

  async function viewable(id) {
    try {
      const { stdout } = await session.exec('xwininfo', ['-id', id]);
      return /Map State: IsViewable/.test(stdout);
    } catch {
      return false;  // gone
    }
  }

  test('a watcher appearing takes the icon out of the tray, and its going puts it back', async () => {
    const watcher = startSniWatcher(session);
    await watcher.ready();
    await waitFor(() => watcher.registered().includes(itemName(program)), { what: 'registration with the new watcher' });
    await waitFor(async () => !(await viewable(icon.id)), { what: 'the legacy icon gone from the tray' });

    watcher.stop();
    icon = await waitFor(async () => {
      const found = await findIcon();
      return found && (await viewable(found.id)) && found;
    }, { what: 'the legacy icon back in the tray', timeout: 20000 });
    assert.equal(program.child.exitCode, null);
  });

  test('a right click opens the three-entry menu, and its "Salir" ends the program with status 0', async () => {
    const id = await oneVisibleWindow(session);
    execFileSync(closeWindow, [id], { env: session.env });
    await waitFor(() => session.visibleWindows().then((w) => w.length === 0), { what: 'the window hidden' });

    const before = new Set((await session.xdotool('search', '--onlyvisible', '--class', '.').catch(() => '')).split('\n'));
    await session.xdotool('mousemove', icon.x + Math.floor(icon.width / 2), icon.y + Math.floor(icon.height / 2));
    await session.xdotool('click', 3);
    const menu = await waitFor(async () => {
      const now = (await session.xdotool('search', '--onlyvisible', '--class', '.').catch(() => '')).split('\n');
      for (const w of now.filter((x) => x && !before.has(x))) {
        const g = await session.geometry(w);
        if (g.height >= 3 * 18 && g.width >= 40) return { id: w, ...g };
      }
      return null;
    }, { what: 'the menu' });
    await session.screenshot('root', 'tray-xembed-menu');
    assert.deepEqual(await session.visibleWindows(), [], 'a right click opens no window');

    // Three entries of equal height: the last one is "Salir".
    await session.xdotool('mousemove', menu.x + Math.floor(menu.width / 2), menu.y + Math.floor(menu.height * 5 / 6));
    await sleep(300);
    await session.xdotool('click', 1);
    const { code } = await program.exited;
    assert.equal(code, 0);
    assert.deepEqual(processesOf(bridgePath), []);
  });
});

describe('start at login', () => {
  let session;
  let entry;
  const self = realpathSync(programPath);

  before(async () => {
    killLeftBridges();
    session = await new Session().start();
    entry = join(session.env.XDG_CONFIG_HOME, 'autostart', 'io.ostrel.bridge.desktop');
  });
  after(async () => {
    await session?.stop();
    killLeftBridges();
  });

  async function runOnce(launch = () => session.launch([])) {
    const program = launch();
    await oneVisibleWindow(session);
    await waitFor(() => program.stderr.lines.length > 0 || existsSync(entry), { what: 'the entry or a log line' });
    await sleep(500);
    await quit(session, program);
    return program;
  }

  test('a start with a fresh configuration writes the entry, and writes it again once removed', async () => {
    assert.equal(existsSync(entry), false);
    await runOnce();
    const text = readFileSync(entry, 'utf8');
    assert.match(text, /^\[Desktop Entry\]$/m);
    assert.match(text, /^Type=Application$/m);
    assert.ok(text.split('\n').includes(`Exec="${self}" --autostart`), text);

    rmSync(entry);
    await runOnce();
    assert.equal(readFileSync(entry, 'utf8'), text);
  });

  test('a read-only autostart folder gives one log line and a normal start', async () => {
    rmSync(entry, { force: true });
    const folder = join(session.env.XDG_CONFIG_HOME, 'autostart');
    // Root writes through folder modes: a read-only mount of the folder, in a mount namespace
    // of the program's own.
    const script = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"';
    const program = await runOnce(() => session.launch(['-m', 'sh', '-c', script, 'sh', folder, programPath],
      { path: 'unshare' }));
    assert.equal(existsSync(entry), false);
    const lines = program.stderr.lines.filter((l) => l.includes('autostart'));
    assert.equal(lines.length, 1, program.stderr.text());
    assert.match(lines[0], /^\[ostrel\] failed to enable autostart: unable to write .*io\.ostrel\.bridge\.desktop: .*Read-only file system$/);
    assert.equal(program.stderr.count('[ostrel] failed to enable autostart: '), 1);
    chmodSync(folder, 0o700);
  });
});
