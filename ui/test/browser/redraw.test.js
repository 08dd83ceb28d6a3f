// When the screen is drawn again, and what survives a draw: the update side
// redraws only the status screen, and a poll that brings nothing new leaves
// the page, its focus and a press in progress alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readScreen, replies } from './harness.js';
import { advance, localTime, panelWhen, quiet, readPanel, useUpdatePages } from './update-fakes.js';

const WATCHED = { cloudConnected: true, version: '1.5.13', locationName: 'Ferretería El Sol', cameras: { total: 4, streaming: 4 } };
const WATCHED_LABEL = 'Conectado · 4 cámaras · v1.5.13';
const MB = 1_048_576;

const withPage = useUpdatePages();

// The focused element, and whether it is still the element marked earlier.
function readFocus(page) {
  return page.evaluate(() => ({
    id: document.activeElement?.id || document.activeElement?.tagName.toLowerCase(),
    marked: document.activeElement?.marked === true,
  }));
}

function mark(page, id) {
  return page.evaluate((target) => {
    document.getElementById(target).marked = true;
  }, id);
}

test('a download in progress never draws the status screen over the offline or the pairing screen', async () => {
  await withPage({ at: localTime(10, 12), status: replies.json(WATCHED), offer: '1.5.14' }, async ({ page, updater, bridge }) => {
    await panelWhen(page, (p) => p.view === 'offer', 'the offer');
    await page.evaluate(() => document.getElementById('upd-install').click());
    const download = await updater.nth('updater_download', 1);
    await updater.emit(download, { event: 'Started', data: { contentLength: 100 * MB } });
    await panelWhen(page, (p) => p.busy === 'Descargando… 0% (0/100 MB)', 'the download under way');
    const labels = () => updater.shell.labels();

    // [what the bridge says now, the screen it brings, what it leaves]
    const screens = [
      [replies.refuse(), 'offline', 'Iniciando…'],
      [replies.json({ needsPairing: true }), 'connect', 'Sin vincular'],
    ];
    let received = 0;
    for (const [reply, screen, label] of screens) {
      bridge.status = reply;
      await advance(page, 3000);
      assert.equal((await readScreen(page)).screen, screen);
      if (screen === 'connect') await page.locator('#code').pressSequentially('123');
      const before = labels().length;
      assert.equal(labels().at(-1), label);

      // Progress reports and a watchdog tick, each of which asks for a redraw.
      for (let i = 0; i < 5; i += 1) {
        received += 5 * MB;
        await updater.emit(download, { event: 'Progress', data: { chunkLength: 5 * MB } });
      }
      await page.clock.runFor(2000);
      await quiet(page);
      assert.equal((await readScreen(page)).screen, screen, `${screen}: still shown`);
      assert.deepEqual(labels().slice(before), [], `${screen}: no status label sent to the tray`);
      if (screen === 'connect') {
        const form = await page.evaluate(() => ({ code: document.getElementById('code').value, focused: document.activeElement?.id }));
        assert.deepEqual(form, { code: '123', focused: 'code' }, 'the typed digits and the focus stay');
      }
    }

    // Back on the status screen, the panel shows where the download got to meanwhile.
    bridge.status = replies.json(WATCHED);
    await advance(page, 3000);
    assert.equal((await readScreen(page)).screen, 'status');
    assert.equal(labels().at(-1), WATCHED_LABEL);
    assert.equal((await readPanel(page)).busy, `Descargando… ${(received / MB)}% (${received / MB}/100 MB)`);
  });
});

test('polls that bring nothing new leave the panel alone: its focus and a press that spans a poll survive', async () => {
  await withPage({ at: localTime(10, 12), status: replies.json(WATCHED), offer: null }, async ({ page, updater, bridge }) => {
    await panelWhen(page, (p) => p.view === 'check', 'the check button');
    await page.focus('#upd-check');
    await mark(page, 'upd-check');
    await advance(page, 9000);
    assert.deepEqual(await readFocus(page), { id: 'upd-check', marked: true }, 'three polls later, the same focused button');
    assert.ok(bridge.count('/status') >= 4, 'three more polls');
    assert.deepEqual(updater.shell.labels(), [WATCHED_LABEL], 'the tray heard of the unchanged status once');

    // A mouse press that a poll falls into still ends in a click.
    const box = await page.locator('#upd-check').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await advance(page, 3000);
    await page.mouse.up();
    await updater.nth('updater_check', 2);
    await panelWhen(page, (p) => p.messages[0] === 'Estás al día.', 'the manual check done');
  });
});

test('when the screen does change, the focus stays on the element with the same id', async () => {
  await withPage({ at: localTime(10, 12), status: replies.json(WATCHED), offer: null }, async ({ page, updater, bridge }) => {
    await panelWhen(page, (p) => p.view === 'check', 'the check button');
    await page.focus('#upd-check');
    await mark(page, 'upd-check');

    bridge.status = replies.json({ ...WATCHED, locationName: 'Ferretería La Luna' });
    await advance(page, 3000);
    assert.equal((await readScreen(page)).place, 'Ferretería La Luna');
    assert.deepEqual(await readFocus(page), { id: 'upd-check', marked: false }, 'a new button, focused');

    // From the keyboard: the button is disabled while it checks ("Buscando…"),
    // and has the focus back once the check is done.
    await page.keyboard.press('Enter');
    await updater.nth('updater_check', 2);
    await panelWhen(page, (p) => p.messages[0] === 'Estás al día.', 'the manual check done');
    assert.deepEqual(await readFocus(page), { id: 'upd-check', marked: false });

    // A screen without that id leaves the focus to the browser.
    bridge.status = replies.refuse();
    await advance(page, 3000);
    assert.equal((await readScreen(page)).screen, 'offline');
    assert.equal((await readFocus(page)).id, 'body');
  });
});
