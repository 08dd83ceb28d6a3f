// The window shows the program's own page and nothing else: a file or a link dropped on it from
// another GTK program is refused with a log line, and the page goes on polling the bridge (the
// tray's status line still follows a change of the bridge's scenario).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { collectLines } from '../support/lines.mjs';
import { Session, helperPath, sleep, waitFor } from './lib/session.mjs';
import { switchScenario } from './lib/bridge.mjs';
import { trayItemName, trayStatusLine } from './lib/tray.mjs';

let session;
let work;
let dragSource;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'ostrel-e2e-drop-'));
  dragSource = helperPath('drag_source');
  session = await new Session().start({ width: 1280, height: 800 });
});

after(async () => {
  await session?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Drags from the source window's middle to the program's window's middle with the pointer, as a
// person does; resolves once the source says the drag has ended.
async function dragOnto(windowId, uri) {
  const source = spawn(dragSource, [uri], { env: session.env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = collectLines(source.stdout);
  try {
    await waitFor(() => lines.includes('ready'), { what: 'the drag source window' });
    await sleep(300);
    const target = await session.geometry(windowId);
    const x = target.x + Math.round(target.width / 2);
    const y = target.y + Math.round(target.height / 2);
    await session.xdotool('mousemove', 100, 60, 'mousedown', 1);
    for (const [dx, dy] of [[10, 5], [30, 15], [60, 30]]) await session.xdotool('mousemove', 100 + dx, 60 + dy);
    for (let step = 1; step <= 8; step++) {
      await session.xdotool('mousemove', Math.round(160 + ((x - 160) * step) / 8), Math.round(90 + ((y - 90) * step) / 8));
      await sleep(60);
    }
    await sleep(300);
    await session.xdotool('mousemove', x + 3, y + 3);
    await sleep(300);
    await session.xdotool('mouseup', 1);
    await waitFor(() => lines.includes('drag ended'), { what: 'the end of the drag' });
  } finally {
    source.kill('SIGKILL');
  }
}

// A drag driven by synthetic pointer events can end before the target saw it on a loaded
// machine; it is tried again, up to three times, until the program says it refused the drop.
async function dropUntilRefused(program, windowId, uri) {
  const line = `[ostrel] navigation refused: ${uri}`;
  for (let attempt = 1; ; attempt++) {
    await dragOnto(windowId, uri);
    try {
      await program.stderr.waitFor(line, 10000);
      return;
    } catch (e) {
      if (attempt === 3) throw e;
    }
  }
}

test('a file or a link dropped on the window is refused and the page keeps polling', async () => {
  const program = session.launch([], { env: { OSTREL_DEVBRIDGE_SCENARIO: 'watched' } });
  const [id] = await waitFor(() => session.visibleWindows().then((w) => w.length && w), { what: 'the main window' });
  const service = await trayItemName(session, program.child.pid);
  const trayReads = (pattern, what) => waitFor(async () => pattern.test(await trayStatusLine(session, service)),
    { what, timeout: 30000 });
  await trayReads(/^Conectado \u00b7 4 c\u00e1maras/, 'the page drawing the watched status');

  const file = join(work, 'notas.txt');
  writeFileSync(file, 'una nota cualquiera\n');
  const fileUri = `file://${file}`;
  await dropUntilRefused(program, id, fileUri);
  const link = 'http://127.0.0.1:9/otra-pagina';
  await dropUntilRefused(program, id, link);

  // Still the program's page, still polling: a new scenario reaches the tray.
  await switchScenario('no-cameras');
  await trayReads(/^Conectado \u00b7 sin c\u00e1maras/, 'the tray following the bridge after the drops');
  assert.equal(program.child.exitCode, null);
  await session.end(program);
});
