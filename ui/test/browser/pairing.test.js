// The pairing screen in Chromium: typing, sending the code, every failure the
// owner can see, and how the polling loop treats the screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  nextPoll,
  nextPollSettled,
  openPage,
  readScreen,
  replies,
  settle,
  startServer,
  trayOnly,
  until,
  useBrowserAndSite,
} from './harness.js';

const UNPAIRED = { needsPairing: true };
const WATCHED = { cloudConnected: true, version: '1.5.13', cameras: { total: 4, streaming: 4 } };
const WATCHED_LABEL = 'Conectado · 4 cámaras · v1.5.13';
const RETRY = 'No pudimos conectar. Intenta de nuevo.';
const UNREACHABLE = 'No pudimos conectar. Revisa tu internet.';
const TOO_SHORT = 'El código tiene 6 dígitos.';

let browser;
let site;

useBrowserAndSite((b, s) => {
  browser = b;
  site = s;
});

// Opens the page on the pairing screen.
async function openPairing(pair = replies.refuse()) {
  const opened = await openPage(browser, site, { respond: trayOnly, status: replies.json(UNPAIRED), pair });
  await until(() => opened.shell.labels().length === 1, 'the pairing screen');
  return opened;
}

function readForm(page) {
  return page.evaluate(() => {
    const button = document.getElementById('connect');
    const error = document.getElementById('error');
    return {
      code: document.getElementById('code').value,
      error: error.textContent,
      errorChildren: error.children.length,
      button: button.textContent,
      disabled: button.disabled,
    };
  });
}

test('the pairing screen: markup, focus on the code field and the tray label', async () => {
  const { page, shell } = await openPairing();
  try {
    assert.deepEqual(shell.labels(), ['Sin vincular']);
    const seen = await page.evaluate(() => {
      const screen = document.querySelector('#app > div.screen');
      const input = document.getElementById('code');
      return {
        appChildren: document.getElementById('app').children.length,
        parts: [...screen.children].map((el) => [el.tagName.toLowerCase(), el.id, el.className, el.textContent]),
        input: Object.fromEntries(
          ['inputmode', 'autocomplete', 'maxlength', 'placeholder', 'aria-label'].map((a) => [a, input.getAttribute(a)]),
        ),
        focused: document.activeElement?.id,
      };
    });
    assert.deepEqual(seen, {
      appChildren: 1,
      parts: [
        ['div', '', 'logo', 'Ostrel'],
        ['h1', '', '', 'Conecta tu negocio'],
        ['p', '', 'lead', 'Ingresa el código de 6 dígitos que ves en tu panel de Ostrel.'],
        ['input', 'code', 'code-input', ''],
        ['p', 'error', 'error', ''],
        ['button', 'connect', 'btn', 'Conectar'],
      ],
      input: {
        inputmode: 'numeric',
        autocomplete: 'one-time-code',
        // A length limit would cut a pasted "123 456" before the digit filter.
        maxlength: null,
        placeholder: '••••••',
        'aria-label': 'Código de 6 dígitos',
      },
      focused: 'code',
    });
  } finally {
    await page.context().close();
  }
});

test('typing keeps only digits, at most six; a short code is refused without sending', async () => {
  const { page, bridge } = await openPairing();
  const code = page.locator('#code');
  try {
    await code.pressSequentially('1a2b3c-4d5 e6f7');
    assert.equal((await readForm(page)).code, '123456', 'typed key by key');

    await code.fill('12-3a4');
    assert.equal((await readForm(page)).code, '1234', 'pasted at once');

    for (const submit of [() => page.locator('#connect').click(), () => code.press('Enter')]) {
      await code.fill('');
      await code.pressSequentially('12345');
      await submit();
      assert.deepEqual(await readForm(page), {
        code: '12345',
        error: TOO_SHORT,
        errorChildren: 0,
        button: 'Conectar',
        disabled: false,
      });
      await code.pressSequentially('x');
      assert.equal((await readForm(page)).error, '', 'any typing clears the message');
      assert.equal((await readForm(page)).code, '12345');
    }
    assert.equal(bridge.count('/pair'), 0, 'nothing was sent');
  } finally {
    await page.context().close();
  }
});

