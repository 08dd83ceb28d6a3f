// A start at login before the taskbar is ready (Explorer can be slower than a program started
// from the Run key, and refuses icons meanwhile): the program goes on without its icon, the
// bridge runs, and the icon is added once the taskbar takes it, whether the taskbar announces
// itself with "TaskbarCreated" or the program's next try finds it ready.

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { APP_ID, WineSession, probePath, waitFor } from './lib/wine.mjs';

// A hung step fails its test instead of holding the whole layer.
const CASE = { timeout: 300000 };

const REFUSE_MS = 25000;
const cases = [
  { name: 'a taskbar that announces itself once ready', announce: 1 },
  { name: 'a taskbar that says nothing: the program tries again', announce: 0 },
];

describe('a taskbar not ready at login', () => {
  for (const [i, c] of cases.entries()) {
    test(c.name, CASE, async () => {
      const session = await new WineSession(`taskbar-${i}`).start();
      try {
        const desktop = `login-${i}`;
        const bar = session.launch([], { exe: probePath, windowsArgs: ['taskbar', desktop, APP_ID, REFUSE_MS, c.announce, 90000] });
        await bar.stdout.waitFor('{"ready":true}', 60000);
        const program = session.launchOn(desktop, ['--autostart']);
        await program.stderr.waitFor('[bridge] devbridge: OSTREL_MANAGED_BY_SHELL=1', 60000);
        assert.ok(program.stderr.find('the tray icon waits for the taskbar'), 'the taskbar refused the icon first');
        assert.equal(session.processes().filter((p) => p.command.includes('ostrel-bridge.exe')).length, 1,
          'the bridge runs without the icon');
        await bar.stdout.waitFor('"added"', 90000);
        assert.ok(bar.stdout.find('{"added":true}'), 'the icon reached the taskbar');
        await waitFor(() => program.stderr.find('the tray icon is in the taskbar now'), { what: 'the icon logged as added' });
      } finally {
        await session.stop();
      }
    });
  }
});
