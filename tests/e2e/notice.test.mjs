// The owner notices without opening the window: the real program in a private session, its
// tray icon's picture and tooltip read over the session bus as a panel reads them while the
// dev bridge changes scenario, and its desktop notifications as a stand-in notification
// service on the same bus receives them, grace time and click included.

import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { switchScenario } from './lib/bridge.mjs';
import { Session, bundleDir, killBridgesOf, sleep, waitFor } from './lib/session.mjs';
import {
  clickTrayEntry, dominantTone, startHelper, startSniWatcher, trayPixmap, trayTooltip,
} from './lib/tray.mjs';

const GRACE_MS = 60_000;
const NONE_HEADLINE = 'Ninguna c\u00e1mara env\u00eda imagen';
const WATCHED_HEADLINE = 'Tu negocio est\u00e1 vigilado';
const WATCHED_DETAIL = 'Puedes cerrar esta ventana: Ostrel sigue trabajando en segundo plano.';

const unescape = (text) => text.replace(/\\(t|n|\\)/g, (_, c) => ({ t: '\t', n: '\n', '\\': '\\' })[c]);

// The notifications the stand-in has received, in order.
function received(service) {
  return service.lines.filter((l) => l.startsWith('notify\t')).map((l) => {
    const [, id, replaces, app, summary, body, actions] = l.split('\t');
    return { id: Number(id), replaces: Number(replaces), app: unescape(app), summary: unescape(summary),
      body: unescape(body), actions: actions ? actions.split(',') : [] };
  });
}

// Follows the item's NewIcon signals.
function watchNewIcon(session, service) {
  const monitor = spawn('gdbus', ['monitor', '--session', '--dest', service, '--object-path', '/StatusNotifierItem'],
    { env: session.env, stdio: ['ignore', 'pipe', 'ignore'] });
  session.children.push(monitor);
  const watch = { count: 0, monitoring: false };
  monitor.stdout.setEncoding('utf8');
  monitor.stdout.on('data', (chunk) => {
    if (chunk.includes('Monitoring')) watch.monitoring = true;
    watch.count += chunk.split('org.kde.StatusNotifierItem.NewIcon').length - 1;
  });
  return watch;
}

describe('the tray shows the verdict and the desktop is told when watching stops and resumes', () => {
  let session;
  let program;
  let service;
  let notifications;

  before(async () => {
    killBridgesOf(bundleDir);
    session = await new Session().start();
    const watcher = startSniWatcher(session);
    notifications = startHelper(session, 'notification_server');
    await Promise.all([watcher.ready(), notifications.ready()]);
    program = session.launch(['--autostart']);
    service = await waitFor(() => watcher.registered()[0], { what: 'the item registered' });
  });
  after(async () => {
    await session?.stop();
    killBridgesOf(bundleDir);
  });

  // Waits until the tooltip matches and the picture has the tone; returns the tooltip.
  async function shown(pattern, tone) {
    let last;
    return waitFor(async () => {
      const tooltip = await trayTooltip(session, service);
      const pixmap = await trayPixmap(session, service);
      last = { tooltip, tone: pixmap && dominantTone(pixmap.rgba), size: pixmap && `${pixmap.width}x${pixmap.height}` };
      return pattern.test(tooltip ?? '') && last.tone === tone && tooltip;
    }, { what: `${pattern} in ${tone}`, timeout: 30000, interval: 250 }).catch((e) => {
      throw new Error(`${e.message}; read ${JSON.stringify(last)}`);
    });
  }

  test('the icon takes the tone of each verdict, changes only with it, and the tooltip says the label', async () => {
    assert.equal(await shown(/^Sin vincular$/, 'warn'), 'Sin vincular');
    const newIcon = watchNewIcon(session, service);
    await waitFor(() => newIcon.monitoring, { what: 'gdbus monitor on the item' });

    await switchScenario('watched');
    await shown(/^Conectado \u00b7 \d+ c\u00e1maras( \u00b7 v.+)?$/, 'ok');
    await waitFor(() => newIcon.count === 1, { what: 'one NewIcon for the new tone' });
    await switchScenario('equipment-hot-gpu'); // other facts, the same verdict
    await sleep(7000);
    assert.equal(newIcon.count, 1, 'polls with the same tone change no picture');

    await switchScenario('cameras-auth');
    await shown(/^Conectado \u00b7 \d+ de \d+ c\u00e1maras/, 'warn');
    await switchScenario('camera-detail-missing');
    await shown(/^Conectado/, 'muted');
    await waitFor(() => newIcon.count === 3, { what: 'a NewIcon per tone' });
    assert.deepEqual(received(notifications), [], 'no notification for any of these');
  });

  test('a notification once nothing is watched past the grace time, one when watched again, and a click opens the window', async () => {
    await switchScenario('cameras-unreachable');
    await shown(/ninguna c\u00e1mara responde/, 'danger');
    const down = Date.now();
    await sleep(GRACE_MS - 8000);
    assert.deepEqual(received(notifications), [], 'nothing within the grace time');

    const [stopped] = await waitFor(() => received(notifications).length > 0 && received(notifications),
      { what: 'the notification', timeout: 30000, interval: 250 });
    const after = Date.now() - down;
    assert.ok(after >= GRACE_MS - 4000 && after <= GRACE_MS + 15000, `sent ${after} ms after the danger was shown`);
    assert.equal(stopped.summary, NONE_HEADLINE);
    assert.match(stopped.body, /^Las c\u00e1maras .+\.$/);
    assert.ok(stopped.actions.includes('default'), `a click is an action: ${stopped.actions}`);
    await sleep(7000);
    assert.equal(received(notifications).length, 1, 'one per change');

    await switchScenario('watched');
    const back = await waitFor(() => received(notifications)[1], { what: 'the notification of the return', timeout: 20000 });
    assert.deepEqual([back.summary, back.body], [WATCHED_HEADLINE, WATCHED_DETAIL]);
    assert.equal(back.replaces, stopped.id, 'it takes the place of the first');

    assert.deepEqual(await session.visibleWindows(), [], 'started at login: hidden until now');
    notifications.send(`invoke ${back.id} default`);
    await waitFor(() => session.visibleWindows().then((w) => w.length === 1), { what: 'the window shown by the click' });
    assert.equal(received(notifications).length, 2);

    await clickTrayEntry(session, service, 3);
    assert.equal((await program.exited).code, 0);
  });
});
