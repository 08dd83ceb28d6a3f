// The update side in Chromium: when the page checks, which offer it keeps,
// which handles it frees, installs by the clock, "Ahora no" and manual checks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { replies } from './harness.js';
import {
  advance,
  click,
  HOUR,
  jump,
  localTime,
  panelWhen,
  quiet,
  readPanel,
  readStorage,
  useUpdatePages,
} from './update-fakes.js';

const WATCHED = { cloudConnected: true, version: '1.5.13', locationName: 'Ferretería El Sol', cameras: { total: 4, streaming: 4 } };
const NOTE = 'Se instalará sola de madrugada. Puedes hacerlo ahora si prefieres.';
const OFFER_BUTTONS = ['upd-install:Instalar y reiniciar', 'upd-later:Ahora no'];
const RETRY_BUTTONS = ['upd-install:Reintentar', 'upd-later:Ahora no'];
const CHECK_BUTTON = ['upd-check:Buscar actualizaciones'];
const CHECK_FAILED = 'No pudimos comprobar. Revisa tu internet.';
const CHECK_REFUSED = 'Encontramos una actualización, pero no pasó la comprobación de seguridad y no la instalamos.';
const UP_TO_DATE = 'Estás al día.';

const withPage = useUpdatePages();

const isOffer = (version) => (p) => p.view === 'offer' && p.title === `Nueva versión disponible · v${version}`;

// Runs a download to its end and answers it, so the run goes on to install.
async function completeDownload(updater, n) {
  const download = await updater.nth('updater_download', n);
  await updater.emit(download, { event: 'Started', data: { contentLength: 2048 } });
  await updater.emit(download, { event: 'Progress', data: { chunkLength: 2048 } });
  await updater.emit(download, { event: 'Finished' });
  download.resolve(null);
  return download;
}

test('no check before the first status draw; the first draw checks once, then every 2 hours', async () => {
  await withPage({ at: localTime(10, 12), status: replies.refuse() }, async ({ page, updater, bridge }) => {
    updater.answers.updater_check = updater.offers('1.5.14');
    await advance(page, 6000);
    await jump(page, 2 * HOUR);
    bridge.status = replies.json({ needsPairing: true });
    await advance(page, 3000);
    await jump(page, 2 * HOUR);
    assert.equal(updater.of('updater_check').length, 0, 'offline and pairing screens do not check');

    bridge.status = replies.json(WATCHED);
    await advance(page, 3000);
    const panel = await panelWhen(page, isOffer('1.5.14'), 'the offer after the first draw');
    assert.deepEqual(panel.messages, [NOTE]);
    assert.deepEqual(panel.buttons, OFFER_BUTTONS);
    assert.deepEqual(panel.footer, ['foot-version', 'update update--available']);
    await advance(page, 9000);
    assert.equal(updater.of('updater_check').length, 1, 'later draws do not start the schedule again');

    await jump(page, 2 * HOUR);
    assert.equal(updater.of('updater_check').length, 2);
    // 4 hours after the first sighting at midday: offered, not installed.
    assert.equal(updater.of('updater_download').length, 0);
  });
});

test('a page whose first check ran at 01:30 installs at the 03:30 check', async () => {
  await withPage({ at: localTime(10, 1, 30), status: replies.json(WATCHED), offer: '1.5.14' }, async ({ page, updater }) => {
    await panelWhen(page, isOffer('1.5.14'), 'the offer at 01:30');
    await advance(page, 6000);
    assert.equal(updater.of('updater_download').length, 0, 'no install outside the window');

    await jump(page, 2 * HOUR - 6000);
    assert.equal(await page.evaluate(() => new Date().getHours()), 3);
    const download = await updater.nth('updater_download', 1);
    assert.equal(download.args.rid, 1, 'the first handle is the one installed');
    assert.deepEqual(updater.released(), [2]);
    await panelWhen(page, (p) => p.view === 'busy', 'the busy view');
  });
});

