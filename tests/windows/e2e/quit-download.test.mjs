// "Salir" while an update trickles in: the update server answers the download with a few bytes
// now and then, as a server at the end of a bad line does. The program ends with 0 at once
// (the download's worker does not hold it up) and leaves no process behind.

import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serveUpdates, signedOffer, waitForOffer } from './lib/release.mjs';
import { requestPath, sendTrickle } from '../../support/https_server.mjs';
import { WineSession, APP_ID, waitFor } from './lib/wine.mjs';

// A hung step fails its test instead of holding the whole layer.
const CASE = { timeout: 300000 };

// An offer the program accepts, in `dir`: signed with this build's update key for the next
// version. The file itself never arrives whole, so any signed bytes do.
async function offer(dir) {
  mkdirSync(dir, { recursive: true });
  const file = join(dir, 'setup.exe');
  writeFileSync(file, 'never sent whole');
  writeFileSync(join(dir, 'latest.json'), await signedOffer(file));
  return dir;
}

// The manifest at once; the installer 16 bytes every 300 ms, for as long as someone reads.
async function serve(www) {
  const state = { trickled: 0 };
  const server = await serveUpdates({ www }, {
    handle: (req, res) => {
      if (requestPath(req) !== '/desktop/setup.exe') return false;
      sendTrickle(res, { piece: Buffer.alloc(16, 0x4d), everyMs: 300, onPiece: (n) => { state.trickled += n; } });
      return true;
    },
  });
  state.close = () => server.close();
  return state;
}

describe('"Salir" during a trickling download', () => {
  let session;
  let server;
  before(async () => {
    session = await new WineSession('quit-download').start();
    server = await serve(await offer(join(session.dir, 'www')));
  });
  after(async () => {
    await server?.close();
    await session?.stop();
  });

  test('ends with 0 and leaves no process of ours', CASE, async () => {
    const program = session.launch([], { env: { OSTREL_DEVBRIDGE_SCENARIO: 'watched' } });
    const page = await session.page({ timeout: 90000 });
    await waitForOffer(page);
    await page.click('#upd-install');
    await waitFor(() => server.trickled >= 64, { timeout: 60000, what: 'the download trickling in' });

    await session.probe('choose', APP_ID, 3);
    // Bounded only so that a program held by its download fails here rather than at the
    // layer's limit: a read that waited for a whole buffer would take an hour at this rate.
    const ended = await Promise.race([program.exited, new Promise((done) => setTimeout(() => done(null), 60000))]);
    assert.ok(ended, 'the program ended after "Salir"');
    assert.equal(ended.code, 0);
    await waitFor(() => session.processes().length === 0, { timeout: 15000, what: 'no process left in the folder' });
  });
});
