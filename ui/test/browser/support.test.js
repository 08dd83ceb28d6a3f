// The support details in Chromium: the link at the foot of the status and offline screens, the
// view it opens with the program's details and the page's, secrets hidden, "Copiar" and
// "Volver"; and the poll, pairing and updates going on while it is open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  nextPollSettled,
  openPage,
  readScreen,
  replies,
  until,
  useBrowserAndSite,
} from './harness.js';
import { advance, localTime, panelWhen, useUpdatePages } from './update-fakes.js';

const WATCHED = { cloudConnected: true, version: '1.5.13', locationName: 'Ferretería El Sol', cameras: { total: 4, streaming: 4 } };
const COPIED = 'Copiado. Pégalo en tu mensaje a soporte.';
const GATHERING = 'Reuniendo los detalles…';

const DETAILS = {
  version: '1.5.13',
  system: 'Debian GNU/Linux 12 (bookworm) · escritorio GNOME (x11)',
  tray: { shownBy: 'StatusNotifierItem' },
  startAtLogin: { enabled: true },
  bridge: { running: true, restarts: 1, lastExit: { at: Date.UTC(2025, 2, 10, 14, 58), code: 1, signal: null } },
  updates: { lastCheck: { at: Date.UTC(2025, 2, 10, 15), result: 'refused', reason: "the update was signed with another key than the updater's" } },
  log: [
    { at: Date.UTC(2025, 2, 10, 14, 57), line: '[bridge] devbridge: pairing code 123456 (the default)' },
    { at: Date.UTC(2025, 2, 10, 14, 57), line: '[bridge:err] GET /v1/sync?token=s3cr3t-t0ken&x=1' },
    { at: Date.UTC(2025, 2, 10, 14, 58), line: '[ostrel] sidecar terminated: Some(1)' },
  ],
};

let browser;
let site;
useBrowserAndSite((b, s) => {
  browser = b;
  site = s;
});
const withUpdatePage = useUpdatePages();

// The tray and the support details answer; every other command waits for ever.
const answering = (details) => (command) => {
  if (command === 'update_tray') return null;
  if (command === 'support_details') return details();
  return new Promise(() => {});
};

function readSupport(page) {
  return page.evaluate(() => {
    const app = document.getElementById('app');
    return {
      title: app.querySelector('h1')?.textContent ?? null,
      text: document.getElementById('support-text')?.value ?? null,
      message: document.getElementById('support-msg')?.textContent ?? null,
      buttons: [...app.querySelectorAll('button')].map((b) => `${b.id}:${b.textContent}${b.disabled ? ':disabled' : ''}`),
      focused: document.activeElement?.id ?? null,
    };
  });
}

function press(page, id) {
  return page.evaluate((target) => document.getElementById(target).click(), id);
}

// Opens the details from the link and waits until they are gathered.
async function openDetails(page) {
  await press(page, 'support-open');
  let last;
  try {
    return await until(async () => {
      last = await readSupport(page);
      return last.text !== null && last.text !== GATHERING && last;
    }, 'the gathered details');
  } catch (error) {
    throw new Error(`${error.message}; last seen: ${JSON.stringify(last)}`);
  }
}

