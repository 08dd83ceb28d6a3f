// Install runs in Chromium: progress texts, download retries, failure texts,
// the watchdog's stall texts and give-up, and the restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { replies, useBrowserAndSite } from './harness.js';
import { advance, click, HOUR, jump, localTime, openUpdatePage, panelWhen, quiet, readPanel } from './update-fakes.js';

const WATCHED = { cloudConnected: true, version: '1.5.13', locationName: 'Ferretería El Sol', cameras: { total: 4, streaming: 4 } };
const NOTE = 'Se instalará sola de madrugada. Puedes hacerlo ahora si prefieres.';
const RETRY_BUTTONS = ['upd-install:Reintentar', 'upd-later:Ahora no'];
const DOWNLOAD_FAILED =
  'No pudimos descargar la actualización (3 intentos). Revisa el internet del local y reintenta; la descarga empieza de nuevo.';
const STALL_DOWNLOAD = 'La descarga parece detenida. Revisa tu internet: si no avanza, cortamos y reintentamos solos.';
const STALL_INSTALLER =
  'La actualización se descargó pero el instalador no arrancó. Suele ser un permiso denegado o el antivirus. Reintentar es inmediato: el archivo ya está en el equipo.';
const GIVE_UP =
  'La actualización quedó descargada pero no se instaló. Acepta el permiso de Windows al reintentar, o instálala desde el instalador.';
const LONG_ERROR =
  'error sending request for url (https://descargas.ostrel.example/desktop/ostrel-1.5.14.tar.gz): operation timed out after 3072000 ms';

let browser;
let site;

useBrowserAndSite((b, s) => {
  browser = b;
  site = s;
});

// A page at midday with 1.5.14 on offer, outside the window.
async function withOffer(body) {
  const opened = await openUpdatePage(browser, site, { at: localTime(10, 12), status: replies.json(WATCHED), offer: '1.5.14' });
  try {
    await panelWhen(opened.page, (p) => p.view === 'offer', 'the offer');
    await body(opened);
  } finally {
    await opened.context.close();
  }
}

const busyText = (page, text) => panelWhen(page, (p) => p.view === 'busy' && p.busy === text, `busy text "${text}"`);

test('progress texts of a download and of the installation', async () => {
  await withOffer(async ({ page, updater }) => {
    await click(page, 'upd-install');
    await busyText(page, 'Preparando la actualización…');
    const download = await updater.nth('updater_download', 1);
    const steps = [
      [{ event: 'Started', data: { contentLength: 52_428_800 } }, 'Descargando… 0% (0/50 MB)'],
      [{ event: 'Progress', data: { chunkLength: 27_262_976 } }, 'Descargando… 52% (26/50 MB)'],
      [{ event: 'Progress', data: { chunkLength: 30_000_000 } }, 'Descargando… 100% (55/50 MB)'],
      [{ event: 'Finished' }, 'Actualización descargada. Instalando…'],
    ];
    for (const [event, text] of steps) {
      await updater.emit(download, event);
      await busyText(page, text);
    }
    assert.deepEqual((await readPanel(page)).footer, ['foot-version', 'update update--busy']);
    download.resolve(null);
    await busyText(page, 'Instalando… la app se cerrará y volverá a abrir.');
    const install = await updater.nth('updater_install', 1);
    assert.deepEqual(install.args, { rid: 1 });
    install.resolve(null);
    await updater.nth('process_restart', 1);
  });
});