test('a version first seen 47 hours ago is offered at 14:00 and installed at 16:00', async () => {
  const at = localTime(12, 14);
  const firstSeen = `{"version":"1.5.14","at":${at - 47 * HOUR}}`;
  await withPage(
    { at, status: replies.json(WATCHED), storage: { 'ostrel.update.firstSeen': firstSeen }, offer: '1.5.14' },
    async ({ page, updater }) => {
      await panelWhen(page, isOffer('1.5.14'), 'the offer at 14:00');
      await advance(page, 3000);
      assert.equal(updater.of('updater_download').length, 0);
      assert.equal(await readStorage(page, 'ostrel.update.firstSeen'), firstSeen, 'the first sighting is kept');

      await jump(page, 2 * HOUR - 3000);
      await updater.nth('updater_download', 1);
      assert.equal(await readStorage(page, 'ostrel.update.firstSeen'), firstSeen);
    },
  );
});

test('checks finding the same version keep the first handle, free the others, and keep the download', async () => {
  await withPage({ at: localTime(10, 12), status: replies.json(WATCHED), offer: '1.5.14' }, async ({ page, updater }) => {
    await panelWhen(page, isOffer('1.5.14'), 'the offer');
    await jump(page, 2 * HOUR);
    assert.equal(updater.of('updater_check').length, 2);
    assert.deepEqual(updater.released(), [2]);

    await click(page, 'upd-install');
    const download = await completeDownload(updater, 1);
    assert.deepEqual(download.args, { rid: 1, onEvent: download.args.onEvent, timeout: 3_072_000 });
    assert.equal(typeof download.args.onEvent, 'number');
    const install = await updater.nth('updater_install', 1);
    assert.deepEqual(install.args, { rid: 1 });
    install.reject('el instalador no arrancó');
    let panel = await panelWhen(page, (p) => p.view === 'offer', 'the offer after the failed installation');
    assert.deepEqual(panel.messages, [NOTE, 'No se pudo instalar la actualización: el instalador no arrancó']);
    assert.deepEqual(panel.buttons, RETRY_BUTTONS);

    await jump(page, 2 * HOUR);
    assert.deepEqual(updater.released(), [2, 3]);
    panel = await readPanel(page);
    assert.deepEqual(panel.buttons, RETRY_BUTTONS, 'the failure text stays');

    await click(page, 'upd-install');
    const again = await updater.nth('updater_install', 2);
    assert.deepEqual(again.args, { rid: 1 });
    assert.equal(updater.of('updater_download').length, 1, 'the installer is not downloaded again');
    again.resolve(null);
    await updater.nth('process_restart', 1);
    assert.deepEqual(updater.released(), [2, 3], 'the handle in use is never freed');
  });
});

test('a newer version replaces the offer: the old handle is freed and its sighting starts anew', async () => {
  const at = localTime(10, 12);
  await withPage({ at, status: replies.json(WATCHED), offer: '1.5.14' }, async ({ page, updater }) => {
    await panelWhen(page, isOffer('1.5.14'), 'the first offer');
    assert.equal(await readStorage(page, 'ostrel.update.firstSeen'), `{"version":"1.5.14","at":${at}}`);
    await click(page, 'upd-install');
    await completeDownload(updater, 1);
    (await updater.nth('updater_install', 1)).reject('sin permiso');
    await panelWhen(page, (p) => p.view === 'offer' && p.messages.length === 2, 'the failed installation');

    updater.answers.updater_check = updater.offers('1.5.15');
    await jump(page, 2 * HOUR);
    const panel = await panelWhen(page, isOffer('1.5.15'), 'the new offer');
    assert.deepEqual(updater.released(), [1]);
    assert.equal(await readStorage(page, 'ostrel.update.firstSeen'), `{"version":"1.5.15","at":${at + 2 * HOUR}}`);
    assert.deepEqual(panel.messages, [NOTE, 'No se pudo instalar la actualización: sin permiso']);

    await click(page, 'upd-install');
    const download = await updater.nth('updater_download', 2);
    assert.equal(download.args.rid, 2, 'the new version is downloaded');
  });
});

