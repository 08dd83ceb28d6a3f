// A private desktop session for end-to-end tests: Xvfb, a D-Bus session bus, fresh XDG
// folders, and the real program started in it with its standard error captured line by line.

import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, existsSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { collectLines } from '../../support/lines.mjs';
import { allPids, commandOf, isAlive } from '../../support/proc.mjs';
import { sleep, waitFor } from '../../support/wait.mjs';

const run = promisify(execFile);

export const bundleDir = process.env.OSTREL_BUNDLE
  ?? join(import.meta.dirname, '..', '..', '..', 'build', 'release', 'bundle');
export const programPath = join(bundleDir, 'ostrel-desktop');
export const artifactsDir = join(import.meta.dirname, '..', 'artifacts');
// The small native programs of tests/e2e/helpers, built beside the bundle.
export const helperPath = (name) => join(bundleDir, '..', 'e2e-helpers', name);

export { sleep, waitFor };

function freeDisplay() {
  for (let n = 90 + Math.floor(Math.random() * 400); n < 1000; n++) {
    if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return n;
  }
  throw new Error('no free X display number');
}

// Lines of a child's stream, kept for searching.
class LineLog {
  constructor(stream) {
    this.lines = collectLines(stream);
  }
  text() { return this.lines.join('\n'); }
  find(pattern) { return this.lines.find((l) => (typeof pattern === 'string' ? l.includes(pattern) : pattern.test(l))); }
  count(pattern) { return this.lines.filter((l) => (typeof pattern === 'string' ? l.includes(pattern) : pattern.test(l))).length; }
  async waitFor(pattern, timeout = 15000) {
    return waitFor(() => this.find(pattern), { timeout, what: `log line ${pattern}` });
  }
}

export class Session {
  constructor() {
    this.root = mkdtempSync(join(tmpdir(), 'ostrel-e2e-'));
    this.children = [];
    this.programs = [];
  }

  // Starts Xvfb and a session bus; `env` then holds what a program in this session needs.
  async start({ width = 1280, height = 800 } = {}) {
    const display = freeDisplay();
    this.xvfb = spawn('Xvfb', [`:${display}`, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
      stdio: 'ignore',
    });
    this.children.push(this.xvfb);
    await waitFor(() => existsSync(`/tmp/.X11-unix/X${display}`), { what: 'Xvfb' });
    this.display = `:${display}`;

    this.dbus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    this.children.push(this.dbus);
    const busLog = new LineLog(this.dbus.stdout);
    const address = await waitFor(() => busLog.lines[0], { what: 'dbus-daemon address' });

    for (const d of ['config', 'data', 'cache', 'runtime']) mkdirSync(join(this.root, d), { recursive: true, mode: 0o700 });
    this.env = {
      ...process.env,
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: address.trim(),
      XDG_CONFIG_HOME: join(this.root, 'config'),
      XDG_DATA_HOME: join(this.root, 'data'),
      XDG_CACHE_HOME: join(this.root, 'cache'),
      XDG_RUNTIME_DIR: join(this.root, 'runtime'),
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      // Xvfb has no GPU: let the web view draw in software without complaining.
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
      LIBGL_ALWAYS_SOFTWARE: '1',
    };
    delete this.env.WAYLAND_DISPLAY;
    return this;
  }

  // Starts the program (or `path`) in the session. Returns {child, stderr, stdout, exited}.
  launch(args = [], { path = programPath, env = {} } = {}) {
    const child = spawn(path, args, { env: { ...this.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    const program = {
      child,
      stderr: new LineLog(child.stderr),
      stdout: new LineLog(child.stdout),
      exited: new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal }))),
    };
    this.programs.push(program);
    return program;
  }

  async exec(cmd, args, opts = {}) {
    return run(cmd, args, { env: this.env, timeout: 20000, ...opts });
  }

  async xdotool(...args) {
    const { stdout } = await this.exec('xdotool', args.map(String));
    return stdout.trim();
  }

  // The X window ids of visible windows titled "Ostrel".
  async visibleWindows(name = '^Ostrel$') {
    try {
      const out = await this.xdotool('search', '--onlyvisible', '--name', name);
      return out.split('\n').filter(Boolean);
    } catch {
      return [];
    }
  }

  async anyWindows(name = '^Ostrel$') {
    try {
      return (await this.xdotool('search', '--name', name)).split('\n').filter(Boolean);
    } catch {
      return [];
    }
  }

  async geometry(id) {
    const out = await this.xdotool('getwindowgeometry', '--shell', id);
    const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
    return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
  }

  async screenshot(id, name) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name}.png`);
    await this.exec('import', ['-window', id, file]);
    return file;
  }

  // Average colour and distinct colours of a region of a PNG, via ImageMagick.
  async pixel(file, x, y) {
    const { stdout } = await this.exec('convert', [file, '-format', `%[hex:u.p{${x},${y}}]`, 'info:']);
    return stdout.trim().toLowerCase().slice(0, 6);
  }

  async gdbus(...args) {
    const { stdout } = await this.exec('gdbus', args.map(String));
    return stdout.trim();
  }

  // True once the program owns its application name on the session bus.
  async ownsName(name = 'io.ostrel.bridge') {
    const out = await this.gdbus('call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
      '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', name);
    return out.includes('true');
  }

  // Ends one program without an exit request and the bridge it leaves behind.
  async end(program) {
    if (program.child.exitCode === null && program.child.signalCode === null) program.child.kill('SIGKILL');
    await Promise.race([program.exited, sleep(3000)]);
    killBridgesOf(bundleDir);
  }

  // Stops every program still running, then the session's servers.
  async stop() {
    for (const p of this.programs) {
      if (p.child.exitCode === null && p.child.signalCode === null) p.child.kill('SIGKILL');
    }
    await Promise.all(this.programs.map((p) => Promise.race([p.exited, sleep(3000)])));
    // A bridge still going down with its killed program, or one a test started itself, must not
    // hold the bridge's port for the next test.
    killBridgesOf(bundleDir);
    for (const c of this.children.reverse()) c.kill('SIGKILL');
    await sleep(50);
    rmSync(this.root, { recursive: true, force: true });
  }
}

export function killBridgesOf(bundle) {
  for (const pid of processesOf(join(bundle, 'bridge', 'ostrel-bridge'))) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// Processes whose command line starts with `path` (bridges left behind, for instance).
export function processesOf(path) {
  return allPids().filter((pid) => commandOf(pid) === path && isAlive(pid));
}
