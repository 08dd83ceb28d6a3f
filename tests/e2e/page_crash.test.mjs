// A web process that keeps dying: the window reloads its page 3 times within 60 s, then shows a
// plain message in its place with "Reintentar", while the tray and the bridge go on; the button
// brings the page back.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { basename } from 'node:path';
import { allPids, exeOf, isAlive, readStat } from '../support/proc.mjs';
import { Session, waitFor } from './lib/session.mjs';
import {
  PageView, accessibleEnv, clickNode, hasHeading, startAccessibilityBus, waitForPage,
} from './lib/a11y.mjs';
import { theBridgeOf } from './lib/bridge.mjs';
import { trayItemName, trayStatusLine } from './lib/tray.mjs';

const WATCHED = 'Tu negocio est\u00e1 vigilado';
const MESSAGE = 'No se pudo mostrar la ventana.\nOstrel sigue vigilando tu negocio.';
const RELOADING = /^\[ostrel\] the page's web process ended \(reason \d+\); reloading it$/;
const GIVEN_UP = /^\[ostrel\] the page's web process ended \(reason \d+\) again; showing a message in its place/;

// The web processes the program runs, at any depth (WebKit may start them inside a sandbox).
function webProcessesOf(program) {
  const under = (pid, root) => {
    for (let p = pid, depth = 0; p > 1 && depth < 20; p = readStat(p)?.ppid ?? 0, depth++) {
      if (p === root) return true;
    }
    return false;
  };
  return allPids().filter((pid) => isAlive(pid) && basename(exeOf(pid) ?? '') === 'WebKitWebProcess'
    && under(pid, program.child.pid));
}

const oneWebProcess = (program, besides = []) => waitFor(() => {
  const found = webProcessesOf(program).filter((pid) => !besides.includes(pid));
  return found.length === 1 && found[0];
}, { timeout: 30000, what: 'the page\'s web process' });

// The message in the window's place, as a screen reader reads it.
const messageShown = (view) => view.nodes.find((n) => n.role === 'label' && (n.name === MESSAGE || n.text === MESSAGE))
  && view.nodes.find((n) => n.role === 'push button' && n.name === 'Reintentar');

let session;
let a11y;
before(async () => {
  session = await new Session().start({ width: 1280, height: 800 });
  a11y = await startAccessibilityBus(session);
});
after(async () => {
  a11y?.stop();
  await session?.stop();
});

test('after 3 reloads within 60 s the window shows the message; "Reintentar" brings the page back', async () => {
  const program = session.launch([], { env: { ...accessibleEnv, OSTREL_DEVBRIDGE_SCENARIO: 'watched' } });
  await waitForPage(session, hasHeading(WATCHED), { timeout: 60000, what: 'the status screen' });
  const bridge = await waitFor(() => theBridgeOf(program.child.pid), { what: 'the bridge' });
  const service = await trayItemName(session, program.child.pid);

  const killed = [];
  for (let reload = 1; reload <= 3; reload++) {
    const web = await oneWebProcess(program, killed);
    process.kill(web, 'SIGKILL');
    killed.push(web);
    await waitFor(() => program.stderr.count(RELOADING) === reload, { what: `reload ${reload}` });
    await waitForPage(session, hasHeading(WATCHED), { timeout: 60000, what: `the page after reload ${reload}` });
  }

  process.kill(await oneWebProcess(program, killed), 'SIGKILL');
  await program.stderr.waitFor(GIVEN_UP);
  const view = await waitForPage(session, messageShown, { what: 'the message in place of the page' });
  assert.equal(program.stderr.count(RELOADING), 3, 'no fourth reload');
  assert.deepEqual(webProcessesOf(program), [], 'no web process started again');
  await session.screenshot((await session.visibleWindows())[0], 'page-crash-message');

  // The program goes on watching.
  assert.equal(program.child.exitCode, null);
  assert.ok(isAlive(bridge), 'the same bridge runs');
  assert.match(await trayStatusLine(session, service), /^Conectado/);

  await clickNode(session, view.nodes.find((n) => n.role === 'push button' && n.name === 'Reintentar'));
  await program.stderr.waitFor('[ostrel] reloading the page, as asked');
  await waitForPage(session, hasHeading(WATCHED), { timeout: 60000, what: 'the page back' });
  assert.ok(!messageShown(await PageView.read(session)), 'the message is gone');
  await session.end(program);
});