test('from the status screen: the details, secrets hidden, copied, and back to the screen as it is now', async () => {
  const { page, shell, bridge } = await openPage(browser, site, {
    respond: answering(() => DETAILS),
    status: replies.json(WATCHED),
  });
  try {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site.origin });
    await until(async () => (await readScreen(page)).screen === 'status', 'the status screen');
    const link = await page.evaluate(() => {
      const button = document.getElementById('support-open');
      return { text: button.textContent, after: button.closest('p').previousElementSibling.tagName };
    });
    assert.deepEqual(link, { text: 'Detalles para soporte', after: 'FOOTER' });

    const view = await openDetails(page);
    assert.equal(view.title, 'Detalles para soporte');
    assert.deepEqual(view.buttons, ['support-copy:Copiar', 'support-back:Volver']);
    assert.equal(view.focused, 'support-title');
    assert.deepEqual(shell.calls.filter((c) => c.command === 'support_details').map((c) => c.args), [{}]);
    const lines = view.text.split('\n');
    for (const expected of [
      'Versión: 1.5.13',
      'Sistema: Debian GNU/Linux 12 (bookworm) · escritorio GNOME (x11)',
      'Bandeja: visible (StatusNotifierItem)',
      'Inicio con la sesión: activado',
      'Versión del servicio: 1.5.13',
      'Lugar: Ferretería El Sol',
      'Vinculado: sí',
      'En pantalla: Vigilando · Tu negocio está vigilado',
      'Registro (3 líneas)',
    ]) {
      assert.ok(lines.includes(expected), `${expected} in:\n${view.text}`);
    }
    assert.match(view.text, /^Estado: en marcha · reinicios: 1 · última salida: código 1, 2025-03-10 \d\d:58:00$/m);
    assert.match(view.text, /^Última comprobación: .* · rechazada por el programa: the update was signed with another key than the updater's$/m);
    assert.match(view.text, /\[bridge\] devbridge: pairing code \[oculto\] \(the default\)$/m);
    assert.match(view.text, /\[bridge:err\] GET \/v1\/sync\?token=\[oculto\]&x=1$/m);
    assert.ok(!view.text.includes('123456') && !view.text.includes('s3cr3t'), view.text);

    await press(page, 'support-copy');
    await until(async () => (await readSupport(page)).message === COPIED, 'the copy');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), view.text);

    // The poll goes on underneath: the bridge stops answering, the tray hears of it, the
    // details stay in front.
    bridge.status = replies.refuse();
    for (let i = 0; i < 3; i += 1) await nextPollSettled(page, bridge);
    assert.equal((await readScreen(page)).screen, 'support');
    assert.deepEqual(shell.labels().slice(-2), ['Iniciando…', 'Servicio sin responder']);
    assert.equal((await readSupport(page)).text, view.text, 'the details shown are those gathered');

    await press(page, 'support-back');
    const back = await readScreen(page);
    assert.deepEqual([back.screen, back.title], ['offline', 'El servicio no responde']);
    assert.equal((await readSupport(page)).focused, 'support-open');

    const again = await openDetails(page);
    assert.match(again.text, /^En pantalla: El servicio no responde$/m);
    assert.match(again.text, /^Última respuesta del servicio: .* · 3 consultas fallidas seguidas$/m);
    await page.keyboard.press('Escape');
    assert.equal((await readScreen(page)).screen, 'offline', 'Escape goes back too');

    // Back on a watched screen, whose update panel works again.
    bridge.status = replies.json(WATCHED);
    await nextPollSettled(page, bridge);
    assert.equal((await readScreen(page)).screen, 'status');
  } finally {
    await page.context().close();
  }
});

test('from the offline screen, with a program that cannot give its details, and outside the program', async () => {
  const rows = [
    ['the program fails', { respond: answering(() => { throw new Error('command support_details not found'); }) },
      'Programa\nsin datos: command support_details not found'],
    ['outside the program', { shell: false }, 'Programa\nsin datos: la página no está dentro de la aplicación'],
  ];
  for (const [name, options, expected] of rows) {
    const { page, bridge } = await openPage(browser, site, { ...options, status: replies.refuse() });
    try {
      await until(async () => (await readScreen(page)).screen === 'offline', `${name}: the offline screen`);
      const view = await openDetails(page);
      assert.ok(view.text.includes(expected), `${name}:\n${view.text}`);
      assert.match(view.text, /^En pantalla: Estamos iniciando$/m, name);
      assert.ok(!/^Registro/m.test(view.text), name);
      await nextPollSettled(page, bridge);
      await press(page, 'support-back');
      const back = await readScreen(page);
      assert.deepEqual([back.screen, back.title], ['offline', 'Estamos iniciando'], name);
    } finally {
      await page.context().close();
    }
  }
});

test('the pairing screen takes the place of the details at once', async () => {
  const { page, bridge } = await openPage(browser, site, { respond: answering(() => DETAILS), status: replies.json(WATCHED) });
  try {
    await until(async () => (await readScreen(page)).screen === 'status', 'the status screen');
    await openDetails(page);
    bridge.status = replies.json({ needsPairing: true });
    await nextPollSettled(page, bridge);
    assert.equal((await readScreen(page)).screen, 'connect');
    assert.equal((await readSupport(page)).focused, 'code');
  } finally {
    await page.context().close();
  }
});

test('an update the cloud asks for goes ahead while the details are open', async () => {
  const requesting = { ...WATCHED, updateRequest: { version: '1.5.14' } };
  await withUpdatePage({ at: localTime(10, 14), status: replies.json(WATCHED), offer: '1.5.14' }, async ({ page, updater, bridge }) => {
    updater.answers.support_details = () => DETAILS;
    await panelWhen(page, (p) => p.view === 'offer', 'the offer');
    await openDetails(page);
    bridge.status = replies.json(requesting);
    await advance(page, 3000);
    const download = await updater.nth('updater_download', 1);
    await updater.emit(download, { event: 'Finished' });
    download.resolve(null);
    (await updater.nth('updater_install', 1)).resolve(null);
    await updater.nth('process_restart', 1);
    assert.equal((await readScreen(page)).screen, 'support');
  });
});
