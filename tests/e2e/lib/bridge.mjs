// The bridge service as the end-to-end tests see it from outside: the processes the program
// started, what they run, and the dev bridge's control endpoint on loopback.

import { basename } from 'node:path';
import { allPids, exeOf, isAlive, readStat } from '../../support/proc.mjs';

export { exeOf, isAlive };

const BRIDGE = 'http://127.0.0.1:8080';

// Live children of `parent` that run a file named ostrel-bridge.
export function bridgesOf(parent) {
  return allPids().filter((pid) => {
    const s = readStat(pid);
    const exe = exeOf(pid);
    return s?.ppid === parent && s.state !== 'Z' && exe && basename(exe.replace(/ \(deleted\)$/, '')) === 'ostrel-bridge';
  });
}

// Live processes that run a file inside `folder` (an installed bundle), whoever their parent is.
export function processesUnder(folder) {
  return allPids().filter((pid) => exeOf(pid)?.startsWith(`${folder}/`) && isAlive(pid));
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
