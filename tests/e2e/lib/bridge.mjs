// The bridge service as the end-to-end tests see it from outside: the processes the program
// started, what they run, and the dev bridge's control endpoint on loopback.

import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { basename } from 'node:path';

const BRIDGE = 'http://127.0.0.1:8080';

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { state: rest[0], ppid: Number(rest[1]) };
}

// The executable a process runs; a replaced file reads "<path> (deleted)".
export function exeOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

export function isAlive(pid) {
  try {
    return stat(pid).state !== 'Z';
  } catch {
    return false;
  }
}

// Live children of `parent` that run a file named ostrel-bridge.
export function bridgesOf(parent) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const pid = Number(name);
    try {
      const s = stat(pid);
      const exe = exeOf(pid);
      if (s.ppid === parent && s.state !== 'Z' && exe && basename(exe.replace(/ \(deleted\)$/, '')) === 'ostrel-bridge') {
        found.push(pid);
      }
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// Live processes that run a file inside `folder` (an installed bundle), whoever their parent is.
export function processesUnder(folder) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const exe = exeOf(name);
    if (exe && exe.startsWith(`${folder}/`) && isAlive(name)) found.push(Number(name));
  }
  return found;
}

// The one bridge the program runs, once there is exactly one.
export function theBridgeOf(parent) {
  const found = bridgesOf(parent);
  return found.length === 1 ? found[0] : null;
}

// Switches the dev bridge on port 8080 to another scenario.
export async function switchScenario(name) {
  const res = await fetch(`${BRIDGE}/__control/scenario`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name }),
  });
  if (!res.ok) throw new Error(`the dev bridge refused scenario ${name}: ${res.status} ${await res.text()}`);
}

// The scenario the bridge on port 8080 serves, or null while nothing answers.
export async function currentScenario() {
  try {
    const res = await fetch(`${BRIDGE}/__control/scenario`, { signal: AbortSignal.timeout(2000) });
    return res.ok ? (await res.json()).current ?? null : null;
  } catch {
    return null;
  }
}
