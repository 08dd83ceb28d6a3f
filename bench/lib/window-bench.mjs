// Start, memory and CPU of each contender, measured in the same run so the ratios hold on a
// noisy machine.

import { realpathSync } from 'node:fs';
import { basename, join } from 'node:path';
import { waitFor } from './desktop.mjs';
import { CLK_TCK, cpuSecondsBetween, cpuTicks, exeOf, memoryByPid, memoryOf, pssByMapping, sleep, socketOwner, tree } from './procs.mjs';

const NS_PER_MS = 1_000_000n;
const toMs = (ns) => Number(ns / 1000n) / 1000;

// Which part of a WebKitGTK program a process is, for the breakdown of where its cost goes.
const ROLES = ['main', 'web', 'network'];
function roleOf(pid, instance) {
  if (pid === instance.pid) return 'main';
  const exe = basename(exeOf(pid) ?? '');
  if (exe === 'WebKitWebProcess') return 'web';
  if (exe === 'WebKitNetworkProcess') return 'network';
  return 'other';
}

// Sums a per-process figure by role: { main: …, web: …, network: …, other: … }.
function byRole(instance, perPid) {
  const sums = { main: 0, web: 0, network: 0, other: 0 };
  for (const [pid, v] of perPid) sums[roleOf(pid, instance)] += v;
  return sums;
}

// The contender's processes: its own and its web views', not the bridge service it supervises.
export function treeOf(instance) {
  const skip = instance.contender.skipsBridge;
  if (!skip) return tree(instance.pid);
  const bridge = realpathSync(skip);
  return tree(instance.pid, (pid) => exeOf(pid) === bridge);
}

// Starts one contender and waits until its page has asked for /status and its window is up.
async function startOne({ desktop, proxy, logDir, contender, label, timeout, launched = [] }) {
  const instance = await desktop.launch(contender, join(logDir, `${label}.log`));
  launched.push(instance);
  try {
    const first = await waitFor(() => proxy.firstStatusAfter(instance.startedAt), { timeout, what: `the first /status of ${label}` });
    instance.firstStatusAt = first.at;
    instance.statusMs = toMs(first.at - instance.startedAt);
    if (contender.hidden) {
      // A window that shows after all would make the figure one of a shown window.
      await sleep(1000);
      if (desktop.firstWindowAfter(instance.startedAt)) throw new Error(`${label} showed a window though started hidden`);
      return instance;
    }
    const mapped = await waitFor(() => desktop.firstWindowAfter(instance.startedAt), { timeout, what: `the window of ${label}` });
    instance.mappedMs = toMs(mapped.at - instance.startedAt);
    return instance;
  } catch (e) {
    launched.splice(launched.indexOf(instance), 1);
    await instance.stop();
    throw e;
  }
}

// Each contender started `runs` times, in turns, one program at a time.
export async function measureStarts({ desktop, proxy, logDir, list, runs, timeout = 90000, log }) {
  const results = Object.fromEntries(list.map((c) => [c.key, { status: [], mapped: [], failures: [] }]));
  for (let r = 0; r < runs; r++) {
    for (const contender of list) {
      const label = `start-${contender.key}-${r + 1}`;
      try {
        const instance = await startOne({ desktop, proxy, logDir, contender, label, timeout });
        results[contender.key].status.push(instance.statusMs);
        results[contender.key].mapped.push(instance.mappedMs);
        log(`  ${label}: first /status ${instance.statusMs.toFixed(0)} ms, window ${instance.mappedMs.toFixed(0)} ms`);
        await instance.stop();
      } catch (e) {
        results[contender.key].failures.push(e.message);
        log(`  ${label}: ${e.message}`);
      }
      await sleep(500);
    }
  }
  return results;
}

