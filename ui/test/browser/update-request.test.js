// Versions asked for by the cloud through the status document, in Chromium:
// confirmation by the check, attempts, spacing, exhaustion and rechecks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { replies } from './harness.js';
import {
  advance,
  localTime,
  MIN,
  jump,
  panelWhen,
  quiet,
  readStorage,
  useUpdatePages,
} from './update-fakes.js';

const ATTEMPT_KEY = 'ostrel.update.cloudAttempt';
const requesting = (version) => ({
  cloudConnected: true,
  version: '1.5.13',
  locationName: 'Ferretería El Sol',
  cameras: { total: 2, streaming: 2 },
  updateRequest: { version },
});

const withPage = useUpdatePages();

async function installFails(updater, n, text) {
  (await updater.nth('updater_install', n)).reject(text);
}

test('a request for the version on offer installs at once, twice at most, 15 minutes apart', async () => {
  const at = localTime(10, 14);
  await withPage(
    { at, status: replies.json(requesting('1.5.14')), offer: '1.5.14', storage: { [ATTEMPT_KEY]: 'not json' } },
    async ({ page, updater }) => {
      // The first draw's scheduled check makes the page busy: the request waits for the next poll.
      await panelWhen(page, (p) => p.view === 'offer', 'the offer');
      assert.equal(updater.of('updater_check').length, 1);
      assert.equal(updater.of('updater_download').length, 0);

      await advance(page, 3000);
      const first = at + 3000;
      const download = await updater.nth('updater_download', 1);
      assert.equal(updater.of('updater_check').length, 2);
      assert.deepEqual(updater.released(), [2]);
      assert.equal(download.args.rid, 1);
      assert.equal(await readStorage(page, ATTEMPT_KEY), `{"version":"1.5.14","attempts":1,"lastAttemptAt":${first},"recent":[${first}]}`);
      await updater.emit(download, { event: 'Finished' });
      download.resolve(null);
      await installFails(updater, 1, 'cancelado por el usuario');
      await panelWhen(page, (p) => p.view === 'offer' && p.messages.length === 2, 'the failure');

      await jump(page, 10 * MIN);
      assert.equal(updater.of('updater_check').length, 2, '10 minutes later: spacing');

      await jump(page, first + 15 * MIN - (at + 3000 + 10 * MIN));
      await updater.nth('updater_install', 2);
      assert.equal(updater.of('updater_check').length, 3);
      assert.equal(updater.of('updater_download').length, 1, 'the download is kept');
      const second = first + 15 * MIN;
      assert.equal(
        await readStorage(page, ATTEMPT_KEY),
        `{"version":"1.5.14","attempts":2,"lastAttemptAt":${second},"recent":[${first},${second}]}`,
      );
      await installFails(updater, 2, 'cancelado por el usuario');
      await panelWhen(page, (p) => p.view === 'offer', 'the second failure');

      await jump(page, 20 * MIN);
      await advance(page, 6000);
      assert.equal(updater.of('updater_check').length, 3, 'exhausted: no more checks for it');
      assert.equal(updater.of('updater_install').length, 2);
    },
  );
});

test('a request for 1.6.0 answered by 1.5.14 uses up no attempt and rechecks after 5 minutes', async () => {
  const at = localTime(10, 14);
  await withPage({ at, status: replies.json(requesting('1.6.0')), offer: '1.5.14' }, async ({ page, updater }) => {
    await panelWhen(page, (p) => p.view === 'offer', 'the offer');
    await advance(page, 3000);
    await updater.nth('updater_check', 2);
    await advance(page, 3000);
    assert.equal(await readStorage(page, ATTEMPT_KEY), null);
    assert.equal(updater.of('updater_download').length, 0);
    assert.deepEqual(updater.released(), [2], 'the same version found again keeps the first handle');

    await jump(page, 4 * MIN);
    assert.equal(updater.of('updater_check').length, 2, 'within 5 minutes: no recheck');
    await jump(page, MIN - 3000);
    await updater.nth('updater_check', 3);
    await quiet(page);
    assert.equal(updater.of('updater_download').length, 0);
    assert.equal(await readStorage(page, ATTEMPT_KEY), null);
  });
});

test('an attempt record from an earlier run counts: an exhausted version is not checked for', async () => {
  const at = localTime(10, 14);
  const stored = `{"version":"1.5.14","attempts":2,"lastAttemptAt":${at - 60 * MIN},"recent":[${at - 80 * MIN},${at - 60 * MIN}]}`;
  await withPage(
    { at, status: replies.json(requesting('1.5.14')), offer: '1.5.14', storage: { [ATTEMPT_KEY]: stored } },
    async ({ page, updater }) => {
      await panelWhen(page, (p) => p.view === 'offer', 'the offer');
      await advance(page, 9000);
      await jump(page, 30 * MIN);
      assert.equal(updater.of('updater_check').length, 1, 'only the scheduled check');
      assert.equal(updater.of('updater_download').length, 0);
      assert.equal(await readStorage(page, ATTEMPT_KEY), stored);
    },
  );
});
