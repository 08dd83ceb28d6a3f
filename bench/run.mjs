// Runs every benchmark against one build and writes bench/results/latest.md (also printed).
//
//   node bench/run.mjs --build build/bench
//
// Normally started by bench/run.sh, which gives it a network namespace of its own so that
// port 8080 is the bench's. Settings (environment):
//   OSTREL_BENCH_QUICK=1          a short run: fewer runs, smaller files, 30 s of CPU
//   OSTREL_BENCH_SMOKE=1          every part once with tiny sizes (bench/smoke)
//   OSTREL_BENCH_REPORT=path      where the table goes (default bench/results/latest.md)
//   OSTREL_BENCH_CPU_SECONDS=n    length of the CPU window (default 300)
//   OSTREL_BENCH_MEMORY_SECONDS=n polling before the memory reading (default 60)
//   OSTREL_BENCH_COPIES=n         copies of each program in the steady run (default 3)
//   OSTREL_BENCH_START_RUNS=n     starts of each program (default 5)
//   OSTREL_BENCH_PARTS=a,b        only these parts: kill, verify, download, page, steady, starts
//                                 (default all; OSTREL_BENCH_PARTS=verify,download for the updater's)

import { execFileSync, spawn } from 'node:child_process';
import { cpus, loadavg, totalmem } from 'node:os';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { contenders } from './lib/contenders.mjs';
import { Desktop, waitFor } from './lib/desktop.mjs';
import { downloadBench, killTreeBench, signedFile, verifyBench } from './lib/micro.mjs';
import { buildBenchPage, pageBench } from './lib/page-bench.mjs';
import { killTree } from './lib/procs.mjs';
import { renderReport } from './lib/report.mjs';
import { startStaticServer, startTimingProxy } from './lib/servers.mjs';
import { measureStarts, measureSteady } from './lib/window-bench.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const BRIDGE_PORT = 8080;
const MiB = 1024 * 1024;
const began = Date.now();

function log(line) {
  process.stderr.write(`${line}\n`);
}

// Run counts and sizes of each mode; the full one takes about a quarter of an hour.
const MODES = {
  full: { cpuSeconds: 300, memorySeconds: 60, copies: 3, startRuns: 5, killRuns: 10, treeSize: 50, payloadMiB: 256,
    verifyRuns: 3, downloadRuns: 3, draws: 1000, polls: 10000, pollSecondsCap: 150 },
  quick: { cpuSeconds: 30, memorySeconds: 20, copies: 1, startRuns: 2, killRuns: 3, treeSize: 50, payloadMiB: 32,
    verifyRuns: 2, downloadRuns: 2, draws: 200, polls: 500, pollSecondsCap: 30 },
  // Every part once with tiny sizes, to show that nothing has rotted.
  smoke: { cpuSeconds: 3, memorySeconds: 3, copies: 1, startRuns: 1, killRuns: 1, treeSize: 5, payloadMiB: 1,
    verifyRuns: 1, downloadRuns: 1, draws: 20, polls: 20, pollSecondsCap: 30 },
};

const PARTS = ['kill', 'verify', 'download', 'page', 'steady', 'starts'];

function settingsFromEnv(env) {
  const mode = env.OSTREL_BENCH_SMOKE === '1' ? 'smoke' : env.OSTREL_BENCH_QUICK === '1' ? 'quick' : 'full';
  const num = (name, fallback) => (env[name] !== undefined && env[name] !== '' ? Number(env[name]) : fallback);
  const m = MODES[mode];
  const s = {
    ...m,
    mode,
    cpuSeconds: num('OSTREL_BENCH_CPU_SECONDS', m.cpuSeconds),
    memorySeconds: num('OSTREL_BENCH_MEMORY_SECONDS', m.memorySeconds),
    copies: num('OSTREL_BENCH_COPIES', m.copies),
    startRuns: num('OSTREL_BENCH_START_RUNS', m.startRuns),
    report: env.OSTREL_BENCH_REPORT || join(ROOT, 'bench', 'results', 'latest.md'),
    parts: new Set((env.OSTREL_BENCH_PARTS || PARTS.join(',')).split(',').map((p) => p.trim()).filter(Boolean)),
  };
  const unknown = [...s.parts].filter((p) => !PARTS.includes(p));
  if (unknown.length) throw new Error(`OSTREL_BENCH_PARTS: no part named ${unknown.join(', ')} (parts: ${PARTS.join(', ')})`);
  const copies = s.copies === 1 ? '1 copy' : `${s.copies} copies`;
  s.describe = `${mode} run: ${s.startRuns} starts of each program; ${copies} of each ` +
    `polling side by side, memory after ${s.memorySeconds} s, CPU over ${s.cpuSeconds} s; ${s.payloadMiB} MiB payload` +
    (s.parts.size < PARTS.length ? `; only ${[...s.parts].join(', ')}` : '');
  return s;
}

function args(argv) {
  const i = argv.indexOf('--build');
  return { build: resolve(i >= 0 ? argv[i + 1] : join(ROOT, 'build', 'bench')) };
}

