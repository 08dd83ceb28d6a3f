// Releases for the Windows end-to-end tests: installers packed by the real package script and
// offers signed with this build's update key, as the loopback update source serves them.

import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { buildDir, bundleDir, standinPath } from './wine.mjs';
import { fileIn, requestPath, sendFile, sendStatus, startHttpsServer } from '../../../support/https_server.mjs';

const run = promisify(execFile);
const root = resolve(import.meta.dirname, '..', '..', '..', '..');

export const updates = JSON.parse(readFileSync(join(buildDir, 'local-updates', 'settings.json'), 'utf8'));
const [major, minor, patch] = updates.version.split('.').map(Number);
export const NEXT = `${major}.${minor}.${patch + 1}`;
// This build's program, and the same program whose version resource says NEXT.
export const nextExe = join(buildDir, 'update-next', 'bundle', 'ostrel-desktop.exe');

// An installer of `exe` with this build's bridge, and the stand-in as its loader unless `loader`
// is false, packed in `dir`; its path.
export async function packInstaller(dir, name, { exe = nextExe, version = NEXT, loader = true } = {}) {
  const staging = join(dir, `${name}-bundle`);
  mkdirSync(join(staging, 'bridge'), { recursive: true });
  copyFileSync(exe, join(staging, 'ostrel-desktop.exe'));
  copyFileSync(join(bundleDir, 'bridge', 'ostrel-bridge.exe'), join(staging, 'bridge', 'ostrel-bridge.exe'));
  if (loader) copyFileSync(standinPath, join(staging, 'WebView2Loader.dll'));
  const { stdout } = await run(join(root, 'scripts', 'package-windows.sh'),
    ['--bundle', staging, '--out', join(dir, `${name}-setup`), '--version', version, '--unsigned']);
  return stdout.trim();
}

// The manifest offering `setup` (any file, at /desktop/<its name>) as NEXT, signed with the update
// key by the real package script, which leaves it beside `setup` as latest.json.
export async function signedOffer(setup) {
  await run(join(root, 'scripts', 'package.sh'), ['--file', `windows-x86_64-nsis=${setup}`, '--out', dirname(setup),
    '--version', NEXT, '--key', updates.secretKey, '--pubkey', updates.publicKey,
    '--base-url', `https://localhost:${updates.port}/desktop`, '--notes', 'Mejoras']);
  return readFileSync(join(dirname(setup), 'latest.json'), 'utf8');
}

// The next version's installer and its manifest in `www` (setup.exe, latest.json); `www`.
export async function nextRelease(dir, name, { loader = true, www = join(dir, `${name}-www`) } = {}) {
  mkdirSync(www, { recursive: true });
  const setup = join(www, 'setup.exe');
  copyFileSync(await packInstaller(dir, name, { loader }), setup);
  await signedOffer(setup);
  return www;
}

// This build's loopback update source: /desktop/<file> from the folder `offered.www`, which a
// test may change between cases (404 while it is null); `handle` answers first where it will.
export function serveUpdates(offered, { handle = () => false } = {}) {
  return startHttpsServer({
    key: updates.serverKey, cert: updates.serverCert, port: updates.port,
    handle: (req, res) => {
      if (handle(req, res)) return undefined;
      const name = requestPath(req).match(/^\/desktop\/([^/]+)$/)?.[1];
      const file = name && offered.www && fileIn(offered.www, name);
      return file ? sendFile(req, res, file) : sendStatus(res, 404);
    },
  });
}

// The offer on the running program's page, its "Instalar y reiniciar" there to be pressed. The
// first draw of the status screen checks at once, else the check is asked by hand; that check
// may find the offer while its button is being pressed and draw the offer in its place, so the
// button is looked up again and may be gone. `hidden`: the window waits in the tray, so the page's
// elements are attached but never visible, and are pressed regardless.
export async function waitForOffer(page, { hidden = false } = {}) {
  const state = hidden ? 'attached' : 'visible';
  const first = await page.waitForSelector('#upd-install, #upd-check', { timeout: 60000, state });
  if ((await first.getAttribute('id')) === 'upd-check') {
    await page.click('#upd-check', { timeout: 5000, force: hidden }).catch(() => {});
  }
  await page.waitForSelector('#upd-install', { timeout: 60000, state });
}
