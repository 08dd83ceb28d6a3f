// A private desktop for the window benchmarks: one Xvfb display with a watcher that stamps
// every window mapped on it, and for each program started a D-Bus session bus with a tray on
// it and XDG folders of its own, so every start is a first start and no program finds another.

import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, openSync, closeSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSession, startXvfb } from '../../tests/support/desktop_session.mjs';
import { onLines as lines } from '../../tests/support/lines.mjs';
import { waitFor as waitWith } from '../../tests/support/wait.mjs';
import { killTree, sleep } from './procs.mjs';

// Short steps: what is timed here is often the wait itself.
export const waitFor = (fn, options = {}) => waitWith(fn, { timeout: 30000, interval: 20, ...options });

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
    this.xvfb = await startXvfb({ width, height });
    this.display = this.xvfb.display;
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

  // Folders and a bus of its own for one program, on the shared display; `env` is what it runs with.
  async sandbox(name) {
    const root = mkdtempSync(join(this.workDir, `${name}-`));
    mkdirSync(join(root, 'bus'), { mode: 0o700 });
    const config = join(root, 'bus.conf');
    writeFileSync(config, busConfig(join(root, 'bus')));
    const session = await startSession({ root, display: this.display, busConfig: config });
    const env = { ...session.env, HOME: root };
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
        await session.stop();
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
    await this.xvfb?.stop();
    await sleep(50);
  }
}