const text = (cmd, a) => {
  try {
    return execFileSync(cmd, a, { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  } catch {
    return '';
  }
};

function machine() {
  const os = (readFileSync('/etc/os-release', 'utf8').match(/^PRETTY_NAME="?([^"\n]*)/m) ?? [])[1] ?? 'unknown system';
  return `${cpus()[0]?.model ?? 'unknown CPU'}, ${cpus().length} cores, ${(totalmem() / 1024 ** 3).toFixed(1)} GiB RAM, ` +
    `${os}, Linux ${text('uname', ['-r'])}`;
}

function commit() {
  const hash = text('git', ['-C', ROOT, 'rev-parse', '--short', 'HEAD']) || 'unknown';
  const dirty = text('git', ['-C', ROOT, 'status', '--porcelain', '--untracked-files=no']) !== '';
  return dirty ? `${hash} (with uncommitted changes in the tree)` : hash;
}

// The page's content policy, as the program of this build sends it.
function contentSecurityPolicy(build) {
  const settings = JSON.parse(readFileSync(join(build, 'generated', 'build_settings.json'), 'utf8'));
  return settings.contentSecurityPolicy;
}

function filesSize(dir) {
  let total = 0;
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) total += filesSize(p);
    else if (e.isFile()) total += statSync(p).size;
  }
  return total;
}

function strippedSize(file, workDir) {
  const copy = join(workDir, 'stripped');
  copyFileSync(file, copy);
  execFileSync('strip', ['--strip-all', copy]);
  const size = statSync(copy).size;
  rmSync(copy);
  return size;
}

function checkTools() {
  const missing = ['Xvfb', 'dbus-daemon', 'chromium', 'minisign', 'curl', 'openssl', 'strip', 'getconf', 'git']
    .filter((t) => text('sh', ['-c', `command -v ${t}`]) === '');
  if (missing.length) throw new Error(`missing tools: ${missing.join(', ')} (scripts/deps.sh installs them)`);
}

