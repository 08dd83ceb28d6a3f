// The local update source of `make run`: packs the built bundle as the next version (the same
// build, version +1 in its manifest), signs it with the build's throwaway key, and serves it
// over HTTPS on loopback with the build's test certificate, where the program's updater looks.
//
//   node scripts/serve-updates.mjs BUNDLE_DIR SETTINGS_JSON
//
// The new bundle still calls itself by the old version, so the offer ends once it has been
// downloaded whole: the updated program then finds no update instead of updating again.

import { execFile } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';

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

const server = createServer({ key: readFileSync(settings.serverKey), cert: readFileSync(settings.serverCert) },
  (req, res) => {
    if (req.method !== 'GET') return end(res, 405);
    if (req.url === '/desktop/latest.json') {
      if (!offered) return end(res, 204);
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': manifest.length });
      return res.end(manifest);
    }
    const name = req.url.startsWith('/next/') ? basename(req.url) : '';
    const file = join(out, name);
    if (!name || !existsSync(file)) return end(res, 404);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': statSync(file).size });
    createReadStream(file).pipe(res);
    res.on('finish', () => {
      if (!name.endsWith('.tar.gz') || !offered) return;
      offered = false;
      say(`${next} downloaded; no longer offered`);
    });
    return undefined;
  });

function end(res, status) {
  res.writeHead(status);
  res.end();
}

server.on('error', (e) => {
  say(`cannot listen on 127.0.0.1:${settings.port}: ${e.message}`);
  process.exit(1);
});
server.listen(settings.port, '127.0.0.1', () => {
  say(`offering ${next} (this build, signed with the build's throwaway key) at ${settings.endpoint}`);
  console.log('ready');
});
