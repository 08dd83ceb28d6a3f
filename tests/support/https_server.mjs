// The loopback HTTPS server of every layer: `make run`'s update source, the end-to-end update
// tests (Linux and Windows), the Windows tests under Wine and the download benchmark. Imported,
// it takes a request handler built from the answers below; run, it serves a folder or one file:
//
//   node tests/support/https_server.mjs --key KEY --cert CERT (--folder DIR | --file FILE)
//        [--port N] [--faults]
//
// It prints its address (https://127.0.0.1:<port>/) once it listens; port 0 or none takes a free
// one. --faults adds /trickle, /stall and /proxy-auth beside the folder's files.

import { createReadStream, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:https';
import { extname, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { CONTENT_TYPES, fileIn } from './static_files.mjs';

export { fileIn };

// What a trickle claims to send: far more than it ever does.
const TRICKLE_LENGTH = 64 * 1024 * 1024;

// Listens on 127.0.0.1:`port` (0 for a free one) with `handle(req, res)`. close() ends the
// connections still open (a trickle or a stall never ends on its own) and then the server.
export async function startHttpsServer({ key, cert, port = 0, handle }) {
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, handle);
  const streams = new Set();
  server.on('request', (req, res) => {
    streams.add(res);
    res.on('close', () => streams.delete(res));
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', done);
  });
  const bound = server.address().port;
  return {
    server,
    port: bound,
    url: (path = '/') => `https://127.0.0.1:${bound}${path}`,
    async close() {
      for (const res of streams) res.destroy();
      server.closeAllConnections();
      await new Promise((done) => server.close(done));
    },
  };
}

// The request's path without its query. Wine's WinHTTP sends the absolute form
// (https://host:port/path) through a proxy's tunnel; servers accept it, so this one does too.
export function requestPath(req) {
  return new URL(req.url, 'https://localhost').pathname;
}

// An answer without a body (a 204 says so without a length).
export function sendStatus(res, code, headers = {}) {
  res.writeHead(code, code === 204 ? headers : { 'Content-Length': 0, ...headers }).end();
}

// Sends `file` whole; with `pace` ({chunk, everyMs}) a piece of `chunk` bytes at a time, one
// every `everyMs`, so that a person (and a test) sees a download's progress.
export function sendFile(req, res, file, { pace = null, highWaterMark } = {}) {
  const type = CONTENT_TYPES[extname(file)] ?? 'application/octet-stream';
  res.writeHead(200, { 'Content-Type': type, 'Content-Length': statSync(file).size });
  if (req.method === 'HEAD') return res.end();
  if (!pace) return createReadStream(file, { highWaterMark }).pipe(res);
  const stream = createReadStream(file, { highWaterMark: pace.chunk });
  stream.on('data', (piece) => {
    stream.pause();
    res.write(piece);
    setTimeout(() => stream.resume(), pace.everyMs);
  });
  stream.on('end', () => res.end());
  stream.on('error', () => res.destroy());
  res.on('close', () => stream.destroy());
  return undefined;
}

// A bad line: a few bytes now, then `piece` every `everyMs` for as long as the client reads,
// of a body that claims 64 MiB. `onPiece(bytes)` hears of each piece sent.
export function sendTrickle(res, { piece = '0123456789abcdef', everyMs = 100, onPiece = () => {} } = {}) {
  res.writeHead(200, { 'Content-Length': TRICKLE_LENGTH });
  res.write('abc');
  const timer = setInterval(() => {
    res.write(piece);
    onPiece(Buffer.byteLength(piece));
  }, everyMs);
  res.on('close', () => clearInterval(timer));
}

// A server gone silent: the headers and three bytes, then nothing until the client gives up.
export function sendStall(res) {
  res.writeHead(200, { 'Content-Length': TRICKLE_LENGTH });
  res.write('abc');
}

// The answers a transfer's limits are tested against.
const FAULTS = {
  '/trickle': (res) => sendTrickle(res),
  '/stall': (res) => sendStall(res),
  '/proxy-auth': (res) => sendStatus(res, 407, { 'Proxy-Authenticate': 'Basic realm="tienda"' }),
};

// Serves the files of `folder` by path (or `file` for every path), with FAULTS if `faults`.
export function filesHandler({ folder, file, faults = false, highWaterMark }) {
  return (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') return sendStatus(res, 405);
    const path = requestPath(req);
    if (faults && FAULTS[path]) return FAULTS[path](res);
    const found = file ?? fileIn(folder, path);
    if (!found) return sendStatus(res, 404);
    return sendFile(req, res, found, { highWaterMark });
  };
}

async function main() {
  const { values: o } = parseArgs({
    options: {
      key: { type: 'string' }, cert: { type: 'string' }, folder: { type: 'string' }, file: { type: 'string' },
      port: { type: 'string', default: '0' }, faults: { type: 'boolean', default: false },
    },
  });
  if (!o.key || !o.cert || !o.folder === !o.file) {
    console.error('usage: https_server.mjs --key KEY --cert CERT (--folder DIR | --file FILE) [--port N] [--faults]');
    process.exit(2);
  }
  // Big reads keep the server's share of a benchmarked download small.
  const handle = filesHandler({ folder: o.folder, file: o.file, faults: o.faults, highWaterMark: 1 << 20 });
  const server = await startHttpsServer({ key: o.key, cert: o.cert, port: Number(o.port), handle }).catch((e) => {
    console.error(`https_server: cannot listen on 127.0.0.1:${o.port}: ${e.message}`);
    process.exit(1);
  });
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(0));
  console.log(server.url());
}

if (process.argv[1] && resolve(process.argv[1]) === import.meta.filename) await main();