test('"Ahora no" shows the check view until a check finds the update; the window still installs', async () => {
  await withPage({ at: localTime(10, 1, 30), status: replies.json(WATCHED), offer: '1.5.14' }, async ({ page, updater }) => {
    await panelWhen(page, isOffer('1.5.14'), 'the offer');
    await click(page, 'upd-later');
    let panel = await panelWhen(page, (p) => p.view === 'check', 'the check view');
    assert.deepEqual(panel.buttons, CHECK_BUTTON);
    assert.deepEqual(panel.messages, []);
    await advance(page, 6000);
    assert.equal((await readPanel(page)).view, 'check', 'the polls keep it hidden');

    // 03:30: the check finds the update again, which shows it, and the window installs it.
    await jump(page, 2 * HOUR - 6000);
    await completeDownload(updater, 1);
    (await updater.nth('updater_install', 1)).reject('cancelado');
    panel = await panelWhen(page, (p) => p.view === 'offer' && p.messages.length === 2, 'the failed run');
    assert.deepEqual(panel.messages, [NOTE, 'No se pudo instalar la actualización: cancelado']);
  });
});

test('with the offer hidden, a scheduled check offline keeps it; a manual one offline drops it', async () => {
  await withPage({ at: localTime(10, 12), status: replies.json(WATCHED), offer: '1.5.14' }, async ({ page, updater }) => {
    await panelWhen(page, isOffer('1.5.14'), 'the offer');
    await click(page, 'upd-later');
    await panelWhen(page, (p) => p.view === 'check', 'the check view');

    updater.answers.updater_check = updater.fails('error sending request: dns error');
    await jump(page, 2 * HOUR);
    assert.equal(updater.of('updater_check').length, 2);
    assert.deepEqual(updater.released(), [], 'the offer stays');
    assert.deepEqual((await readPanel(page)).messages, [], 'a scheduled failure says nothing');

    updater.answers.updater_check = undefined; // held
    await click(page, 'upd-check');
    let panel = await panelWhen(page, (p) => p.buttons[0] === 'upd-check:Buscando…:disabled', 'the running check');
    assert.equal(panel.view, 'check');
    (await updater.nth('updater_check', 3)).reject('error sending request: dns error');
    panel = await panelWhen(page, (p) => p.messages.length === 1, 'the failed manual check');
    assert.deepEqual(panel.messages, [CHECK_FAILED]);
    assert.deepEqual(panel.buttons, CHECK_BUTTON);
    assert.deepEqual(updater.released(), [1], 'the offer was dropped');

    // A later offer keeps the message under it until a run or a manual check.
    updater.answers.updater_check = updater.offers('1.5.14');
    await jump(page, 2 * HOUR);
    panel = await panelWhen(page, isOffer('1.5.14'), 'the next offer');
    assert.deepEqual(panel.messages, [NOTE, CHECK_FAILED]);
    assert.deepEqual(panel.buttons, RETRY_BUTTONS);
  });
});

test('a manual check that finds nothing says so; a later offer keeps that text until a run starts', async () => {
  await withPage({ at: localTime(10, 12), status: replies.json(WATCHED), offer: null }, async ({ page, updater }) => {
    await quiet(page);
    let panel = await panelWhen(page, (p) => p.view === 'check', 'the check view');
    assert.deepEqual(panel.messages, []);

    updater.answers.updater_check = undefined; // held
    await click(page, 'upd-check');
    await panelWhen(page, (p) => p.buttons[0] === 'upd-check:Buscando…:disabled', 'the running check');
    await click(page, 'upd-check');
    await quiet(page);
    assert.equal(updater.of('updater_check').length, 2, 'a second press while checking does nothing');
    (await updater.nth('updater_check', 2)).resolve(null);
    panel = await panelWhen(page, (p) => p.messages[0] === UP_TO_DATE, 'the answer');
    assert.deepEqual(panel.buttons, CHECK_BUTTON);

    updater.answers.updater_check = updater.offers('1.5.14');
    await jump(page, 2 * HOUR);
    panel = await panelWhen(page, isOffer('1.5.14'), 'the offer');
    assert.deepEqual(panel.messages, [NOTE, UP_TO_DATE]);
    assert.deepEqual(panel.buttons, RETRY_BUTTONS);

    await click(page, 'upd-install');
    panel = await panelWhen(page, (p) => p.view === 'busy', 'the run');
    assert.equal(panel.busy, 'Preparando la actualización…');
    assert.deepEqual(panel.messages, []);
  });
});