test('a download without a size, retried after 5 s and 10 s, then the failure text with the error cut to 80', async () => {
  await withOffer(async ({ page, updater }) => {
    await click(page, 'upd-install');
    let download = await updater.nth('updater_download', 1);
    await updater.emit(download, { event: 'Started', data: { contentLength: null } });
    await updater.emit(download, { event: 'Progress', data: { chunkLength: 4096 } });
    await busyText(page, 'Descargando actualización…');
    download.reject('connection reset');
    await busyText(page, 'Preparando la actualización…');

    await advance(page, 4999);
    assert.equal(updater.of('updater_download').length, 1, 'no second attempt before 5 s');
    await advance(page, 1);
    download = await updater.nth('updater_download', 2);
    assert.equal(download.args.rid, 1);
    await advance(page, 3000); // a poll draws the attempt number
    await busyText(page, 'Preparando la actualización… · reintento 2 de 3');
    await updater.emit(download, { event: 'Started', data: { contentLength: 52_428_800 } });
    await updater.emit(download, { event: 'Progress', data: { chunkLength: 27_262_976 } });
    await busyText(page, 'Descargando… 52% (26/50 MB) · reintento 2 de 3');
    download.reject('connection reset');

    await advance(page, 9999);
    assert.equal(updater.of('updater_download').length, 2, 'no third attempt before 10 s');
    await advance(page, 1);
    download = await updater.nth('updater_download', 3);
    await updater.emit(download, { event: 'Started', data: {} });
    await busyText(page, 'Descargando actualización… · reintento 3 de 3');
    download.reject(LONG_ERROR);

    const panel = await panelWhen(page, (p) => p.view === 'offer', 'the failure');
    assert.deepEqual(panel.messages, [NOTE, `${DOWNLOAD_FAILED} (${LONG_ERROR.slice(0, 80)})`]);
    assert.deepEqual(panel.buttons, RETRY_BUTTONS);
    assert.equal(updater.of('updater_install').length, 0);

    // The next press downloads from the beginning, as attempt 1.
    await click(page, 'upd-install');
    await busyText(page, 'Preparando la actualización…');
    download = await updater.nth('updater_download', 4);
    await updater.emit(download, { event: 'Started', data: { contentLength: 52_428_800 } });
    await updater.emit(download, { event: 'Progress', data: { chunkLength: 27_262_976 } });
    await busyText(page, 'Descargando… 52% (26/50 MB)');
  });
});

test('a failed installation shows the error cut to 120, and the next run installs without downloading', async () => {
  await withOffer(async ({ page, updater }) => {
    await click(page, 'upd-install');
    const download = await updater.nth('updater_download', 1);
    await updater.emit(download, { event: 'Finished' });
    download.resolve(null);
    const error = `${LONG_ERROR} ${LONG_ERROR}`;
    (await updater.nth('updater_install', 1)).reject(error);
    const panel = await panelWhen(page, (p) => p.view === 'offer', 'the failure');
    assert.deepEqual(panel.messages, [NOTE, `No se pudo instalar la actualización: ${error.slice(0, 120)}`]);
    assert.deepEqual(panel.buttons, RETRY_BUTTONS);
    assert.equal(updater.of('process_restart').length, 0);

    await click(page, 'upd-install');
    await busyText(page, 'Instalando… la app se cerrará y volverá a abrir.');
    (await updater.nth('updater_install', 2)).resolve(null);
    await updater.nth('process_restart', 1);
    assert.equal(updater.of('updater_download').length, 1);
  });
});

test('a download without events for 45 s shows the stall text until the next event', async () => {
  await withOffer(async ({ page, updater }) => {
    await click(page, 'upd-install');
    const download = await updater.nth('updater_download', 1);
    await advance(page, 44_000);
    assert.deepEqual((await readPanel(page)).messages, []);
    await advance(page, 2000);
    let panel = await panelWhen(page, (p) => p.messages.length === 1, 'the stall text');
    assert.deepEqual(panel.messages, [STALL_DOWNLOAD]);
    assert.deepEqual(panel.footer, ['foot-version', 'update update--busy', 'update-msg']);

    await updater.emit(download, { event: 'Started', data: { contentLength: 52_428_800 } });
    panel = await panelWhen(page, (p) => p.messages.length === 0, 'the stall text gone');
    assert.equal(panel.busy, 'Descargando… 0% (0/50 MB)');
    // A download is never given up by the watchdog, only by the shell's time-out.
    await advance(page, 150_000, 2000);
    panel = await readPanel(page);
    assert.equal(panel.view, 'busy');
    assert.deepEqual(panel.messages, [STALL_DOWNLOAD]);
  });
});

