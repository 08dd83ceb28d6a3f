// The program keeps its bridge service running: the bundled bridge is started as its child
// with OSTREL_MANAGED_BY_SHELL=1, its lines reach the program's standard error with their
// prefixes, and a bridge killed from outside is back about 2 seconds later.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { environOf, readStat } from '../support/proc.mjs';
import { Session, bundleDir, processesOf, waitFor } from './lib/session.mjs';

const bridgePath = join(bundleDir, 'bridge', 'ostrel-bridge');

// The bridges whose parent is the program.
function bridgesOf(program) {
  return processesOf(bridgePath).filter((pid) => readStat(pid)?.ppid === program.child.pid);
}

const oneBridgeOf = (program, what) => waitFor(() => {
  const found = bridgesOf(program);
  return found.length === 1 && found[0];
}, { what, timeout: 20000 });

let session;
let program;
before(async () => {
  session = await new Session().start();
  program = session.launch(['--autostart']);
});
after(async () => {
  // Killed by stop(), the program takes its bridge with it; stop() makes sure it is gone.
  await session?.stop();
});

test('the bundled bridge runs as the program\'s child, marked as managed, its lines relayed with prefixes', async () => {
  const bridge = await oneBridgeOf(program, 'the bridge started by the program');
  assert.ok(environOf(bridge).includes('OSTREL_MANAGED_BY_SHELL=1'));
  await program.stderr.waitFor(/^\[bridge\] /);

  // A request the bridge refuses is a line on its standard error.
  await waitFor(() => fetch('http://127.0.0.1:8080/no-such-path').then((r) => r.status === 404),
    { what: 'the bridge answering' });
  await program.stderr.waitFor(/^\[bridge:err\] /);
});

test('a bridge killed from outside is started again about 2 s later, with the restart line', async () => {
  const first = await oneBridgeOf(program, 'the running bridge');
  const relayedBefore = program.stderr.count(/^\[bridge\] /);
  process.kill(first, 'SIGKILL');
  const killedAt = Date.now();

  await program.stderr.waitFor('[ostrel] sidecar terminated: None');
  const restart = await program.stderr.waitFor(/^\[ostrel\] el servicio murió tras /);
  assert.match(restart, /^\[ostrel\] el servicio murió tras \d+s — reintento #1 en 2s$/);
  const second = await waitFor(() => {
    const found = bridgesOf(program).filter((pid) => pid !== first);
    return found.length === 1 && found[0];
  }, { what: 'a new bridge', timeout: 20000 });
  assert.ok(Date.now() - killedAt >= 1500, 'the new bridge waited out the delay');
  assert.notEqual(second, first);

  // The lines come in this order, and the new bridge speaks again.
  const lines = program.stderr.lines;
  assert.ok(lines.indexOf('[ostrel] sidecar terminated: None') < lines.indexOf(restart));
  await waitFor(() => program.stderr.count(/^\[bridge\] /) > relayedBefore, { what: 'the new bridge\'s first line' });
});
