// What /proc tells about a process. Every reader returns null for a process that is gone (or
// went while it was read) instead of throwing.

import { readFileSync, readdirSync, readlinkSync } from 'node:fs';

// The fields of /proc/<pid>/stat that the tests use. The command name may hold spaces and
// parentheses, so the fields are counted from its last ')'.
export function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { pid: Number(pid), state: f[0], ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

// The executable a process runs; a replaced file reads "<path> (deleted)".
export function exeOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

// argv[0] as the process was started.
export function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
  } catch {
    return null;
  }
}

export function environOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  } catch {
    return null;
  }
}

// Running and not yet reaped count as alive; a zombie does not.
export function isAlive(pid) {
  const s = readStat(pid);
  return s !== null && s.state !== 'Z';
}

// The ids of every process in /proc now.
export function allPids() {
  let names = [];
  try {
    names = readdirSync('/proc');
  } catch {
    // no /proc: no processes to see
  }
  return names.filter((n) => /^\d+$/.test(n)).map(Number);
}
