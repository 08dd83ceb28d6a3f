// The injected script's web-message transport (the one WebView2 runs) in Debian's Chromium,
// against the native end that encodes and decodes the messages (fixtures/webmessage_peer).
// A stand-in window.chrome.webview, installed before the script, carries the page's messages
// to that program and hands its replies back as WebView2 does: the parsed JSON as event.data.
// Replies are delivered when the test says so, to reorder or forge them.
//
//   node tests/integration/webmessage_transport.test.mjs build/asan/fixtures/webmessage_peer

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { CHROMIUM, CHROMIUM_FLAGS } from '../support/chromium.mjs';
import { waitFor } from '../support/wait.mjs';

const require = createRequire(fileURLToPath(new URL('../../ui/package.json', import.meta.url)));
const { chromium } = require('playwright-core');

// A lost answer leaves a promise pending forever: each case fails after this instead of hanging.
const CASE = { timeout: 30000 };

const peerPath = process.argv[2];
assert.ok(peerPath, 'usage: node webmessage_transport.test.mjs <path to webmessage_peer>');

// Stands in for WebView2's window.chrome.webview in every frame.
function installWebview() {
  const listeners = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (text) => window.__toNative(text),
    addEventListener: (type, fn) => {
      if (type === 'message') listeners.push(fn);
    },
  };
  window.__fromNative = (data) => listeners.forEach((fn) => fn({ data }));
}

let peer;
let header;
const replies = []; // every reply line from the program, parsed, in order
let browser;
let server;
let page;

