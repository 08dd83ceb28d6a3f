// The whole Windows program under Wine, for the Windows end-to-end tests: a folder with the real
// ostrel-desktop.exe, its dev bridge and the WebView2 stand-in beside it; Debian's Chromium
// (headless, remote debugging on loopback) that the stand-in drives and the tests read through
// playwright-core; the stand-in's report; and the Windows processes the program started.
// scripts/test-windows.sh provides the display, the Wine prefix and wineserver.

import { spawn, execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { CHROMIUM, CHROMIUM_FLAGS } from '../../../support/chromium.mjs';
import { collectLines } from '../../../support/lines.mjs';
import { allPids } from '../../../support/proc.mjs';
import { middayTimeZone } from '../../../support/time_zone.mjs';
import { sleep, waitFor } from '../../../support/wait.mjs';

export { sleep, waitFor };

const run = promisify(execFile);
const root = resolve(import.meta.dirname, '..', '..', '..', '..');
const require = createRequire(join(root, 'ui', 'package.json'));
const { chromium } = require('playwright-core');

export const buildDir = resolve(process.env.OSTREL_WINDOWS_BUILD ?? join(root, 'build', 'windows'));
export const bundleDir = join(buildDir, 'bundle');
export const standinPath = join(buildDir, 'standin', 'WebView2Loader.dll');
export const probePath = join(buildDir, 'fixtures', 'desktop_probe.exe');
export const APP_ID = 'io.ostrel.bridge';
// The page's origin in the browser: the stand-in serves ostrel://localhost there.
export const PAGE_ORIGIN = 'http://ostrel.localhost';
const RUN_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';

// A Linux path as programs under Wine name it.
export const windowsPath = (path) => `Z:${path.replaceAll('/', '\\')}`;

class LineLog {
  constructor(stream) {
    this.lines = collectLines(stream);
  }
  text() {
    return this.lines.join('\n');
  }
  find(pattern) {
    return this.lines.find((l) => (typeof pattern === 'string' ? l.includes(pattern) : pattern.test(l)));
  }
  waitFor(pattern, timeout = 30000) {
    return waitFor(() => this.find(pattern), { timeout, what: `log line ${pattern}` });
  }
}

// The processes but this one whose whole command line, in lower case, passes `matches`.
export function processesWhere(matches) {
  const found = [];
  for (const pid of allPids()) {
    if (pid === process.pid) continue;
    let command;
    try {
      command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ').toLowerCase();
    } catch {
      continue;  // ended meanwhile
    }
    if (matches(command)) found.push({ pid, command });
  }
  return found;
}

// Wine's processes show their Windows command line; ours are the ones run from `folder`.
export function processesIn(folder) {
  const lowered = [folder, windowsPath(folder)].map((f) => f.toLowerCase());
  return processesWhere((command) => lowered.some((f) => command.includes(f)));
}

export class WineSession {
  constructor(name) {
    this.dir = join(buildDir, 'e2e-work', `${name}-${process.pid}`);
    this.app = join(this.dir, 'app');
    this.reportPath = join(this.dir, 'standin-report.jsonl');
    this.programs = [];
  }

  // Chromium with remote debugging, and a folder with the program, its bridge and the stand-in.
  async start() {
    rmSync(this.dir, { recursive: true, force: true });
    mkdirSync(join(this.app, 'bridge'), { recursive: true });
    copyFileSync(join(bundleDir, 'ostrel-desktop.exe'), join(this.app, 'ostrel-desktop.exe'));
    copyFileSync(join(bundleDir, 'bridge', 'ostrel-bridge.exe'), join(this.app, 'bridge', 'ostrel-bridge.exe'));
    copyFileSync(standinPath, join(this.app, 'WebView2Loader.dll'));
    await this.startBrowser();
    return this;
  }

  async startBrowser() {
    const profile = join(this.dir, 'chromium-profile');
    rmSync(profile, { recursive: true, force: true });
    mkdirSync(profile, { recursive: true });
    // The page's clock, which decides when a found update installs on its own, reads midday.
    this.chromium = spawn(CHROMIUM, [
      ...CHROMIUM_FLAGS, '--headless=new', '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0',
      // WebView2 has no popup blocker: new windows reach NewWindowRequested.
      '--disable-popup-blocking', `--user-data-dir=${profile}`, 'about:blank',
    ], { stdio: 'ignore', env: { ...process.env, TZ: middayTimeZone() } });
    const active = join(profile, 'DevToolsActivePort');
    this.port = await waitFor(() => {
      if (!existsSync(active)) return null;
      const [port, path] = readFileSync(active, 'utf8').split('\n');
      return path ? Number(port) : null;
    }, { what: 'Chromium\'s DevTools port' });
    this.devtools = `127.0.0.1:${this.port}`;
  }

  env(extra = {}) {
    return {
      ...process.env,
      WEBVIEW2_STANDIN_DEVTOOLS: this.devtools,
      WEBVIEW2_STANDIN_REPORT: windowsPath(this.reportPath),
      ...extra,
    };
  }

  // Starts the program from the folder under Wine; {child, stderr, stdout, exited}.
  launch(args = [], { env = {}, exe = join(this.app, 'ostrel-desktop.exe'), windowsArgs = [] } = {}) {
    const child = spawn('timeout', ['-k', '5', '600', 'wine', exe, ...windowsArgs, ...args], {
      env: this.env(env), stdio: ['ignore', 'pipe', 'pipe'],
    });
    const program = {
      child,
      stderr: new LineLog(child.stderr),
      stdout: new LineLog(child.stdout),
      exited: new Promise((done) => child.on('exit', (code, signal) => done({ code, signal }))),
    };
    this.programs.push(program);
    return program;
  }

  // Starts the program on a desktop of its own (made if needed), which has no taskbar until
  // something becomes one; the program's output is read as launch() reads it.
  launchOn(desktop, args = []) {
    return this.launch([], { exe: probePath, windowsArgs: ['start-on', desktop, windowsPath(join(this.app, 'ostrel-desktop.exe')), ...args] });
  }

  // Runs the desktop probe (tests/windows/fixtures/desktop_probe.cpp); its JSON answer.
  async probe(...args) {
    const { stdout } = await run('timeout', ['-k', '5', '60', 'wine', probePath, ...args.map(String)], {
      env: this.env(), timeout: 70000,
    });
    return JSON.parse(stdout.trim().split('\n').pop());
  }

  async mainWindow() {
    return this.probe('window', APP_ID);
  }

  // The tray menu as it reads on the screen: a picture of it, read by tesseract.
  async trayMenuText() {
    const bmp = join(this.dir, 'tray-menu.bmp');
    rmSync(bmp, { force: true });
    await this.probe('menu', APP_ID, windowsPath(bmp));
    const png = join(this.dir, 'tray-menu.png');
    await run('convert', [bmp, '-resize', '400%', '-colorspace', 'Gray', png]);
    const { stdout } = await run('tesseract', [png, '-', '-l', 'spa', '--psm', '6'], { timeout: 60000 });
    return stdout.replace(/\u2026/g, '...').replace(/[ \t]+/g, ' ').trim();
  }

  // playwright-core on the same Chromium; the program's page once it shows. `fresh` connects
  // again: Playwright gives up on a page whose renderer crashed, even once it is reloaded.
  async page({ timeout = 60000, fresh = false } = {}) {
    if (fresh && this.browser) {
      await this.browser.close().catch(() => {});
      this.browser = null;
    }
    if (!this.browser) this.browser = await chromium.connectOverCDP(`http://${this.devtools}`);
    return waitFor(() => {
      for (const context of this.browser.contexts()) {
        for (const page of context.pages()) {
          if (page.url().startsWith(`${PAGE_ORIGIN}/`)) return page;
        }
      }
      return null;
    }, { timeout, what: 'the program\'s page in the browser' });
  }

  // The stand-in's report so far.
  report() {
    if (!existsSync(this.reportPath)) return [];
    return readFileSync(this.reportPath, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  // The breaches of WebView2's rules and the objects still held at the end, for one process.
  strictness(pid) {
    const lines = this.report().filter((r) => pid === undefined || r.pid === pid);
    return {
      violations: lines.filter((r) => r.kind === 'violation').map((r) => r.what),
      ends: lines.filter((r) => r.kind === 'end'),
    };
  }

  processes() {
    return processesIn(this.app);
  }

  async stop() {
    for (const p of this.programs) {
      if (p.child.exitCode === null && p.child.signalCode === null) p.child.kill('SIGKILL');
    }
    for (const p of processesIn(this.app)) {
      try {
        process.kill(p.pid, 'SIGKILL');
      } catch {
        // gone already
      }
    }
    await this.browser?.close().catch(() => {});
    this.chromium?.kill('SIGKILL');
    // The program registered this folder to start at login; the prefix is shared by every test.
    await run('timeout', ['-k', '5', '60', 'wine', 'reg', 'delete', RUN_KEY, '/v', 'Ostrel', '/f'], { env: this.env() })
      .catch(() => {});
    await sleep(200);
  }
}
