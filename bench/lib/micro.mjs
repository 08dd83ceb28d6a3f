// The micro-benchmarks of the program's own parts: stopping the bridge tree, verifying a
// signature against minisign, downloading over loopback HTTPS against curl.

import { execFile, spawn } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, openSync, rmSync, statSync, writeSync } from 'node:fs';
import { randomFillSync } from 'node:crypto';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { cpuSecondsBetween, cpuTicks } from './procs.mjs';

const run = promisify(execFile);
const httpsServer = fileURLToPath(new URL('../../tests/support/https_server.mjs', import.meta.url));

// Runs a program to its end; gives its wall time in ms, its standard output, and the CPU
// seconds (user plus system) it and its children used, as the shell's `times` reports them.
async function timed(program, args, options = {}) {
  const start = process.hrtime.bigint();
  const { stdout, stderr } = await run('bash', ['-c', '"$@"; s=$?; times >&2; exit $s', 'timed', program, ...args],
    { maxBuffer: 1 << 24, ...options });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  const children = stderr.trim().split('\n').pop().match(/(\d+)m([\d.]+)s\s+(\d+)m([\d.]+)s/);
  const cpu = children ? Number(children[1]) * 60 + Number(children[2]) + Number(children[3]) * 60 + Number(children[4]) : NaN;
  return { ms, stdout, cpu };
}

const jsonLines = (text) => text.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));

export async function killTreeBench({ benchDir, runs, size }) {
  const { stdout } = await run(join(benchDir, 'bench-kill-tree'), ['--runs', String(runs), '--size', String(size)], { timeout: 300000 });
  const rows = jsonLines(stdout);
  return { ms: rows.map((r) => r.ms), survivors: rows.map((r) => r.survivors), descendants: rows.map((r) => r.descendants) };
}

// A file of random bytes, its minisign signature and a throwaway key pair made for this run.
export async function signedFile(dir, bytes) {
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `payload-${bytes}.bin`);
  const piece = Buffer.alloc(4 * 1024 * 1024);
  const fd = openSync(file, 'w');
  for (let left = bytes; left > 0; left -= piece.length) {
    randomFillSync(piece);
    writeSync(fd, piece, 0, Math.min(piece.length, left));
  }
  closeSync(fd);
  const pub = join(dir, 'bench.pub');
  const sec = join(dir, 'bench.key');
  if (!existsSync(pub)) await run('minisign', ['-G', '-W', '-f', '-p', pub, '-s', sec]);
  await run('minisign', ['-S', '-s', sec, '-m', file, '-t', 'ostrel bench payload']);
  return { file, signature: `${file}.minisig`, pub, bytes };
}

// Each tool started afresh for every run, in turns, so both pay the same start and page cache.
export async function verifyBench({ benchDir, payload, runs }) {
  const ours = [];
  const minisign = [];
  for (let r = 0; r < runs; r++) {
    ours.push(await timed(join(benchDir, 'bench-verify'), [payload.file, payload.signature, payload.pub, '--runs', '1']));
    minisign.push(await timed('minisign', ['-V', '-q', '-m', payload.file, '-x', payload.signature, '-p', payload.pub]));
  }
  const mbps = (t) => payload.bytes / 1e6 / (t.ms / 1000);
  return { ours: ours.map(mbps), minisign: minisign.map(mbps), oursCpu: ours.map((t) => t.cpu), minisignCpu: minisign.map((t) => t.cpu) };
}

// A throwaway certificate authority and a certificate for 127.0.0.1 signed by it.
async function testCertificates(dir) {
  mkdirSync(dir, { recursive: true });
  const p = (n) => join(dir, n);
  await run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=Ostrel bench CA', '-keyout', p('ca.key'), '-out', p('ca.pem')]);
  await run('openssl', ['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-subj', '/CN=127.0.0.1',
    '-keyout', p('server.key'), '-out', p('server.csr')]);
  const ext = p('server.ext');
  await run('sh', ['-c', `printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > '${ext}'`]);
  await run('openssl', ['x509', '-req', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'), '-CAcreateserial',
    '-days', '2', '-extfile', ext, '-out', p('server.pem')]);
  return { ca: p('ca.pem'), key: p('server.key'), cert: p('server.pem') };
}

// The download server runs in a child node process, so it has a core to itself rather than
// sharing this process's event loop with the timing.
export async function downloadBench({ benchDir, payload, runs, workDir }) {
  const tls = await testCertificates(join(workDir, 'tls'));
  const server = spawn(process.execPath, [httpsServer, '--key', tls.key, '--cert', tls.cert, '--file', payload.file],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((done, fail) => {
    server.stdout.setEncoding('utf8');
    server.stdout.once('data', (d) => done(`${d.trim()}payload.bin`));
    server.once('exit', () => fail(new Error('the HTTPS file server ended')));
  });
  const out = join(workDir, 'downloads');
  mkdirSync(out, { recursive: true });
  const ours = [];
  const growth = [];
  const curl = [];
  const oursCpu = [];
  const curlCpu = [];
  // The server's share tells whether a client's second thread had a free core to run on.
  const serverCpu = { ours: [], curl: [] };
  const serving = async (into, fn) => {
    const before = cpuTicks([server.pid]);
    const result = await fn();
    into.push(cpuSecondsBetween(before, cpuTicks([server.pid])));
    return result;
  };
  try {
    for (let r = 0; r < runs; r++) {
      const o = await serving(serverCpu.ours, () => timed(join(benchDir, 'bench-download'), [url, tls.ca, payload.signature, payload.pub, out, '--runs', '1'], { timeout: 300000 }));
      const row = jsonLines(o.stdout)[0];
      if (row.bytes !== payload.bytes) throw new Error(`the download brought ${row.bytes} bytes, not ${payload.bytes}`);
      ours.push(o.ms);
      oursCpu.push(o.cpu);
      growth.push(row.peak_growth_kib / 1024);
      const target = join(out, 'curl.bin');
      const c = await serving(serverCpu.curl, () => timed('curl', ['-sS', '--fail', '--cacert', tls.ca, '-o', target, url], { timeout: 300000 }));
      if (statSync(target).size !== payload.bytes) throw new Error('curl brought a short file');
      rmSync(target);
      curl.push(c.ms);
      curlCpu.push(c.cpu);
    }
  } finally {
    server.kill('SIGKILL');
  }
  const mbps = (ms) => payload.bytes / 1e6 / (ms / 1000);
  return { ours: ours.map(mbps), curl: curl.map(mbps), growthMiB: growth, oursCpu, curlCpu, serverCpu };
}
