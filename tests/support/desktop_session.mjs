// A private desktop session for the programs under test, as the end-to-end tests and the
// benchmarks start them: an X display of its own (Xvfb), a D-Bus session bus, fresh XDG
// folders, and the environment a program started in it needs, so that nothing of this
// computer's own session reaches it.

import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { onLines } from './lines.mjs';

const START_TIMEOUT_MS = 15000;

// The first line `child` writes on `stream`; fails if the child ends or stays silent first.
function firstLine(child, stream, what) {
  return new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`${what} said nothing in ${START_TIMEOUT_MS} ms`)), START_TIMEOUT_MS);
    timer.unref();
    onLines(stream, (line) => {
      clearTimeout(timer);
      done(line.trim());
    });
    child.once('exit', (code, signal) => fail(new Error(`${what} ended at its start (${code ?? signal})`)));
  });
}

// Ends `child` and waits for it, so that its display or socket is free afterwards. Asked first:
// a killed Xvfb leaves its lock and socket behind for the next one to step over.
async function end(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 2000);
  await ended;
  clearTimeout(timer);
}

// Starts a server that says where it listens in its first line on file descriptor `fd`;
// { line, child, stop }. One that fails to say it is ended.
async function startServer(command, args, fd) {
  const stdio = ['ignore', 'ignore', 'ignore'];
  stdio[fd] = 'pipe';
  const child = spawn(command, args, { stdio });
  try {
    const line = await firstLine(child, child.stdio[fd], command);
    return { line, child, stop: () => end(child) };
  } catch (e) {
    await end(child);
    throw e;
  }
}

// Xvfb picks its display number itself (-displayfd) and says it once it takes connections:
// two runs starting at once never pick the same one, as a free-looking number could.
export async function startXvfb({ width = 1280, height = 800 } = {}) {
  const { line, child, stop } = await startServer('Xvfb',
    ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], 3);
  return { display: `:${line}`, child, stop };
}

// A session bus; `config` is a bus configuration file, else the system's session one.
export async function startBus({ config = null } = {}) {
  const args = config ? [`--config-file=${config}`] : ['--session'];
  const { line, child, stop } = await startServer('dbus-daemon', [...args, '--nofork', '--print-address=1'], 1);
  return { address: line, child, stop };
}

// A session in `root`: its XDG folders, a bus, and Xvfb unless `display` names one to share
// (or is false: no X display, for a caller that brings another). `env` is what a program in
// it runs with; stop() ends what was started here.
export async function startSession({ root, display, width, height, busConfig = null }) {
  const folders = {};
  for (const d of ['config', 'data', 'cache', 'runtime']) {
    folders[d] = join(root, d);
    mkdirSync(folders[d], { recursive: true, mode: 0o700 });
  }
  const xvfb = display === undefined ? await startXvfb({ width, height }) : null;
  const bus = await startBus({ config: busConfig }).catch(async (e) => {
    await xvfb?.stop();
    throw e;
  });
  const shown = xvfb?.display ?? display;
  const env = {
    ...process.env,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    XDG_CONFIG_HOME: folders.config,
    XDG_DATA_HOME: folders.data,
    XDG_CACHE_HOME: folders.cache,
    XDG_RUNTIME_DIR: folders.runtime,
    NO_AT_BRIDGE: '1',
    // No GPU here: the web views draw in software, all alike and without complaining.
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    LIBGL_ALWAYS_SOFTWARE: '1',
  };
  if (shown) Object.assign(env, { DISPLAY: shown, GDK_BACKEND: 'x11' });
  else delete env.DISPLAY;
  // What the outer session hands its programs would lead these to it.
  for (const name of ['WAYLAND_DISPLAY', 'DESKTOP_STARTUP_ID', 'XDG_ACTIVATION_TOKEN', 'SESSION_MANAGER']) delete env[name];
  return {
    root,
    display: shown || null,
    env,
    async stop() {
      await bus.stop();
      await xvfb?.stop();
    },
  };
}