test('a pasted code keeps its six digits, whatever surrounds or separates them', async () => {
  const pastes = [
    ['123 456', '123456'],
    ['123-456', '123456'],
    [' 123456', '123456'],
    ['123456\n', '123456'],
    ['Código: 48 29 13', '482913'],
    ['1 2 3 4 5 6 7 8', '123456'],
  ];
  const { page, bridge } = await openPairing(replies.hold());
  const code = page.locator('#code');
  try {
    for (const [pasted, expected] of pastes) {
      await code.fill('');
      // Inserted at once, as a paste or an autofill is, not key by key.
      await page.keyboard.insertText(pasted);
      assert.equal((await readForm(page)).code, expected, JSON.stringify(pasted));
    }
    // Nothing is cut away later either: a paste after two typed digits keeps the first six.
    await code.fill('');
    await code.pressSequentially('9');
    await page.keyboard.insertText('12 345 678');
    assert.equal((await readForm(page)).code, '912345');
    await code.press('Enter');
    await until(() => bridge.count('/pair') === 1, 'the pairing request');
    assert.deepEqual(JSON.parse(bridge.of('/pair')[0].body), { code: '912345' });
  } finally {
    await page.context().close();
  }
});

test('a bridge that hangs on the code is given up after 30 s with the failure text', async () => {
  const stalledBody = await startServer((req, res) => {
    const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'Content-Type' };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors).end();
      return;
    }
    res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
    res.write('{"ok": tr');
  });
  const hangs = { 'no answer at all': replies.hold(), 'headers, then a stalled body': replies.forward(stalledBody.origin) };
  try {
    for (const [name, hang] of Object.entries(hangs)) {
      const { page, bridge } = await openPairing(hang);
      try {
        await page.locator('#code').pressSequentially('271828');
        await page.locator('#connect').click();
        await until(() => bridge.count('/pair') === 1, `${name}: the pairing request`);
        const waiting = { code: '271828', error: '', errorChildren: 0, button: 'Conectando…', disabled: true };
        await page.clock.runFor(29_999);
        await settle(page);
        assert.deepEqual(await readForm(page), waiting, `${name}: still waiting at 29,999 ms`);

        await page.clock.runFor(1);
        await until(async () => !(await readForm(page)).disabled, `${name}: given up`);
        assert.deepEqual(await readForm(page), { ...waiting, error: RETRY, button: 'Conectar', disabled: false }, name);
      } finally {
        await page.context().close();
      }
    }
  } finally {
    await stalledBody.close();
  }
});

test('Enter sends the code; the button waits for an answer that comes within the time-out', async () => {
  const { page, bridge } = await openPairing(replies.hold());
  const code = page.locator('#code');
  try {
    await code.pressSequentially('482913');
    await code.press('Enter');
    await until(() => bridge.count('/pair') === 1, 'the pairing request');
    const [sent] = bridge.of('/pair');
    assert.equal(sent.method, 'POST');
    assert.equal(sent.headers['content-type'], 'application/json');
    assert.deepEqual(JSON.parse(sent.body), { code: '482913' });

    const waiting = { code: '482913', error: '', errorChildren: 0, button: 'Conectando…', disabled: true };
    assert.deepEqual(await readForm(page), waiting);

    // Nearly half a minute of polls that still ask for pairing changes nothing.
    for (let i = 0; i < 9; i += 1) await nextPoll(page, bridge);
    await code.press('Enter');
    assert.deepEqual(await readForm(page), waiting);
    assert.equal(bridge.count('/pair'), 1, 'a disabled button sends nothing');

    await bridge.answerHeld('/pair', replies.json({ ok: false, error: 'Ese código ya venció.' }, 400));
    await until(async () => !(await readForm(page)).disabled, 'the answer');
    assert.deepEqual(await readForm(page), { ...waiting, error: 'Ese código ya venció.', button: 'Conectar', disabled: false });
  } finally {
    await page.context().close();
  }
});

test('a failed pairing shows its sentence as plain text and readies the button again', async () => {
  const cases = [
    { name: "the bridge's own sentence, status 400", reply: replies.json({ ok: false, error: 'Ese código no existe. Revísalo en tu panel.' }, 400), error: 'Ese código no existe. Revísalo en tu panel.' },
    { name: 'a sentence holding markup', reply: replies.json({ ok: false, error: '<b>Código</b> & "otro" <img src=x>' }, 403), error: '<b>Código</b> & "otro" <img src=x>' },
    { name: 'ok false without a sentence', reply: replies.json({ ok: false }), error: RETRY },
    { name: 'ok false with an empty sentence', reply: replies.json({ ok: false, error: '' }), error: RETRY },
    { name: 'ok that is not a boolean', reply: replies.json({ ok: 'true' }), error: RETRY },
    { name: 'a body that is not JSON', reply: replies.text('<html>Bad gateway</html>', 502, 'text/html'), error: RETRY },
    { name: 'JSON that is not an object', reply: replies.text('null', 200, 'application/json'), error: RETRY },
    { name: 'nothing listens', reply: replies.refuse(), error: UNREACHABLE },
    { name: 'the connection drops', reply: (route) => route.abort('connectionreset'), error: UNREACHABLE },
  ];
  const { page, bridge } = await openPairing();
  const code = page.locator('#code');
  try {
    await code.pressSequentially('555123');
    for (const [i, { name, reply, error }] of cases.entries()) {
      bridge.pair = reply;
      await page.locator('#connect').click();
      await until(() => bridge.count('/pair') === i + 1, `${name}: sent`);
      await until(async () => (await readForm(page)).error !== '', `${name}: answered`);
      assert.deepEqual(
        await readForm(page),
        { code: '555123', error, errorChildren: 0, button: 'Conectar', disabled: false },
        name,
      );
      // Clears the message for the next case, and shows that typing does.
      await code.fill('555123');
      assert.equal((await readForm(page)).error, '', name);
    }
  } finally {
    await page.context().close();
  }
});

