// "Salir" while an update downloads, with the ASan build: the exit request stops the download,
// the end of the loop waits for the updater's workers, and the program ends with status 0,
// without a sanitizer report and without a bridge left behind.
//
// The ASan build (make test-cpp, or make test-e2e, builds it) updates from its own loopback source
// (cmake/local_updates.cmake); this test serves it a slow release on that address.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, processesOf, sleep, waitFor } from './lib/session.mjs';
import { clickTrayEntry, trayItemName } from './lib/tray.mjs';
import { UpdateServer, middayTimeZone, packRelease } from './lib/updates.mjs';

const asanBundle = join(import.meta.dirname, '..', '..', 'build', 'asan', 'bundle');
const settingsFile = join(asanBundle, '..', 'local-updates', 'settings.json');
const ready = existsSync(join(asanBundle, 'ostrel-desktop')) && existsSync(settingsFile);

let work;
let server;
let session;

before(async () => {
  if (!ready) return;
  const settings = JSON.parse(readFileSync(settingsFile, 'utf8'));
  work = mkdtempSync(join(tmpdir(), 'ostrel-e2e-quit-'));
  // A small bundle made big by a file of noise, so that the paced download lasts minutes.
  const tiny = join(work, 'tiny');
  mkdirSync(join(tiny, 'bridge'), { recursive: true });
  writeFileSync(join(tiny, 'ostrel-desktop'), '#!/bin/sh\necho "Ostrel 1.5.14"\n', { mode: 0o755 });
  writeFileSync(join(tiny, 'bridge', 'ostrel-bridge'), '#!/bin/sh\nexec sleep 600\n', { mode: 0o755 });
  server = await new UpdateServer(settings).start();
  server.publish('slow', await packRelease({
    bundle: tiny, out: join(work, 'slow'), version: '1.5.14', secretKey: settings.secretKey,
    publicKey: settings.publicKey, baseUrl: server.baseUrl('slow'),
    marker: { name: 'noise.bin', text: randomBytes(3 * 1024 * 1024).toString('base64') },
  }));
  server.offer('slow');
  server.setPace({ chunk: 16 * 1024, everyMs: 500 });
  session = await new Session().start();
});

after(async () => {
  await session?.stop();
  await server?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('"Salir" during a slow update download ends with status 0 and leaves nothing (ASan build)',
  { skip: ready ? false : 'needs the ASan build (make test-cpp)' }, async () => {
    const bridge = join(asanBundle, 'bridge', 'ostrel-bridge');
    const program = session.launch([], {
      path: join(asanBundle, 'ostrel-desktop'),
      env: {
        OSTREL_DEVBRIDGE_SCENARIO: 'update-request',
        TZ: middayTimeZone(),
        ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=1',
        UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1',
      },
    });
    // The bridge asks for 1.5.14: the page checks, finds it and starts downloading at once.
    await waitFor(() => server.downloads('slow') === 1, { timeout: 120000, what: 'the download under way' })
      .catch((e) => {
        throw new Error(`${e.message}; requests: ${server.requests.join(' ')}; log: ${program.stderr.text().slice(-2000)}`);
      });
    await sleep(2000);
    const service = await trayItemName(session, program.child.pid);
    await clickTrayEntry(session, service, 3);
    const end = await Promise.race([program.exited, sleep(60000).then(() => 'still running')]);
    assert.deepEqual(end, { code: 0, signal: null }, program.stderr.text().slice(-3000));
    const text = program.stderr.text();
    assert.doesNotMatch(text, /AddressSanitizer|runtime error|LeakSanitizer/);
    assert.deepEqual(processesOf(bridge), [], 'no bridge left');
  });
