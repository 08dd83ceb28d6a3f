// Releases and the update server for the end-to-end update tests: bundles packed and signed by
// scripts/package.sh, installed by scripts/install.sh, and served over HTTPS on loopback with the
// test certificate that the e2e build's updater trusts (cmake/e2e.cmake).

import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync, cpSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { bundleDir } from './session.mjs';
import { fileIn, requestPath, sendFile, sendStatus, startHttpsServer } from '../../support/https_server.mjs';

export { middayTimeZone } from '../../support/time_zone.mjs';

const run = promisify(execFile);
const scripts = join(import.meta.dirname, '..', '..', '..', 'scripts');

// What the e2e build was configured with, or null for a build without test updates.
export function updateSettings() {
  const file = join(bundleDir, '..', 'e2e-updates', 'settings.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

export const TARGET = 'linux-x86_64';
export const tarballName = (version) => `ostrel-desktop-${version}-${TARGET}.tar.gz`;

// A throwaway minisign key pair in `dir`: { secretKey, publicKey }. With `idOf` (a public key
// file) the pair takes that key's id, so that its signatures claim to come from that key.
export async function makeKeyPair(dir, name, { idOf } = {}) {
  const secretKey = join(dir, `${name}.key`);
  const publicKey = join(dir, `${name}.pub`);
  await run('minisign', ['-G', '-f', '-W', '-p', publicKey, '-s', secretKey]);
  if (idOf) await run('/usr/bin/python3', [join(import.meta.dirname, 'minisign_rekey.py'), secretKey, publicKey, idOf]);
  return { secretKey, publicKey };
}

// Packs `bundle` as `version` with scripts/package.sh; with a key it is signed and latest.json is
// written for `baseUrl`. `marker` adds a file to the packed bundle, to recognise it once installed;
// `program` replaces the program with that text (a script). Returns { dir, tarball, manifest }.
export async function packRelease({ bundle = bundleDir, out, version, secretKey, publicKey, baseUrl, marker, program }) {
  const stage = mkdtempSync(join(tmpdir(), 'ostrel-e2e-stage-'));
  try {
    cpSync(bundle, stage, { recursive: true, verbatimSymlinks: true });
    if (marker) writeFileSync(join(stage, marker.name), marker.text);
    if (program) writeFileSync(join(stage, 'ostrel-desktop'), program, { mode: 0o755 });
    const args = ['--bundle', stage, '--out', out, '--version', version];
    if (secretKey) args.push('--key', secretKey, '--pubkey', publicKey);
    if (baseUrl) args.push('--base-url', baseUrl);
    await run(join(scripts, 'package.sh'), args, { timeout: 120000 });
  } finally {
    rmSync(stage, { recursive: true, force: true });
  }
  const manifestFile = join(out, 'latest.json');
  return {
    dir: out,
    tarball: join(out, tarballName(version)),
    manifest: existsSync(manifestFile) ? JSON.parse(readFileSync(manifestFile, 'utf8')) : null,
  };
}

// Installs a tarball with scripts/install.sh under `prefix`; returns the installed bundle's folder.
export async function installRelease(tarball, prefix) {
  await run(join(scripts, 'install.sh'), [tarball, '--prefix', prefix], { timeout: 120000 });
  return join(prefix, 'ostrel-desktop');
}

export function sha256(file) {
  return createHash('sha256').update(readFileSync(file)).digest('hex');
}

// The HTTPS update server: /desktop/latest.json answers the offered release's manifest (204
// while none is offered); /<name>/<file> serves the files of the release published as <name>.
// Downloads can be paced so that a person (and a test) sees the progress.
export class UpdateServer {
  constructor(settings) {
    this.settings = settings;
    this.releases = new Map();
    this.offered = null;
    this.requests = [];
    this.pace = null;
  }

  async start() {
    this.server = await startHttpsServer({
      key: this.settings.serverKey, cert: this.settings.serverCert, port: this.settings.port,
      handle: (req, res) => this.#handle(req, res),
    });
    return this;
  }

  baseUrl(name) {
    return `https://127.0.0.1:${this.settings.port}/${name}`;
  }

  // Makes `release` (from packRelease) downloadable under `name`.
  publish(name, release) {
    this.releases.set(name, release);
  }

  offer(name) {
    this.offered = name;
  }

  // Sends files in pieces of `chunk` bytes, one every `everyMs`; null sends at full speed.
  setPace(pace) {
    this.pace = pace;
  }

  downloads(name) {
    return this.requests.filter((r) => r.startsWith(`/${name}/`) && r.endsWith('.tar.gz')).length;
  }

  #handle(req, res) {
    this.requests.push(req.url);
    if (req.method !== 'GET') return sendStatus(res, 405);
    if (req.url === '/desktop/latest.json') {
      const release = this.offered && this.releases.get(this.offered);
      if (!release) return sendStatus(res, 204);
      const body = JSON.stringify(release.manifest);
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      return res.end(body);
    }
    const m = requestPath(req).match(/^\/([a-z0-9-]+)\/([A-Za-z0-9._-]+)$/);
    const release = m && this.releases.get(m[1]);
    const file = release && fileIn(release.dir, m[2]);
    if (!file) return sendStatus(res, 404);
    return sendFile(req, res, file, { pace: this.pace });
  }

  async stop() {
    await this.server?.close();
  }
}
