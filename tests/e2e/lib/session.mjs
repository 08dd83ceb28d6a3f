// A private desktop session for end-to-end tests: a display (Xvfb, or weston's headless
// compositor for Wayland), a D-Bus session bus, fresh XDG folders, and the real program started
// in it with its standard error captured line by line.

import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, existsSync, rmSync, mkdirSync, readdirSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startSession } from '../../support/desktop_session.mjs';
import { collectLines, onLines } from '../../support/lines.mjs';
import { allPids, commandOf, isAlive } from '../../support/proc.mjs';
import { sleep, waitFor } from '../../support/wait.mjs';

const run = promisify(execFile);

export const bundleDir = process.env.OSTREL_BUNDLE
  ?? join(import.meta.dirname, '..', '..', '..', 'build', 'release', 'bundle');
export const programPath = join(bundleDir, 'ostrel-desktop');
export const artifactsDir = join(import.meta.dirname, '..', 'artifacts');
const pressScript = join(import.meta.dirname, 'a11y_press.py');
// The small native programs of tests/e2e/helpers, built beside the bundle.
export const helperPath = (name) => join(bundleDir, '..', 'e2e-helpers', name);

export { sleep, waitFor };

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

  // Starts the display and a session bus; `env` then holds what a program in this session needs.
  // `display` is 'x11' (Xvfb, where xdotool and xprop see the windows) or 'wayland' (weston's
  // headless compositor: its debug streams show the windows and what the program asks of them,
  // and the accessibility bus runs so that the title bar GTK draws can be reached). With
  // `windowManager`, openbox manages the X11 windows as a desktop's would.
  async start({ width = 1280, height = 800, display = 'x11', windowManager = false } = {}) {
    this.kind = display;
    this.desktop = await startSession({ root: this.root, width, height, display: display === 'wayland' ? false : undefined });
    this.env = this.desktop.env;
    this.display = this.desktop.display;
    if (display === 'wayland') {
      await this.#startWeston(width, height, this.env.XDG_RUNTIME_DIR);
      // GTK names its title bar's buttons in English here, whatever this computer's language.
      Object.assign(this.env, { WAYLAND_DISPLAY: this.waylandDisplay, GDK_BACKEND: 'wayland', NO_AT_BRIDGE: '0',
        LANGUAGE: 'en' });
      await this.#startAccessibilityBus();
    } else if (windowManager) {
      this.children.push(spawn('openbox', ['--sm-disable'], { env: this.env, stdio: 'ignore' }));
      await waitFor(async () => (await this.exec('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])).stdout.includes('window id'),
        { what: 'openbox managing the display' });
    }
    return this;
  }

  // weston with its software renderer (screenshots need one), never idling into its lock
  // screen, and its debug streams open.
  async #startWeston(width, height, runtime) {
    this.waylandDisplay = 'wayland-ostrel-e2e';
    this.weston = spawn('weston', ['--backend=headless-backend.so', '--use-pixman', `--width=${width}`,
      `--height=${height}`, `--socket=${this.waylandDisplay}`, '--no-config', '--idle-time=0', '--debug',
      `--log=${join(this.root, 'weston.log')}`], { env: { ...process.env, XDG_RUNTIME_DIR: runtime }, stdio: 'ignore' });
    this.children.push(this.weston);
    await waitFor(() => existsSync(join(runtime, this.waylandDisplay)), { what: 'weston' });
    // The requests every program makes of its windows, as weston reads them.
    this.protocol = spawn('weston-debug', ['proto'], {
      env: { ...process.env, XDG_RUNTIME_DIR: runtime, WAYLAND_DISPLAY: this.waylandDisplay },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    this.children.push(this.protocol);
    this.toplevelRequests = [];
    onLines(this.protocol.stdout, (line) => {
      if (/ rq xdg_(toplevel|surface|activation)/.test(line)) this.toplevelRequests.push(line);
    });
  }

  async #startAccessibilityBus() {
    const launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'],
      { env: this.env, stdio: 'ignore', detached: true });
    this.stopAccessibility = () => {
      try {
        process.kill(-launcher.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    };
    await waitFor(async () => (await this.gdbus('call', '--session', '--dest', 'org.a11y.Bus', '--object-path',
      '/org/a11y/bus', '--method', 'org.a11y.Bus.GetAddress')).includes('unix:'),
    { timeout: 30000, interval: 300, what: 'the accessibility bus' });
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

  // The windows titled "Ostrel" that are on the screen: X window ids, or on Wayland the
  // surface ids of weston's top-level views.
  async visibleWindows(name = '^Ostrel$') {
    if (this.kind === 'wayland') return (await this.waylandWindows()).map((w) => w.id);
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

  // weston's top-level views of the program: [{id, pid, title, appId, x, y, width, height}].
  async waylandWindows() {
    const { stdout } = await run('weston-debug', ['scene-graph'], {
      env: { ...process.env, XDG_RUNTIME_DIR: this.env.XDG_RUNTIME_DIR, WAYLAND_DISPLAY: this.waylandDisplay },
      timeout: 20000,
    });
    const views = [];
    const lines = stdout.split('\n');
    lines.forEach((line, i) => {
      const m = line.match(/View \d+ \(role xdg_toplevel, PID (\d+), surface ID (\d+), top-level window '(.*)' of (\S+),/);
      const at = lines[i + 1]?.match(/position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)/);
      if (!m || m[3] !== 'Ostrel' || !at) return;
      views.push({ id: m[2], pid: Number(m[1]), title: m[3], appId: m[4], x: Number(at[1]), y: Number(at[2]),
        width: Number(at[3]) - Number(at[1]), height: Number(at[4]) - Number(at[2]) });
    });
    return views;
  }

  // On Wayland, the requests the program made of its windows (xdg_toplevel, xdg_surface), as
  // weston logged them: those of the client that named its window with `appId`.
  requestsOf(appId = 'io.ostrel.bridge') {
    const naming = this.toplevelRequests.find((l) => l.includes(`.set_app_id("${appId}")`));
    const client = naming?.match(/client (0x[0-9a-f]+) /)?.[1];
    return client ? this.toplevelRequests.filter((l) => l.includes(`client ${client} `)) : [];
  }

  // Asks the window to close as its user does: the window manager's request on X11; on
  // Wayland, the close button of the title bar GTK draws there, through the accessibility bus.
  async closeWindow(id) {
    if (this.kind === 'wayland') {
      await waitFor(async () => (await run('/usr/bin/python3', [pressScript, 'Close'],
        { env: this.env, timeout: 60000 })).stdout.includes('pressed'), { what: 'the close button pressed', timeout: 30000 });
      return;
    }
    await this.exec(helperPath('x11_delete_request'), [id]);
  }

  async geometry(id) {
    const out = await this.xdotool('getwindowgeometry', '--shell', id);
    const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
    return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
  }

  // A PNG of one X window, or on Wayland of the whole output (weston's screenshooter).
  async screenshot(id, name) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name}.png`);
    if (this.kind === 'wayland') {
      const folder = mkdtempSync(join(this.root, 'shot-'));
      await run('weston-screenshooter', [], {
        cwd: folder,
        env: { ...process.env, XDG_RUNTIME_DIR: this.env.XDG_RUNTIME_DIR, WAYLAND_DISPLAY: this.waylandDisplay },
        timeout: 20000,
      });
      const [shot] = readdirSync(folder).filter((f) => f.endsWith('.png'));
      if (!shot) throw new Error('weston took no screenshot');
      renameSync(join(folder, shot), file);
      return file;
    }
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
    this.stopAccessibility?.();
    for (const c of this.children.reverse()) c.kill('SIGKILL');
    await this.desktop?.stop();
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
