// Serves one file over HTTPS on a free loopback port and prints its address:
//   node https-file-server.mjs KEY CERT FILE

import { createReadStream, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:https';

const [key, cert, file] = process.argv.slice(2);
const size = statSync(file).size;
const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': size });
  createReadStream(file, { highWaterMark: 1 << 20 }).pipe(res);
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`https://127.0.0.1:${server.address().port}/payload.bin\n`);
});