test('an installer that does not return: stall text at 45 s, give-up at 120 s, and still a restart when it ends', async () => {
  await withOffer(async ({ page, updater }) => {
    await click(page, 'upd-install');
    const download = await updater.nth('updater_download', 1);
    await updater.emit(download, { event: 'Finished' });
    download.resolve(null);
    const install = await updater.nth('updater_install', 1);
    await busyText(page, 'Instalando… la app se cerrará y volverá a abrir.');

    await advance(page, 44_000);
    assert.deepEqual((await readPanel(page)).messages, []);
    await advance(page, 2000);
    await panelWhen(page, (p) => p.view === 'busy' && p.messages[0] === STALL_INSTALLER, 'the installer stall text');
    await advance(page, 120_000 - 46_000 - 1, 2000);
    assert.equal((await readPanel(page)).view, 'busy', 'not given up before 120 s');
    await advance(page, 1);
    const panel = await panelWhen(page, (p) => p.view === 'offer', 'the give-up');
    assert.deepEqual(panel.messages, [NOTE, GIVE_UP]);
    assert.deepEqual(panel.buttons, RETRY_BUTTONS);

    // The installation is still outstanding: presses and the schedule wait for it.
    await click(page, 'upd-install');
    await jump(page, 2 * HOUR);
    assert.equal(updater.of('updater_install').length, 1);
    assert.equal(updater.of('updater_download').length, 1);
    assert.equal(updater.of('updater_check').length, 1);
    assert.equal((await readPanel(page)).view, 'offer');

    install.resolve(null);
    await updater.nth('process_restart', 1);
  });
});

test('a download that finished but does not return is given up at 120 s and installs when it returns', async () => {
  await withOffer(async ({ page, updater }) => {
    await click(page, 'upd-install');
    const download = await updater.nth('updater_download', 1);
    await updater.emit(download, { event: 'Finished' });
    await busyText(page, 'Actualización descargada. Instalando…');
    await advance(page, 120_000, 2000);
    const panel = await panelWhen(page, (p) => p.view === 'offer', 'the give-up');
    assert.deepEqual(panel.messages, [NOTE, GIVE_UP]);
    assert.equal(updater.of('updater_install').length, 0);

    download.resolve(null);
    const install = await updater.nth('updater_install', 1);
    assert.deepEqual(install.args, { rid: 1 });
    install.reject('permiso denegado');
    await panelWhen(page, (p) => p.messages[1] === 'No se pudo instalar la actualización: permiso denegado', 'the late failure');
    await quiet(page);
    assert.equal(updater.of('updater_download').length, 1);
  });
});

test('the watchdog measures on the monotonic clock: a jump of the wall clock neither stalls nor gives up a run', async () => {
  const jumps = [
    ['forward 3 hours, as after a wake from sleep', 3 * HOUR],
    ['back 1 hour, as after a clock correction', -HOUR],
  ];
  for (const [name, shift] of jumps) {
    await withOffer(async ({ page, updater }) => {
      await click(page, 'upd-install');
      const download = await updater.nth('updater_download', 1);
      await updater.emit(download, { event: 'Finished' });
      download.resolve(null);
      await updater.nth('updater_install', 1);
      await busyText(page, 'Instalando… la app se cerrará y volverá a abrir.');

      await advance(page, 10_000);
      const wall = await page.evaluate(() => Date.now());
      await page.clock.setSystemTime(wall + shift);
      await advance(page, 2000);
      assert.deepEqual(await readPanel(page).then((p) => [p.view, p.messages]), ['busy', []], `${name}: right after the jump`);

      // 45 s and 120 s still count from the start of the wait, whatever the wall clock says.
      await advance(page, 32_000, 2000);
      assert.deepEqual((await readPanel(page)).messages, [], `${name}: 44 s`);
      await advance(page, 2000);
      await panelWhen(page, (p) => p.view === 'busy' && p.messages[0] === STALL_INSTALLER, `${name}: stalled at 45 s`);
      await advance(page, 120_000 - 46_000 - 1, 2000);
      assert.equal((await readPanel(page)).view, 'busy', `${name}: not given up before 120 s`);
      await advance(page, 1);
      const panel = await panelWhen(page, (p) => p.view === 'offer', `${name}: given up at 120 s`);
      assert.deepEqual(panel.messages, [NOTE, GIVE_UP], name);
    });
  }
});