// `copies` of every contender running side by side against the steady bridge: memory of each
// after `memorySeconds` of polling, CPU of each over `cpuSeconds` once all are up.
export async function measureSteady({ desktop, proxy, logDir, list, copies, memorySeconds, cpuSeconds, settleSeconds = 10, timeout = 120000, log }) {
  const instances = [];
  // Which contender opened each client connection, looked up while the socket is open.
  const connections = [];
  // Each tree is a walk over all of /proc; walked for every instance on every connection, it
  // held up the proxy's loop long enough, with 15 programs on a busy machine, for polls to time
  // out. A tree read in the last few seconds does as well.
  const trees = new Map();
  const recentTree = (x) => {
    const known = trees.get(x);
    if (known && Date.now() - known.at < 5000) return known.pids;
    const pids = treeOf(x);
    trees.set(x, { at: Date.now(), pids });
    return pids;
  };
  proxy.setOnConnection((c) => {
    connections.push(c);
    setImmediate(() => {
      c.instance = instances.find((x) => socketOwner(c.remotePort, recentTree(x)) !== null) ?? null;
    });
  });
  const results = Object.fromEntries(list.map((c) => [c.key, { pss: [], uss: [], cpu: [], cpuPercent: [], polls: [], failures: [] }]));
  const memoryTimers = [];
  try {
    for (let i = 0; i < copies; i++) {
      for (const contender of list) {
        const label = `steady-${contender.key}-${i + 1}`;
        try {
          const instance = await startOne({ desktop, proxy, logDir, contender, label, timeout, launched: instances });
          log(`  ${label} polling (pid ${instance.pid})`);
          memoryTimers.push(new Promise((done) => {
            const wait = Number(instance.firstStatusAt + BigInt(memorySeconds * 1000) * NS_PER_MS - process.hrtime.bigint()) / 1e6;
            setTimeout(() => {
              const each = memoryByPid(treeOf(instance));
              instance.memory = memoryOf(each.keys());
              instance.pssByRole = byRole(instance, [...each].map(([pid, m]) => [pid, m.pss]));
              instance.processes = each.size;
              instance.mappings = pssByMapping(instance.pid);
              done();
            }, Math.max(0, wait));
          }));
        } catch (e) {
          results[contender.key].failures.push(e.message);
          log(`  ${label}: ${e.message}`);
        }
      }
    }
    await sleep(settleSeconds * 1000);

    const before = new Map(instances.map((x) => [x, cpuTicks(treeOf(x))]));
    const from = process.hrtime.bigint();
    log(`  all up; CPU over ${cpuSeconds} s from now, memory ${memorySeconds} s after each one's first poll`);
    await sleep(cpuSeconds * 1000);
    const to = process.hrtime.bigint();
    const elapsed = Number(to - from) / 1e9;
    await Promise.all(memoryTimers);

    const connectionOwner = new Map(connections.filter((c) => c.instance).map((c) => [c.id, c.instance]));
    const polls = proxy.statusBetween(from, to);

    for (const x of instances) {
      const after = cpuTicks(treeOf(x));
      const cpu = cpuSecondsBetween(before.get(x), after);
      const r = results[x.contender.key];
      const cpuByRole = byRole(x, [...after].map(([pid, t]) => [pid, (t - (before.get(x).get(pid) ?? 0)) / CLK_TCK]));
      for (const role of ROLES) {
        (r[`cpu_${role}`] ??= []).push(cpuByRole[role]);
        if (x.pssByRole) (r[`pss_${role}`] ??= []).push(x.pssByRole[role]);
      }
      r.cpu.push(cpu);
      r.cpuPercent.push((cpu / elapsed) * 100);
      if (x.memory) {
        r.pss.push(x.memory.pss);
        r.uss.push(x.memory.uss);
      }
      r.processes = x.processes;
      // One copy's main process, mapping by mapping, for the breakdown of what the program adds.
      if (x.mappings && !r.mappings) r.mappings = x.mappings;
      const seen = polls.filter((p) => connectionOwner.get(p.connection) === x).length;
      r.polls.push(seen);
    }
    return { results, elapsed, polls: polls.length, attributed: polls.filter((p) => connectionOwner.has(p.connection)).length };
  } finally {
    proxy.setOnConnection(() => {});
    for (const x of instances) await x.stop();
  }
}