function startPeer() {
  const child = spawn(peerPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const first = new Promise((resolve, reject) => {
    child.once('error', reject);
    lines.once('line', (line) => {
      resolve(JSON.parse(line));
      lines.on('line', (reply) => replies.push(JSON.parse(reply)));
    });
  });
  return { child, first };
}

const replyFor = (id) => waitFor(() => replies.find((r) => r.id === id), { what: `the reply to call ${id}` });
const deliver = (data) => page.evaluate((d) => window.__fromNative(d), data);
const posted = []; // every text the top frame posted, in order
const idOf = (i) => JSON.parse(posted[i]).id;

before(async () => {
  const started = startPeer();
  peer = started.child;
  header = await started.first;
  server = createServer((req, res) => {
    res.setHeader('content-type', 'text/html; charset=utf-8');
    res.end(req.url === '/frame' ? '<p>frame</p>' : '<iframe src="/frame"></iframe>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_FLAGS, headless: true });
  page = await browser.newPage();
  await page.exposeFunction('__toNative', (text) => {
    posted.push(text);
    peer.stdin.write(`${text}\n`);
  });
  await page.addInitScript(installWebview);
  await page.addInitScript({ content: header.script });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.frames()[1].waitForLoadState();
});

after(async () => {
  await browser?.close();
  server?.close();
  peer?.stdin.end();
  peer?.kill();
});

// The page calls; the test waits for the program's reply and hands it back.
async function call(command, args) {
  const before = posted.length;
  const answer = page.evaluate(([o, c, a]) => window[o].invoke(c, a).then(
    (value) => ({ value }), (e) => (e.code === undefined ? { error: e.message } : { error: e.message, code: e.code })),
  [header.object, command, args]);
  await waitFor(() => posted.length > before, { what: `the page to post ${command}` });
  await deliver(await replyFor(idOf(before)));
  return answer;
}

describe('calls through the web-message channel', () => {
  test('answers come back decoded, errors as rejections', CASE, async () => {
    const cases = [
      ['echo', { a: 1, ñ: '…' }, { value: { a: 1, ñ: '…' } }],
      ['echo', undefined, { value: {} }],
      ['echo', ['x', null, 2.5], { value: ['x', null, 2.5] }],
      ['no_such_command', {}, { error: 'command no_such_command not found' }],
      ['fail', { message: 'refused' }, { error: 'refused' }],
      ['fail', { message: 'refused', code: 'update_refused' }, { error: 'refused', code: 'update_refused' }],
    ];
    for (const [command, args, expected] of cases) {
      assert.deepEqual(await call(command, args), expected, `${command} ${JSON.stringify(args)}`);
    }
  });

  test('calls in flight each take their own answer, whatever the order of the replies', CASE, async () => {
    const before = posted.length;
    await page.evaluate((o) => {
      window.__first = window[o].invoke('echo', { n: 1 });
      window.__second = window[o].invoke('echo', { n: 2 });
    }, header.object);
    await waitFor(() => posted.length === before + 2, { what: 'two calls posted' });
    const first = await replyFor(idOf(before));
    const second = await replyFor(idOf(before + 1));
    assert.notEqual(first.id, second.id);
    await deliver(second);
    await deliver(first);
    assert.deepEqual(await page.evaluate(() => Promise.all([window.__first, window.__second])), [{ n: 1 }, { n: 2 }]);
  });

  test('a reply to no pending call is ignored, and so is a second reply', CASE, async () => {
    const before = posted.length;
    await page.evaluate((o) => {
      window.__settled = null;
      window[o].invoke('echo', { real: true }).then((v) => { window.__settled = v; });
    }, header.object);
    await waitFor(() => posted.length > before, { what: 'the call posted' });
    const real = await replyFor(idOf(before));
    const forged = [
      { id: real.id + 1000, answer: { ok: true, value: 'forged' } },
      { id: String(real.id), answer: { ok: true, value: 'forged' } },
      { answer: { ok: true, value: 'forged' } },
      'not json',
      null,
    ];
    for (const data of forged) await deliver(data);
    // A round trip through the page's event loop: a settled call would show by now.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await page.evaluate(() => window.__settled), null);
    await deliver(JSON.stringify(real)); // as text, which the script also takes
    await waitFor(() => page.evaluate(() => window.__settled), { what: 'the real answer' });
    await deliver({ ...real, answer: { ok: true, value: 'again' } });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.deepEqual(await page.evaluate(() => window.__settled), { real: true });
  });

  test('messages that are no call get no reply', CASE, async () => {
    const dropped = ['', 'not json', '[]', '{"command":"echo"}', '{"id":0,"command":"echo"}',
      '{"id":-3,"command":"echo"}', '{"id":"7","command":"echo"}', '{"id":1.5,"command":"echo"}'];
    const seen = replies.length;
    for (const text of dropped) peer.stdin.write(`${text}\n`);
    peer.stdin.write('{"id":424242}\n'); // a call naming no command still gets its answer
    await replyFor(424242);
    assert.deepEqual(replies.slice(seen),
      [{ id: 424242, answer: { ok: false, error: 'malformed command message' } }]);
  });
});

describe('the global', () => {
  test('cannot be replaced or changed by the page', CASE, async () => {
    const result = await page.evaluate((o) => {
      const original = window[o];
      const tries = [
        () => { window[o] = {}; },
        () => { delete window[o]; },
        () => Object.defineProperty(window, o, { value: {} }),
        () => { window[o].invoke = () => Promise.resolve('hijacked'); },
      ];
      for (const attempt of tries) {
        try { attempt(); } catch (e) { /* refused loudly or quietly: both are fine */ }
      }
      return { same: window[o] === original, invoke: window[o].invoke === original.invoke,
        frozen: Object.isFrozen(window[o]) };
    }, header.object);
    assert.deepEqual(result, { same: true, invoke: true, frozen: true });
    assert.deepEqual(await call('echo', { still: 'works' }), { value: { still: 'works' } });
  });

  test('only the top frame gets it, though a frame has the web view too', CASE, async () => {
    const frame = page.frames()[1];
    assert.notEqual(frame, page.mainFrame());
    const seen = await frame.evaluate((o) => ({
      webview: typeof window.chrome?.webview?.postMessage,
      global: typeof window[o],
    }), header.object);
    assert.deepEqual(seen, { webview: 'function', global: 'undefined' });
  });
});
