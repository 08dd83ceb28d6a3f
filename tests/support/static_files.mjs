// Serving a folder of built files the way the shell serves the page: by path, "/" as
// index.html, nothing outside the folder, and the page's content security policy on every
// answer. Used by the page's browser tests and the benchmarks.

import { existsSync, readFileSync, statSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

// The page's content security policy where the build takes it from, so that the tests serve
// the one the program sends.
export function pagePolicy() {
  const product = readFileSync(fileURLToPath(new URL('../../cmake/product.cmake', import.meta.url)), 'utf8');
  const found = /set\(OSTREL_CONTENT_SECURITY_POLICY\s+"([^"]*)"\)/.exec(product);
  if (!found) throw new Error('cmake/product.cmake names no OSTREL_CONTENT_SECURITY_POLICY');
  return found[1];
}

// The file of `folder` that `path` names, or null: nothing outside the folder, no folders.
export function fileIn(folder, path) {
  const root = resolve(folder);
  const file = normalize(join(root, decodeURIComponent(path)));
  if (!file.startsWith(root + sep) || !existsSync(file) || !statSync(file).isFile()) return null;
  return file;
}

// A request handler serving `root`; a `csp` of null leaves the policy out (a control case).
export function staticFiles(root, csp) {
  return async (req, res) => {
    const headers = csp ? { 'Content-Security-Policy': csp } : {};
    const path = new URL(req.url, 'http://localhost').pathname;
    const file = fileIn(root, path === '/' ? '/index.html' : path);
    if (!file) {
      res.writeHead(404, headers).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { ...headers, 'Content-Type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' })
        .end(body);
    } catch {
      res.writeHead(404, headers).end();
    }
  };
}
