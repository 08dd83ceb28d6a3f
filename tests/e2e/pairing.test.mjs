// Pairing and the tray's status line with the real program and the bridge it starts itself:
// the pairing screen for an unpaired computer, the code typed as a user types it, the status
// screen and its summary in the tray, and the offline screens when the bridge stops answering.
// The page is read through the accessibility bus; every screen is kept as a screenshot.

import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { Session, sleep, waitFor } from './lib/session.mjs';
import { PageView, accessibleEnv, clickNode, hasHeading, startAccessibilityBus, waitForPage } from './lib/a11y.mjs';
import { TrayWatch, clickTrayEntry, trayItemName } from './lib/tray.mjs';
import { readScreen } from './lib/ocr.mjs';
import { bridgesOf, exeOf, isAlive, theBridgeOf } from './lib/bridge.mjs';

const CODE = '123456';
// What the dev bridge's "watched" scenario reports once paired.
const PLACE = 'Panader\u00eda La Espiga';
const SUMMARY = 'Conectado \u00b7 4 c\u00e1maras \u00b7 v1.5.13';

describe('pairing and the status line', () => {
  let session;
  let a11y;
  let program;
  let tray;
  let windowId;
  let bridge;

  before(async () => {
    session = await new Session().start({ width: 1280, height: 800 });
    a11y = await startAccessibilityBus(session);
  });

  after(async () => {
    tray?.stop();
    const pid = program?.child.pid;
    if (pid && program.child.exitCode === null) {
      // A stopped bridge must not outlive the test: wake it, then quit as the user does.
      for (const b of bridgesOf(pid)) process.kill(b, 'SIGCONT');
      const service = await trayItemName(session, pid, { timeout: 5000 }).catch(() => null);
      if (service) await clickTrayEntry(session, service, 3).catch(() => {});
      await Promise.race([program.exited, sleep(10000)]);
      for (const b of bridgesOf(pid)) process.kill(b, 'SIGKILL');
    }
    if (bridge && isAlive(bridge) && exeOf(bridge)?.includes('ostrel-bridge')) process.kill(bridge, 'SIGKILL');
    a11y?.stop();
    await session?.stop();
  });

  const shot = (name) => session.screenshot(windowId, name);

  test('an unpaired computer shows the pairing screen and the tray line "Sin vincular"', async () => {
    program = session.launch([], { env: { ...accessibleEnv, OSTREL_DEVBRIDGE_SCENARIO: 'unpaired', OSTREL_DEVBRIDGE_CODE: CODE } });
    const pid = program.child.pid;
    [windowId] = await waitFor(() => session.visibleWindows().then((w) => w.length && w), { what: 'the main window' });
    tray = await TrayWatch.start(session, await trayItemName(session, pid));
    bridge = await waitFor(() => theBridgeOf(pid), { timeout: 30000, what: 'the bridge the program starts' });

    await tray.waitForLabel('Sin vincular', { timeout: 60000 });
    const view = await waitForPage(session, hasHeading('Conecta tu negocio'), { timeout: 60000, what: 'the pairing screen' });
    assert.ok(view.find({ text: 'Ingresa el c\u00f3digo de 6 d\u00edgitos que ves en tu panel de Ostrel.' }), String(view));
    const field = view.find({ name: 'C\u00f3digo de 6 d\u00edgitos' });
    assert.ok(field, `the code field (${view})`);
    assert.equal(field.text, '');
    assert.equal(view.button('Conectar')?.enabled, true);
    await shot('pairing-screen');
  });

  test('typing the code pairs; the status screen follows and the tray reads the summary with the version', async () => {
    const from = tray.labels.length;
    let view = await PageView.read(session);
    const field = view.find({ name: 'C\u00f3digo de 6 d\u00edgitos' });
    await clickNode(session, field);
    await session.xdotool('type', '--delay', '120', CODE);
    view = await waitForPage(session, (v) => v.find({ name: 'C\u00f3digo de 6 d\u00edgitos' })?.text === CODE,
      { what: 'the typed code in the field' });
    assert.equal(view.heading(), 'Conecta tu negocio', 'typing alone sends nothing');
    await shot('pairing-typed');
    await session.xdotool('key', 'Return');

    view = await waitForPage(session, hasHeading('Tu negocio est\u00e1 vigilado'), { timeout: 30000, what: 'the status screen' });
    assert.ok(view.find({ text: PLACE }), `the place in the header (${view})`);
    assert.ok(view.find({ role: 'list item', match: /^C\u00e1maras\s+4 con imagen/ }), String(view));
    await tray.waitForLabel(SUMMARY, { from, timeout: 30000 });
    assert.ok(!tray.labels.slice(from).some((l) => l.startsWith('Iniciando') || l.startsWith('Servicio')),
      `no offline line on the way: ${JSON.stringify(tray.labels)}`);
    await shot('status-screen');
  });

  test('a bridge that stops answering turns the line into "Iniciando\u2026", then "Servicio sin responder"', async () => {
    const from = tray.labels.length;
    // Stopped, not ended: the supervisor sees a live child and has nothing to restart.
    process.kill(bridge, 'SIGSTOP');

    const starting = await tray.waitForLabel('Iniciando\u2026', { from, timeout: 30000 });
    // This screen lasts two polls only: taken at once (after the paint that follows the label),
    // the screenshot is read afterwards.
    await sleep(300);
    const startingShot = await shot('offline-starting');
    const words = await readScreen(session, { file: startingShot });
    assert.match(words, /Estamos iniciando/, words);
    assert.match(words, /Un momento mientras encendemos todo\./, words);

    await tray.waitForLabel('Servicio sin responder', { from: starting + 1, timeout: 30000 });
    const view = await waitForPage(session, hasHeading('El servicio no responde'), { what: 'the unresponsive screen' });
    assert.ok(view.find({ match: /^Ostrel no est\u00e1 funcionando en este equipo\./ }), String(view));
    await shot('offline-unresponsive');
    assert.deepEqual(tray.labels.slice(from), ['Iniciando\u2026', 'Servicio sin responder']);
    assert.deepEqual(bridgesOf(program.child.pid), [bridge], 'the same bridge, never restarted');

    // Answering again, the bridge brings the status screen and the summary back.
    process.kill(bridge, 'SIGCONT');
    await tray.waitForLabel(SUMMARY, { from: from + 2, timeout: 30000 });
    await waitForPage(session, hasHeading('Tu negocio est\u00e1 vigilado'), { what: 'the status screen again' });
    assert.ok(isAlive(bridge));
  });
});
