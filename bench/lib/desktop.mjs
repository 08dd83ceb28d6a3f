// A private desktop for the window benchmarks: one Xvfb display with a watcher that stamps
// every window mapped on it, and for each program started a D-Bus session bus with a tray on
// it and XDG folders of its own, so every start is a first start and no program finds another.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, openSync, closeSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { onLines as lines } from '../../tests/support/lines.mjs';
import { waitFor as waitWith } from '../../tests/support/wait.mjs';
import { killTree, sleep } from './procs.mjs';

// Short steps: what is timed here is often the wait itself.
export const waitFor = (fn, options = {}) => waitWith(fn, { timeout: 30000, interval: 20, ...options });

function freeDisplay() {
  for (let n = 500 + Math.floor(Math.random() * 400); n < 1000; n++) {
    if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return n;
  }
  throw new Error('no free X display number');
}

// A session bus that activates no services: what a program finds there is only what the
// programs under test put there themselves, the same for every contender.
function busConfig(dir) {
  return `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${dir}/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;
}

export class Desktop {
  constructor(workDir) {
    this.workDir = workDir;
    this.maps = [];
    this.children = [];
  }

  // `tray` is the stand-in StatusNotifierWatcher started on every program's bus, as a desktop's
  // panel would be there: a program started at login then waits in the tray, its window hidden.
  async start(mapWatch, { width = 1280, height = 800, tray } = {}) {
    this.tray = tray;
    const n = freeDisplay();
    this.display = `:${n}`;
    this.xvfb = spawn('Xvfb', [this.display, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], { stdio: 'ignore' });
    this.children.push(this.xvfb);
    await waitFor(() => existsSync(`/tmp/.X11-unix/X${n}`), { what: 'Xvfb' });
    const watcher = spawn(mapWatch, [], { env: { ...process.env, DISPLAY: this.display }, stdio: ['ignore', 'pipe', 'inherit'] });
    this.children.push(watcher);
    let ready = false;
    lines(watcher.stdout, (l) => {
      if (l === 'ready') ready = true;
      const m = l.match(/^map (\d+) (\d+) (\d) (\d+) (\d+)$/);
      if (m) this.maps.push({ at: BigInt(m[1]), window: m[2], override: m[3] === '1', width: Number(m[4]), height: Number(m[5]) });
    });
    await waitFor(() => ready, { what: 'the map watcher' });
    return this;
  }

  // The first ordinary top-level window (not a popup, bigger than a helper) mapped after `since`.
  firstWindowAfter(since) {
    return this.maps.find((m) => m.at > since && !m.override && m.width >= 100 && m.height >= 100) ?? null;
  }

  // Folders and a bus of its own for one program; `env` is what it runs with.
  async sandbox(name) {
    const root = mkdtempSync(join(this.workDir, `${name}-`));
    for (const d of ['config', 'data', 'cache', 'runtime', 'bus']) mkdirSync(join(root, d), { recursive: true, mode: 0o700 });
    const config = join(root, 'bus.conf');
    writeFileSync(config, busConfig(join(root, 'bus')));
    const bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let address = null;
    lines(bus.stdout, (l) => { address ??= l.trim(); });
    await waitFor(() => address, { what: 'dbus-daemon' });
    const env = {
      ...process.env,
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: address,
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_RUNTIME_DIR: join(root, 'runtime'),
      HOME: root,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      // Xvfb has no GPU: the web views draw in software, all alike.
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
      LIBGL_ALWAYS_SOFTWARE: '1',
    };
    delete env.WAYLAND_DISPLAY;
    delete env.SESSION_MANAGER;
    let panel = null;
    if (this.tray) {
      panel = spawn(this.tray, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      let ready = false;
      lines(panel.stdout, (l) => { ready ||= l === 'ready'; });
      await waitFor(() => ready, { what: 'the tray watcher' });
    }
    return {
      root,
      env,
      async dispose() {
        panel?.kill('SIGKILL');
        bus.kill('SIGKILL');
        await new Promise((r) => (bus.exitCode !== null || bus.signalCode !== null ? r() : bus.once('exit', r)));
        rmSync(root, { recursive: true, force: true });
      },
    };
  }

  // Starts a contender in a fresh sandbox; `startedAt` is read just before the exec.
  async launch(contender, logFile) {
    const box = await this.sandbox(contender.key);
    const { program, args } = contender.command(box.root);
    const log = openSync(logFile, 'a');
    const env = { ...box.env, ...contender.env };
    const startedAt = process.hrtime.bigint();
    const child = spawn(program, args, { env, stdio: ['ignore', log, log] });
    closeSync(log);
    const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
    return {
      contender,
      child,
      pid: child.pid,
      startedAt,
      exited,
      async stop() {
        await killTree(child.pid);
        await Promise.race([exited, sleep(5000)]);
        await box.dispose();
      },
    };
  }

  async stop() {
    for (const c of this.children.reverse()) c.kill('SIGKILL');
    await sleep(50);
  }
}
