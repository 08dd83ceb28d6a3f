// The bridge never outlives the program: killed outright, the program takes its bridge with it;
// and a bridge an earlier copy left running from the bundle (a copy from before this rule, say)
// is stopped at the next start, so that exactly one bridge runs and answers.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { isAlive, readStat } from '../support/proc.mjs';
import { Session, bundleDir, processesOf, waitFor } from './lib/session.mjs';
import { theBridgeOf } from './lib/bridge.mjs';

const bridgePath = join(bundleDir, 'bridge', 'ostrel-bridge');

const answers = () => fetch('http://127.0.0.1:8080/status', { signal: AbortSignal.timeout(2000) })
  .then((r) => r.ok, () => false);

let session;
before(async () => {
  session = await new Session().start();
});
after(async () => {
  await session?.stop();
});

test('a program killed outright takes its bridge with it', async () => {
  const program = session.launch(['--autostart']);
  const bridge = await waitFor(() => theBridgeOf(program.child.pid), { timeout: 20000, what: 'the bridge' });
  await waitFor(answers, { what: 'the bridge answering' });

  program.child.kill('SIGKILL');
  await program.exited;
  await waitFor(() => !isAlive(bridge), { timeout: 20000, what: 'the bridge gone with the program' });
  assert.deepEqual(processesOf(bridgePath), [], 'no bridge from the bundle runs');
});

test('a bridge left running from the bundle is stopped before the program starts its own', async () => {
  // As a crashed copy would leave it: running from the bundle, its parent gone (here: never the
  // program), answering on the bridge's port.
  const left = spawn(bridgePath, [], { env: session.env, stdio: 'ignore', detached: true });
  left.unref();
  await waitFor(answers, { what: 'the left bridge answering' });

  const program = session.launch(['--autostart']);
  const line = await program.stderr.waitFor(/^\[ostrel\] stopped a bridge an earlier copy left running: /, 20000);
  assert.equal(line, `[ostrel] stopped a bridge an earlier copy left running: process ${left.pid}`);
  await waitFor(() => !isAlive(left.pid), { what: 'the left bridge gone' });

  const own = await waitFor(() => theBridgeOf(program.child.pid), { timeout: 20000, what: 'the program\'s bridge' });
  await waitFor(answers, { what: 'the program\'s bridge answering' });
  assert.deepEqual(processesOf(bridgePath), [own], 'exactly one bridge runs, the program\'s');
  assert.equal(readStat(own).ppid, program.child.pid);
  // It kept the port: it did not end and was not started again.
  assert.equal(program.stderr.find('[ostrel] sidecar terminated'), undefined, program.stderr.text());
  await session.end(program);
});