test('a manual check says whether the updater refused the offer or could not reach the server; the schedule says neither', async () => {
  // [the updater's error, refused?, what the manual check says]: the first five are the checks'
  // refusals of the hostile releases (tests/integration/updater_hostile_test.cpp).
  const cases = [
    ['la firma es de otra versión u otro programa: «ostrel-desktop 1.5.12 linux-x86_64»', true, CHECK_REFUSED],
    ['la firma de la actualización tiene el formato antiguo, que ya no se acepta', true, CHECK_REFUSED],
    ["the update was signed with another key than the updater's", true, CHECK_REFUSED],
    ["the update signature's trusted comment was altered", true, CHECK_REFUSED],
    ["the update's download address is not an HTTPS address", true, CHECK_REFUSED],
    ['the update check failed: Could not resolve host: downloads.ostrel.io', false, CHECK_FAILED],
    ['the update check timed out after 30000 ms', false, CHECK_FAILED],
    ['the update server answered with HTTP status 503', false, CHECK_FAILED],
  ];
  await withPage({ at: localTime(10, 12), status: replies.json(WATCHED), offer: null }, async ({ page, updater }) => {
    await panelWhen(page, (p) => p.view === 'check', 'the check view');
    for (const [error, refused, said] of cases) {
      updater.answers.updater_check = refused ? updater.refuses(error) : updater.fails(error);
      const before = (await readPanel(page)).messages;
      await jump(page, 2 * HOUR);
      assert.deepEqual((await readPanel(page)).messages, before, `${error}: a scheduled check says nothing`);
      await click(page, 'upd-check');
      const panel = await panelWhen(page, (p) => p.messages.length === 1 && !p.buttons[0].endsWith(':disabled'), error);
      assert.deepEqual(panel.messages, [said], error);
      assert.deepEqual(panel.buttons, CHECK_BUTTON, error);
      // The next manual check starts without a message.
      updater.answers.updater_check = updater.nothing;
      await click(page, 'upd-check');
      await panelWhen(page, (p) => p.messages[0] === UP_TO_DATE, `${error}: then up to date`);
    }
  });
});

test('a manual check that finds an update offers it and does not install, even in the window', async () => {
  // The first check, in the window, finds nothing.
  await withPage({ at: localTime(10, 3, 10), status: replies.json(WATCHED), offer: null }, async ({ page, updater }) => {
    await panelWhen(page, (p) => p.view === 'check', 'the check view');
    updater.answers.updater_check = updater.offers('1.5.14');
    await click(page, 'upd-check');
    const panel = await panelWhen(page, isOffer('1.5.14'), 'the offer');
    assert.deepEqual(panel.buttons, OFFER_BUTTONS);
    await advance(page, 6000);
    assert.equal(updater.of('updater_download').length, 0);
  });
});

test('outside the shell the footer holds only the version and nothing is checked', async () => {
  await withPage({ at: localTime(10, 3, 10), status: replies.json(WATCHED), shell: false }, async ({ page }) => {
    const panel = await panelWhen(page, (p) => p.footer.length > 0, 'the status screen');
    assert.deepEqual(panel.footer, ['foot-version']);
    await jump(page, 2 * HOUR);
    assert.deepEqual((await readPanel(page)).footer, ['foot-version']);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.update, #upd-check').length), 0);
  });
});
