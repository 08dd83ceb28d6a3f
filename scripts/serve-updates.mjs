// The local update source of `make run`: packs the built bundle as the next version (the same
// build, version +1 in its manifest), signs it with the build's throwaway key, and serves it
// over HTTPS on loopback with the build's test certificate, where the program's updater looks.
//
//   node scripts/serve-updates.mjs BUNDLE_DIR SETTINGS_JSON
//
// The new bundle still calls itself by the old version, so the offer ends once it has been
// downloaded whole: the updated program then finds no update instead of updating again.

import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';
import { fileIn, requestPath, sendFile, sendStatus, startHttpsServer } from '../tests/support/https_server.mjs';

const run = promisify(execFile);
const [bundle, settingsFile] = process.argv.slice(2);
if (!bundle || !settingsFile) {
  console.error('usage: serve-updates.mjs BUNDLE_DIR SETTINGS_JSON');
  process.exit(2);
}
const settings = JSON.parse(readFileSync(settingsFile, 'utf8'));
const say = (text) => console.error(`updates: ${text}`);

const [major, minor, patch] = settings.version.split('.').map(Number);
const next = `${major}.${minor}.${patch + 1}`;
const base = `https://127.0.0.1:${settings.port}/next`;

const out = mkdtempSync(join(tmpdir(), 'ostrel-local-updates-'));
const cleanUp = () => rmSync(out, { recursive: true, force: true });
process.on('exit', cleanUp);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(0));

await run(join(import.meta.dirname, 'package.sh'), ['--bundle', bundle, '--out', out, '--version', next,
  '--key', settings.secretKey, '--pubkey', settings.publicKey, '--base-url', base], { timeout: 300000 });
const manifest = readFileSync(join(out, 'latest.json'));
let offered = true;

function handle(req, res) {
  if (req.method !== 'GET') return sendStatus(res, 405);
  const path = requestPath(req);
  if (path === '/desktop/latest.json') {
    if (!offered) return sendStatus(res, 204);
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': manifest.length });
    return res.end(manifest);
  }
  const name = path.startsWith('/next/') ? basename(path) : '';
  const file = name && fileIn(out, name);
  if (!file) return sendStatus(res, 404);
  sendFile(req, res, file);
  res.on('finish', () => {
    if (!name.endsWith('.tar.gz') || !offered) return;
    offered = false;
    say(`${next} downloaded; no longer offered`);
  });
  return undefined;
}

await startHttpsServer({ key: settings.serverKey, cert: settings.serverCert, port: settings.port, handle }).catch((e) => {
  say(`cannot listen on 127.0.0.1:${settings.port}: ${e.message}`);
  process.exit(1);
});
say(`offering ${next} (this build, signed with the build's throwaway key) at ${settings.endpoint}`);
console.log('ready');