// The bridge every contender polls, steady on the "watched" scenario, behind the timing proxy. It
// runs from a copy: Ostrel stops a bridge running from its bundle that no copy of it started,
// as one an earlier copy left behind.
async function startSteadyBridge(bundleDir, workDir, origins, logFile) {
  const copy = join(workDir, 'steady-bridge');
  copyFileSync(join(bundleDir, 'bridge', 'ostrel-bridge'), copy);
  const bridge = spawn(copy, [], {
    env: { ...process.env, OSTREL_DEVBRIDGE_PORT: '0', OSTREL_DEVBRIDGE_SCENARIO: 'watched', OSTREL_DEVBRIDGE_ALLOW_ORIGIN: origins.join(',') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let port = null;
  let output = '';
  const take = (d) => {
    output += d;
    port ??= Number(output.match(/listening on http:\/\/127\.0\.0\.1:(\d+)/)?.[1]) || null;
  };
  bridge.stdout.setEncoding('utf8').on('data', take);
  bridge.stderr.setEncoding('utf8').on('data', (d) => { output += d; });
  await waitFor(() => port, { timeout: 15000, what: 'the dev bridge' }).catch((e) => {
    throw new Error(`${e.message}: ${output}`);
  });
  return { port, stop: async () => { await killTree(bridge.pid); writeFileSync(logFile, output); } };
}

async function main() {
  const { build } = args(process.argv);
  const settings = settingsFromEnv(process.env);
  const bundleDir = join(build, 'bundle');
  const benchDir = join(build, 'bench');
  for (const f of [join(bundleDir, 'ostrel-desktop'), join(bundleDir, 'bridge/ostrel-bridge'), join(benchDir, 'bench-bare-window'), join(build, 'ui-dist/index.html')]) {
    if (!existsSync(f)) throw new Error(`${f} is missing: build the bench preset first (make bench)`);
  }
  checkTools();
  const workDir = join(build, 'bench-work');
  rmSync(workDir, { recursive: true, force: true });
  const logDir = join(workDir, 'logs');
  mkdirSync(logDir, { recursive: true });

  const meta = {
    date: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    commit: commit(),
    machine: machine(),
    loadStart: loadavg()[0].toFixed(2),
    webkit: text('dpkg-query', ['-W', '-f=${Version}', 'libwebkit2gtk-4.1-0']) || 'unknown',
    chromium: text('chromium', ['--version']) || 'Chromium (version unknown)',
  };
  log(`bench: ${settings.describe}`);
  const phase = (name) => log(`bench: [${((Date.now() - began) / 1000).toFixed(0)} s] ${name}`);
  const notes = [];

  const sizes = {
    exe: strippedSize(join(bundleDir, 'ostrel-desktop'), workDir),
    bareExe: strippedSize(join(benchDir, 'bench-bare-window'), workDir),
    bareExeUnstripped: statSync(join(benchDir, 'bench-bare-window')).size,
    bundle: filesSize(bundleDir),
  };

  const csp = contentSecurityPolicy(build);
  const pageDir = join(workDir, 'bench-page');
  phase('bundling the page for the draw and heap benchmark');
  await buildBenchPage({ root: ROOT, outDir: pageDir });
  const appSite = await startStaticServer(join(build, 'ui-dist'), csp);
  const benchSite = await startStaticServer(pageDir, csp);
  const bridge = await startSteadyBridge(bundleDir, workDir, [appSite.origin, benchSite.origin], join(logDir, 'steady-bridge.log'));
  let proxy;
  try {
    proxy = await startTimingProxy({ port: BRIDGE_PORT, upstream: bridge.port });
  } catch (e) {
    throw new Error(`cannot listen on 127.0.0.1:${BRIDGE_PORT} (${e.code ?? e.message}); run through bench/run.sh, ` +
      'which gives the bench a network of its own, or stop what holds the port');
  }

  const micro = {};
  let starts = {};
  let steady = { results: {}, polls: 0, attributed: 0, elapsed: 0 };
  const desktop = new Desktop(workDir);
  try {
    const part = (name) => settings.parts.has(name);
    if (part('kill')) {
      phase(`kill_sidecar on a bridge with ${settings.treeSize} descendants`);
      micro.kill = { ...(await killTreeBench({ benchDir, runs: settings.killRuns, size: settings.treeSize })), size: settings.treeSize };
    }

    if (part('verify') || part('download')) {
      phase(`a ${settings.payloadMiB} MiB payload signed with minisign`);
      const payload = await signedFile(join(workDir, 'payload'), settings.payloadMiB * MiB);
      if (part('verify')) {
        phase('signature check against minisign -V');
        micro.verify = { ...(await verifyBench({ benchDir, payload, runs: settings.verifyRuns })), mib: settings.payloadMiB };
      }
      if (part('download')) {
        phase('download over loopback HTTPS against curl');
        micro.download = { ...(await downloadBench({ benchDir, payload, runs: settings.downloadRuns, workDir })), mib: settings.payloadMiB };
      }
      rmSync(join(workDir, 'payload'), { recursive: true, force: true });
    }

    if (part('page')) {
      phase('the page in Chromium (draws, then polls)');
      micro.page = await pageBench({ root: ROOT, site: benchSite, draws: settings.draws, polls: settings.polls, pollSecondsCap: settings.pollSecondsCap, log });
    }

    if (part('steady') || part('starts')) {
      await desktop.start(join(benchDir, 'bench-map-watch'), { tray: join(benchDir, 'bench-sni-watcher') });
      const all = contenders({ bundleDir, benchDir, appOrigin: appSite.origin });
      const list = [all.ours, all.bare, all.chromium];
      if (part('steady')) {
        // The window hidden, as the program lives in the tray, beside it shown: all at once,
        // so that every ratio compares programs that shared the same machine at the same time.
        const steadyList = [...list, all.oursHidden, all.bareHidden];
        phase(`${settings.copies} copies of each program polling side by side, windows shown and hidden`);
        steady = await measureSteady({ desktop, proxy, logDir, list: steadyList, copies: settings.copies, memorySeconds: settings.memorySeconds, cpuSeconds: settings.cpuSeconds, log });
      }
      if (part('starts')) {
        phase(`${settings.startRuns} starts of each program`);
        starts = await measureStarts({ desktop, proxy, logDir, list, runs: settings.startRuns, log });
      }
    }
  } finally {
    await desktop.stop();
    await proxy.close();
    await bridge.stop();
    await appSite.close();
    await benchSite.close();
  }

  if (process.env.OSTREL_BENCH_NETNS !== '1') notes.push('Ran without a network namespace of its own: another program on port 8080 could have disturbed it.');
  notes.push('In the steady run all copies of the three programs, and of Ostrel and the bare window started hidden, ran side by side. PSS counts a page shared by n processes as 1/n ' +
    'in each: the WebKitGTK libraries are shared by the Ostrel and bare-window copies alike, so their ratio is fair, but every ' +
    'figure is lower than a program running alone would show. The private (USS) line counts only pages no other process maps.');
  notes.push('Ostrel\'s own bridge service runs as in real life but is left out of its figures; every program polls one steady dev bridge ' +
    'behind a loopback proxy on port 8080 that notes when each request arrives.');
  const counts = ['ours', 'bare', 'chromium'].map((k) => steady.results[k]?.processes).filter((n) => n !== undefined);
  if (counts.length === 3) {
    notes.push(`Processes measured per copy: Ostrel ${counts[0]} (its bridge service left out), bare window ${counts[1]}, Chromium app ${counts[2]}.`);
  }
  meta.loadEnd = loadavg()[0].toFixed(2);
  meta.totalMinutes = ((Date.now() - began) / 60000).toFixed(1);
  const report = renderReport({ meta, settings, sizes, starts, steady, micro, notes });
  const out = settings.report;
  writeFileSync(out, `${report}\n`);
  process.stdout.write(`${report}\n`);
  log(`bench: written to ${out}; logs of every program in ${logDir}`);
}

main().catch((e) => {
  log(`bench: ${e.stack ?? e.message}`);
  process.exit(1);
});
