// Process trees under /proc: who descends from whom, their memory (PSS) and CPU time.

import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { allPids, exeOf, readStat } from '../../tests/support/proc.mjs';
import { sleep } from '../../tests/support/wait.mjs';

export { exeOf, readStat, sleep };

export const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

function allProcesses() {
  const list = [];
  for (const pid of allPids()) {
    const s = readStat(pid);
    if (s && s.state !== 'Z') list.push(s);
  }
  return list;
}

// The root and every live process below it (readers skip a root that has ended). A process for which `skip(pid)` is true is left
// out together with everything below it.
export function tree(root, skip = () => false) {
  const children = new Map();
  for (const p of allProcesses()) {
    if (!children.has(p.ppid)) children.set(p.ppid, []);
    children.get(p.ppid).push(p.pid);
  }
  const found = [];
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    if (pid !== root && skip(pid)) continue;
    found.push(pid);
    for (const c of children.get(pid) ?? []) stack.push(c);
  }
  return found;
}

// Proportional and private memory of each process, in bytes.
export function memoryByPid(pids) {
  const each = new Map();
  for (const pid of pids) {
    let text;
    try {
      text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    } catch {
      continue;
    }
    const kib = (field) => Number(text.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
    each.set(pid, { pss: kib('Pss') * 1024, uss: (kib('Private_Clean') + kib('Private_Dirty')) * 1024 });
  }
  return each;
}

// Proportional memory of one process by what is mapped: a file's path, "[heap]", "[anon]"…
export function pssByMapping(pid) {
  const each = new Map();
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return each;
  }
  let name = '[anon]';
  for (const line of text.split('\n')) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/);
    if (head) name = head[1].trim() || '[anon]';
    const pss = line.match(/^Pss:\s+(\d+) kB/);
    if (pss) each.set(name, (each.get(name) ?? 0) + Number(pss[1]) * 1024);
  }
  return each;
}

// The same, summed over the processes.
export function memoryOf(pids) {
  let pss = 0;
  let uss = 0;
  for (const m of memoryByPid(pids).values()) {
    pss += m.pss;
    uss += m.uss;
  }
  return { pss, uss };
}

// CPU time (user + system, in clock ticks) of each process.
export function cpuTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    const s = readStat(pid);
    if (s) ticks.set(pid, s.ticks);
  }
  return ticks;
}

// CPU seconds spent between two readings; a process that appeared meanwhile counts whole.
export function cpuSecondsBetween(before, after) {
  let ticks = 0;
  for (const [pid, t] of after) ticks += t - (before.get(pid) ?? 0);
  return ticks / CLK_TCK;
}

// SIGKILLs the root and everything below it, then waits until none of them runs.
export async function killTree(root, timeoutMs = 10000) {
  const pids = tree(root);
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (pids.every((pid) => { const s = readStat(pid); return !s || s.state === 'Z'; })) return true;
    await sleep(20);
  }
  return false;
}

// The process holding the TCP socket whose local port is `port`, among `pids`.
export function socketOwner(port, pids) {
  let inode = null;
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try {
      text = readFileSync(file, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length < 10) continue;
      if (parseInt(f[1].split(':')[1], 16) === port) inode = f[9];
    }
  }
  if (!inode || inode === '0') return null;
  const target = `socket:[${inode}]`;
  for (const pid of pids) {
    let fds = [];
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        if (readlinkSync(`/proc/${pid}/fd/${fd}`) === target) return pid;
      } catch {
        // closed meanwhile
      }
    }
  }
  return null;
}
