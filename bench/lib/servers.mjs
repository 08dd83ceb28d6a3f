// Loopback servers of the bench: the stand-in for port 8080 that notes when each request
// reaches the bridge and passes it on, and a static server for the built page (Chromium).

import { createServer, request as httpRequest } from 'node:http';
import { staticFiles } from '../../tests/support/static_files.mjs';

// Connection-level headers are the proxy's own business on each side.
const HOP_BY_HOP = new Set(['connection', 'keep-alive', 'transfer-encoding', 'upgrade', 'proxy-connection', 'te', 'trailer']);

function listen(server, port) {
  return new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => done(server.address().port));
  });
}

function closer(server) {
  const sockets = new Set();
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  return () => {
    for (const s of sockets) s.destroy();
    return new Promise((done) => server.close(() => done()));
  };
}

// Listens on `port` and forwards every request to the bridge on `upstream`. Each request is
// recorded with the monotonic time (ns, as process.hrtime.bigint) at which its head arrived,
// and the connection it came on; `onConnection` hears of each new client connection.
export async function startTimingProxy({ port, upstream, onConnection = () => {} }) {
  const requests = [];
  let nextConnection = 0;
  const server = createServer((req, res) => {
    const at = process.hrtime.bigint();
    requests.push({ at, method: req.method, path: new URL(req.url, 'http://x').pathname, connection: req.socket.benchId });
    const headers = {};
    for (const [name, value] of Object.entries(req.headers)) if (!HOP_BY_HOP.has(name)) headers[name] = value;
    headers.connection = 'close';
    const out = httpRequest({ host: '127.0.0.1', port: upstream, method: req.method, path: req.url, headers, agent: false }, (up) => {
      const back = {};
      for (const [name, value] of Object.entries(up.headers)) if (!HOP_BY_HOP.has(name)) back[name] = value;
      res.writeHead(up.statusCode, back);
      up.pipe(res);
    });
    out.on('error', () => res.destroy());
    req.pipe(out);
  });
  server.on('connection', (socket) => {
    socket.benchId = ++nextConnection;
    onConnection({ id: socket.benchId, remotePort: socket.remotePort, at: process.hrtime.bigint() });
  });
  const close = closer(server);
  await listen(server, port);
  return {
    requests,
    // The first GET /status that arrived after `since`.
    firstStatusAfter(since) {
      return requests.find((r) => r.at > since && r.method === 'GET' && r.path === '/status') ?? null;
    },
    statusBetween(from, to) {
      return requests.filter((r) => r.at >= from && r.at <= to && r.method === 'GET' && r.path === '/status');
    },
    setOnConnection(fn) {
      onConnection = fn;
    },
    close,
  };
}

// Serves the files of `root` by path, "/" as index.html, each with the page's content policy.
export async function startStaticServer(root, csp) {
  const server = createServer(staticFiles(root, csp));
  const close = closer(server);
  const port = await listen(server, 0);
  return { port, origin: `http://127.0.0.1:${port}`, close };
}
