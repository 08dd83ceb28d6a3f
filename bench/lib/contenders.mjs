// The three programs whose start, memory and CPU are compared: the program itself, the bare
// WebKitGTK window (the limit of the design) and Debian's Chromium in app mode; the first two
// also with their windows hidden.

import { join } from 'node:path';
import { CHROMIUM, CHROMIUM_FLAGS } from '../../tests/support/chromium.mjs';

// What a Chromium-based tray companion would set as well: its window at the program's size, so
// both draw the same pixels, and its page kept polling every 3 s while covered or hidden.
// Without these Chromium slows the timers of covered windows (one poll in 15 s was seen), and
// would be measured doing less work than the others.
const APP_FLAGS = [
  '--window-size=420,560',
  '--disable-background-timer-throttling',
  '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding',
];

// `appOrigin`: where the static server offers the built page to Chromium.
export function contenders({ bundleDir, benchDir, appOrigin }) {
  return {
    ours: {
      key: 'ours',
      name: 'Ostrel',
      command: () => ({ program: join(bundleDir, 'ostrel-desktop'), args: [] }),
      // Its own bridge runs as in real life but on a free port, idle: every contender polls the
      // one steady bridge behind the timing proxy on 8080.
      env: { OSTREL_DEVBRIDGE_PORT: '0' },
      // The bridge service is another product; its process is not the program's cost.
      skipsBridge: join(bundleDir, 'bridge', 'ostrel-bridge'),
    },
    bare: {
      key: 'bare',
      name: 'Bare WebKitGTK window',
      command: () => ({ program: join(benchDir, 'bench-bare-window'), args: [] }),
      env: {},
    },
    // The same two started with their windows hidden: the program as it waits in the tray
    // after a login, against the bare window never shown.
    oursHidden: {
      key: 'oursHidden',
      name: 'Ostrel, window hidden',
      hidden: true,
      command: () => ({ program: join(bundleDir, 'ostrel-desktop'), args: ['--autostart'] }),
      env: { OSTREL_DEVBRIDGE_PORT: '0' },
      skipsBridge: join(bundleDir, 'bridge', 'ostrel-bridge'),
    },
    bareHidden: {
      key: 'bareHidden',
      name: 'Bare WebKitGTK window, hidden',
      hidden: true,
      command: () => ({ program: join(benchDir, 'bench-bare-window'), args: ['--hidden'] }),
      env: {},
    },
    chromium: {
      key: 'chromium',
      name: 'Chromium app',
      command: (root) => ({
        program: CHROMIUM,
        args: [`--app=${appOrigin}/`, `--user-data-dir=${join(root, 'chromium-profile')}`, ...CHROMIUM_FLAGS, ...APP_FLAGS],
      }),
      env: {},
    },
  };
}