test('ok true with status 500 counts as success: polling restarts at once, the screen waits for a paired status', async () => {
  const { page, shell, bridge } = await openPairing(replies.json({ ok: true }, 500));
  try {
    // Move off the poll timer's beat, so a timer that was not restarted shows.
    await page.clock.runFor(1000);
    await page.locator('#code').pressSequentially('000777');
    const polls = bridge.count('/status');
    await page.locator('#connect').click();
    await until(() => bridge.count('/status') === polls + 1, 'a poll right after the pairing');
    assert.deepEqual(await readForm(page), { code: '000777', error: '', errorChildren: 0, button: 'Conectando…', disabled: true });

    await page.clock.runFor(2999);
    assert.equal(bridge.count('/status'), polls + 1, 'the old timer was cancelled');
    bridge.status = replies.json(WATCHED);
    await page.clock.runFor(1);
    await until(() => bridge.count('/status') === polls + 2, 'the restarted timer');
    await until(() => shell.labels().length === 2, 'the status screen');
    assert.equal((await readScreen(page)).screen, 'status');
    assert.deepEqual(shell.labels(), ['Sin vincular', WATCHED_LABEL]);
    assert.equal(bridge.count('/status'), polls + 2, 'no poll from the old timer');
  } finally {
    await page.context().close();
  }
});

test('failed polls and documents that still need pairing leave the screen and the typed digits alone', async () => {
  const { page, shell, bridge } = await openPairing();
  try {
    await page.locator('#code').pressSequentially('1234');
    await page.evaluate(() => {
      document.getElementById('code').marked = true;
    });
    const polls = [replies.refuse(), replies.refuse(), replies.refuse(), replies.refuse(), replies.json(UNPAIRED), replies.status(500)];
    for (const [i, reply] of polls.entries()) {
      bridge.status = reply;
      await nextPollSettled(page, bridge);
      const still = await page.evaluate(() => {
        const input = document.getElementById('code');
        return { marked: input?.marked === true, code: input?.value, focused: document.activeElement === input };
      });
      assert.deepEqual(still, { marked: true, code: '1234', focused: true }, `poll ${i + 1}`);
    }
    // Any draw in between would have sent its label before this one.
    bridge.status = replies.json(WATCHED);
    await nextPoll(page, bridge);
    await until(() => shell.labels().length >= 2, 'the status screen');
    assert.deepEqual(shell.labels(), ['Sin vincular', WATCHED_LABEL]);
    assert.equal((await readScreen(page)).screen, 'status');
  } finally {
    await page.context().close();
  }
});

test('a paired status that arrives while the code is out wins; the late success still restarts polling', async () => {
  const { page, shell, bridge } = await openPairing(replies.hold());
  try {
    await page.locator('#code').pressSequentially('314159');
    await page.locator('#connect').click();
    await until(() => bridge.count('/pair') === 1, 'the pairing request');

    bridge.status = replies.json(WATCHED);
    await nextPoll(page, bridge);
    await until(() => shell.labels().length === 2, 'the status screen');

    const polls = bridge.count('/status');
    const answered = page.waitForEvent('requestfinished', (r) => new URL(r.url()).pathname === '/status');
    await bridge.answerHeld('/pair', replies.json({ ok: true }));
    await until(() => bridge.count('/status') === polls + 1, 'a poll right after the late answer');
    await answered;
    await settle(page);
    assert.equal((await readScreen(page)).screen, 'status');
    assert.equal(shell.labels().length, 2, 'the same status: the tray is not told again');

    // Asked to pair again later, the screen starts afresh.
    bridge.status = replies.json(UNPAIRED);
    await nextPoll(page, bridge);
    await until(() => shell.labels().length === 3, 'the pairing screen again');
    assert.deepEqual(await readForm(page), { code: '', error: '', errorChildren: 0, button: 'Conectar', disabled: false });
  } finally {
    await page.context().close();
  }
});
