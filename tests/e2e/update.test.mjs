// Updating itself, end to end: version 1.5.13 installed with scripts/install.sh in a folder of
// its own, a loopback HTTPS server offering 1.5.14 packed and signed by scripts/package.sh with
// the e2e build's throwaway key, and the real program finding, downloading, verifying,
// installing and restarting into it; releases signed with another key, or a genuine signature
// next to another file, are refused.
//
// The 1.5.14 bundle is the same build with a marker file added before signing: the marker in the
// installed folder proves the swap, and the process running the new file with a new bridge
// proves the restart. Needs the e2e build (make test-e2e); skipped for other builds.

import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Session, helperPath, sleep, waitFor } from './lib/session.mjs';
import {
  PageView, accessibleEnv, clickNode, hasHeading, revealNode, startAccessibilityBus, waitForPage,
} from './lib/a11y.mjs';
import { readScreen } from './lib/ocr.mjs';
import { clickTrayEntry, trayItemName, trayStatusLine } from './lib/tray.mjs';
import { bridgesOf, exeOf, isAlive, processesUnder, switchScenario, theBridgeOf } from './lib/bridge.mjs';
import {
  UpdateServer, installRelease, makeKeyPair, middayTimeZone, packRelease, sha256, updateSettings,
} from './lib/updates.mjs';

const settings = updateSettings();
const MARKER = 'e2e-release.txt';
const WATCHED = 'Tu negocio est\u00e1 vigilado';
const INSTALL = 'Instalar y reiniciar';
const DOWNLOAD_FAILED = 'No pudimos descargar la actualizaci\u00f3n (3 intentos). Revisa el internet del local y '
  + 'reintenta; la descarga empieza de nuevo.';
const CHECK_REFUSED = 'Encontramos una actualizaci\u00f3n, pero no pas\u00f3 la comprobaci\u00f3n de seguridad y no la '
  + 'instalamos.';
const SUPPORT = 'Detalles para soporte';

describe('updates from the loopback server', { skip: settings ? false : 'needs the e2e build (make test-e2e)' }, () => {
  let work;
  let server;
  let installed13;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'ostrel-e2e-update-'));
    assert.equal(settings.version, '1.5.13', 'the build under test is 1.5.13');
    server = await new UpdateServer(settings).start();

    const current = await packRelease({ out: join(work, 'p13'), version: '1.5.13' });
    installed13 = current.tarball;

    const good = await packRelease({
      out: join(work, 'good'), version: '1.5.14', secretKey: settings.secretKey, publicKey: settings.publicKey,
      baseUrl: server.baseUrl('good'), marker: { name: MARKER, text: '1.5.14 signed with the release key\n' },
    });
    server.publish('good', good);

    // Another key that claims the release key's id (which anyone can read off the public key): its
    // signature passes the key-id test, and its global signature over the trusted comment fails
    // at the check.
    const claiming = await makeKeyPair(work, 'claiming', { idOf: settings.publicKey });
    const forged = await packRelease({
      out: join(work, 'forged'), version: '1.5.14', ...claiming,
      baseUrl: server.baseUrl('forged'), marker: { name: MARKER, text: '1.5.14 signed with a forged key\n' },
    });
    server.publish('forged', forged);
    // The genuine signature of 1.5.14 next to another file: nothing before the download can tell,
    // the downloaded file's hash does.
    const entry = (release) => release.manifest.platforms['linux-x86_64-tar'];
    server.publish('mixed', {
      ...forged,
      manifest: {
        ...forged.manifest,
        platforms: { 'linux-x86_64-tar': { url: entry(forged).url, signature: entry(good).signature } },
      },
    });
    // Signed with the right key, but its program cannot start (a library it needs is missing).
    server.publish('unstartable', await packRelease({
      out: join(work, 'unstartable'), version: '1.5.14', secretKey: settings.secretKey, publicKey: settings.publicKey,
      baseUrl: server.baseUrl('unstartable'), marker: { name: MARKER, text: '1.5.14 that cannot start\n' },
      program: '#!/bin/sh\necho "ostrel-desktop: error while loading shared libraries: libwebkit2gtk-4.1.so.0: '
        + 'cannot open shared object file" >&2\nexit 127\n',
    }));
    // Another key under its own id: refused when the manifest is read.
    const stranger = await makeKeyPair(work, 'stranger');
    server.publish('stranger', await packRelease({
      out: join(work, 'stranger'), version: '1.5.14', ...stranger,
      baseUrl: server.baseUrl('stranger'), marker: { name: MARKER, text: '1.5.14 signed with another key\n' },
    }));
  });

  after(async () => {
    await server?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  // One session with version 1.5.13 freshly installed in a folder of its own, started from there:
  // by hand (the window shows), or at login (`atLogin`: hidden, and opened from the tray with
  // `open`).
  async function startInstalled(name, scenario, { atLogin = false, open = !atLogin } = {}) {
    const session = await new Session().start({ width: 1280, height: 800 });
    const a11y = await startAccessibilityBus(session);
    const folder = await installRelease(installed13, join(work, `${name}-home`));
    const program = join(folder, 'ostrel-desktop');
    const before = snapshot(folder);
    const launched = session.launch(atLogin ? ['--autostart'] : [], {
      path: program,
      env: { ...accessibleEnv, OSTREL_DEVBRIDGE_SCENARIO: scenario, TZ: middayTimeZone() },
    });
    const pid = launched.child.pid;
    const bridge = await waitFor(() => theBridgeOf(pid), { timeout: 30000, what: 'the bridge the program starts' });
    assert.equal(exeOf(bridge), join(folder, 'bridge', 'ostrel-bridge'));
    const service = await trayItemName(session, pid);
    await waitFor(async () => (await trayStatusLine(session, service))?.startsWith('Conectado'),
      { timeout: 60000, what: 'the tray line' });
    if (atLogin && open) await clickTrayEntry(session, service, 2);
    const windowId = open ? await waitFor(() => session.visibleWindows().then((w) => w.length === 1 && w[0]),
      { what: 'the main window' }) : null;
    if (open) await waitForPage(session, hasHeading(WATCHED), { timeout: 60000, what: 'the status screen' });

    const ctx = {
      session, a11y, folder, program, before, launched, pid, windowId, bridge,
      // After a restart the window is the new process's: its id is the old one only when the X
      // server happened to give the new connection the old one's slot.
      shot: async (file) => session.screenshot((await session.visibleWindows())[0] ?? windowId, file),
      // Scrolls to the button if the window is too short for it, and clicks it; `shot` keeps the
      // screen as it was just before.
      async press(name, { shot } = {}) {
        const view = await revealNode(session, (v) => v.button(name), { what: `"${name}"` });
        if (shot) await session.screenshot(windowId, shot);
        await clickNode(session, view.button(name));
      },
      async stop() {
        const live = launched.child.exitCode === null;
        if (live) {
          const service = await trayItemName(session, pid, { timeout: 5000 }).catch(() => null);
          if (service) await clickTrayEntry(session, service, 3).catch(() => {});
          await Promise.race([launched.exited, sleep(10000)]);
        }
        // Whatever still runs from the installed folder (a program that died, its bridge).
        for (const left of processesUnder(folder)) process.kill(left, 'SIGKILL');
        a11y.stop();
        await session.stop();
      },
    };
    return ctx;
  }

  // What identifies an installed bundle: its files with their hashes, and the program file's inode.
  function snapshot(folder) {
    const files = {};
    const walk = (dir, prefix) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
        if (entry.isDirectory()) walk(join(dir, entry.name), rel);
        else if (entry.isFile()) files[rel] = sha256(join(dir, entry.name));
      }
    };
    walk(folder, '');
    return { files, inode: statSync(join(folder, 'ostrel-desktop')).ino };
  }

  // The arguments the process runs with now.
  const argsOf = (pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean).slice(1);

  // The window after the restart is as it was at the restart: shown, or hidden (started as at
  // login, which keeps it so). Read once the new program is whole, its tray following the page.
  async function assertWindowAfterRestart(ctx, shown) {
    assert.deepEqual(argsOf(ctx.pid), shown ? [] : ['--autostart']);
    if (shown) {
      await waitFor(() => ctx.session.visibleWindows().then((w) => w.length === 1), { what: 'the window shown again' });
    } else {
      assert.deepEqual(await ctx.session.visibleWindows(), [], 'the window stays hidden');
    }
  }

  // The program restarted into the new bundle: the marker is in place, the process runs the new
  // program file from the installed path, and a new bridge from the new bundle runs under it.
  async function assertRestartedIntoNewBundle(ctx, { shown = true } = {}) {
    const { folder, program, before, pid, bridge } = ctx;
    await waitFor(() => existsSync(join(folder, MARKER)), { timeout: 120000, what: 'the new bundle in place' });
    assert.equal(readFileSync(join(folder, MARKER), 'utf8'), '1.5.14 signed with the release key\n');
    const now = statSync(program).ino;
    assert.notEqual(now, before.inode, 'the program file was replaced');

    const running = await waitFor(() => {
      const exe = exeOf(pid);
      return exe === program && statSync(`/proc/${pid}/exe`).ino === now && exe;
    }, { timeout: 60000, what: 'the program running the new file' });
    assert.equal(running, program, 'started from the installed path');

    const newBridge = await waitFor(() => {
      const b = theBridgeOf(pid);
      return b && b !== bridge && b;
    }, { timeout: 60000, what: 'a new bridge under the restarted program' });
    assert.equal(exeOf(newBridge), join(folder, 'bridge', 'ostrel-bridge'));
    assert.ok(!isAlive(bridge), 'the old bridge was stopped');

    // The restarted program is whole again: its page draws the status and the tray follows.
    if (shown) {
      await waitForPage(ctx.session, hasHeading(WATCHED), { timeout: 60000, what: 'the status screen after the restart' });
    }
    const service = await trayItemName(ctx.session, pid);
    await waitFor(async () => (await trayStatusLine(ctx.session, service))?.startsWith('Conectado'),
      { timeout: 30000, what: 'the tray line after the restart' });
    await assertWindowAfterRestart(ctx, shown);
  }

  test('pressing "Instalar y reiniciar" shows the download, installs 1.5.14 and restarts into it', async () => {
    server.offer('good');
    // Slow enough that the progress stays on screen for a while (about 30 s in all).
    const size = statSync(server.releases.get('good').tarball).size;
    server.setPace({ chunk: 32 * 1024, everyMs: Math.max(20, Math.round(30000 / (size / (32 * 1024)))) });
    const ctx = await startInstalled('press', 'watched');
    try {
      const view = await waitForPage(ctx.session, (v) => v.button(INSTALL),
        { timeout: 60000, what: 'the offer of 1.5.14' });
      assert.ok(view.find({ text: 'Nueva versi\u00f3n disponible \u00b7 v1.5.14' }), String(view));
      assert.ok(!existsSync(join(ctx.folder, MARKER)), 'nothing installed before the press');

      await ctx.press(INSTALL, { shot: 'update-offer' });
      // The progress line is drawn text that the accessibility bus does not carry: read it off
      // the screen in the footer.
      const seen = await waitFor(async () => {
        const now = await PageView.read(ctx.session);
        const frame = now.nodes.find((n) => n.role === 'frame')?.extents;
        const foot = now.find({ role: 'footer' })?.extents;
        if (!frame || !foot) return false;
        const y = Math.max(0, foot[1] - frame[1]);
        const region = { x: 0, y, width: frame[2], height: Math.max(1, Math.min(foot[3] + 8, frame[3] - y)) };
        const text = await readScreen(ctx.session, { windowId: ctx.windowId, region, keep: 'update-progress' });
        return /Descargando\W{1,4}\d{1,3} ?% ?\(\d+ ?\/ ?\d+ ?MB\)/.test(text) && text;
      }, { timeout: 60000, interval: 200, what: 'the download progress on screen' });
      assert.ok(server.downloads('good') === 1 && !existsSync(join(ctx.folder, MARKER)), `mid-download: ${seen}`);
      assert.equal((await PageView.read(ctx.session)).button(INSTALL), undefined, 'the busy view replaces the offer');

      await assertRestartedIntoNewBundle(ctx);
      assert.equal(server.downloads('good'), 1);
      await ctx.shot('update-restarted');
    } finally {
      server.setPace(null);
      await ctx.stop();
    }
  });

  test('a request for 1.5.14 from the bridge installs it without a press', async () => {
    server.offer('good');
    const ctx = await startInstalled('request', 'watched');
    try {
      await waitForPage(ctx.session, (v) => v.button(INSTALL), { timeout: 60000, what: 'the offer of 1.5.14' });
      const downloadsBefore = server.downloads('good');
      // The cloud asks through the bridge's status document; nobody touches the window.
      await switchScenario('update-request');
      await assertRestartedIntoNewBundle(ctx);
      assert.equal(server.downloads('good'), downloadsBefore + 1);
    } finally {
      await ctx.stop();
    }
  });

  test('started at login and opened by the owner, "Instalar y reiniciar" brings 1.5.14 back with the window shown', async () => {
    server.offer('good');
    const ctx = await startInstalled('login-opened', 'watched', { atLogin: true, open: true });
    try {
      await waitForPage(ctx.session, (v) => v.button(INSTALL), { timeout: 60000, what: 'the offer of 1.5.14' });
      await ctx.press(INSTALL);
      await assertRestartedIntoNewBundle(ctx, { shown: true });
    } finally {
      await ctx.stop();
    }
  });

  test('a request while the program sits hidden in the tray installs 1.5.14 and it comes back hidden', async () => {
    server.offer('good');
    const ctx = await startInstalled('login-hidden', 'watched', { atLogin: true, open: false });
    try {
      const downloadsBefore = server.downloads('good');
      await switchScenario('update-request');
      await assertRestartedIntoNewBundle(ctx, { shown: false });
      assert.equal(server.downloads('good'), downloadsBefore + 1);
    } finally {
      await ctx.stop();
    }
  });

  // Nothing of a refused release reaches the installed folder or the running program.
  function assertUnchanged(ctx) {
    assert.deepEqual(snapshot(ctx.folder), ctx.before, 'the installed bundle is unchanged');
    assert.equal(exeOf(ctx.pid), ctx.program, 'the same program keeps running');
    assert.equal(statSync(`/proc/${ctx.pid}/exe`).ino, ctx.before.inode, 'from the same file');
    assert.deepEqual(bridgesOf(ctx.pid), [ctx.bridge], 'with the same bridge');
  }

  test('the genuine signature next to another file is refused after three downloads', async () => {
    server.offer('mixed');
    const downloadsBefore = server.downloads('forged');
    const ctx = await startInstalled('mixed', 'watched');
    try {
      const view = await waitForPage(ctx.session, (v) => v.button(INSTALL), { timeout: 60000, what: 'the offer of 1.5.14' });
      assert.ok(view.find({ text: 'Nueva versi\u00f3n disponible \u00b7 v1.5.14' }), String(view));
      await ctx.press(INSTALL);

      // Three downloads, 5 s and 10 s apart, then the failure text with the updater's reason.
      const failed = await waitForPage(ctx.session, (v) => v.find({ match: /^No pudimos descargar/ }),
        { timeout: 120000, what: 'the download failure text' });
      const message = failed.find({ match: /^No pudimos descargar/ });
      const text = message.text || message.name;
      assert.ok(text.startsWith(`${DOWNLOAD_FAILED} (`), text);
      assert.match(text.slice(DOWNLOAD_FAILED.length), /^ \(.*signature.*\)$/, 'the reason: the signature');
      assert.ok(failed.button('Reintentar'), `the offer again, to retry (${failed})`);
      // The file is the forged release's, served under its name.
      assert.equal(server.downloads('forged') - downloadsBefore, 3);
      await revealNode(ctx.session, (v) => v.find({ match: /^No pudimos descargar/ }), { what: 'the failure text' });
      await ctx.shot('update-refused');
      assertUnchanged(ctx);
    } finally {
      await ctx.stop();
    }
  });

  test('a signed release whose program cannot start is never swapped in; the old program runs on', async () => {
    server.offer('unstartable');
    const ctx = await startInstalled('unstartable', 'watched');
    try {
      await waitForPage(ctx.session, (v) => v.button(INSTALL), { timeout: 60000, what: 'the offer of 1.5.14' });
      await ctx.press(INSTALL);
      const failed = await waitForPage(ctx.session, (v) => v.find({ match: /^No se pudo instalar la actualizaci/ }),
        { timeout: 120000, what: 'the installation failure text' });
      const message = failed.find({ match: /^No se pudo instalar la actualizaci/ });
      assert.match(message.text || message.name, /self-check/, 'the reason: the self-check');
      assert.equal(server.downloads('unstartable'), 1);
      assertUnchanged(ctx);
      const hidden = readdirSync(join(ctx.folder, '..')).filter((name) => name.startsWith('.'));
      assert.deepEqual(hidden, [], 'nothing staged or kept beside the bundle');
      // Still whole: the page polls and the tray follows.
      const service = await trayItemName(ctx.session, ctx.pid);
      assert.match(await trayStatusLine(ctx.session, service), /^Conectado/);
    } finally {
      await ctx.stop();
    }
  });

  test('releases signed with another key, under its own id or the release key\'s, are refused before any download', async () => {
    server.offer('stranger');
    const checks = () => server.requests.filter((r) => r === '/desktop/latest.json').length;
    const before = checks();
    const ctx = await startInstalled('stranger', 'watched');
    try {
      // The first check runs with the first status screen; asked by hand, the check says that
      // it found an update and refused it, not that the internet failed.
      await waitFor(() => checks() > before, { timeout: 30000, what: 'the first check' });
      for (const name of ['stranger', 'forged']) {
        server.offer(name);
        const asked = checks();
        const downloadsBefore = server.downloads(name);
        await ctx.press('Buscar actualizaciones');
        await waitFor(() => checks() > asked, { timeout: 30000, what: `the check that finds ${name}` });
        const view = await waitForPage(ctx.session, (v) => v.find({ text: CHECK_REFUSED }),
          { timeout: 60000, what: `the refused check of ${name}` });
        assert.equal(view.button(INSTALL), undefined, `nothing offered (${name})`);
        assert.equal(server.downloads(name), downloadsBefore, `nothing downloaded (${name})`);
      }
      await ctx.shot('update-refused-at-check');
      assertUnchanged(ctx);
    } finally {
      await ctx.stop();
    }
  });

  // The text of the support details, as the field holding them gives it to a screen reader.
  const detailsIn = (view) => view.texts().find((t) => t.startsWith('Ostrel \u00b7 detalles para soporte'));

  test('the support details hold the bridge\'s relayed lines and the updater\'s reason for a refused release', async () => {
    server.offer('stranger');
    const checks = () => server.requests.filter((r) => r === '/desktop/latest.json').length;
    const before = checks();
    const ctx = await startInstalled('support', 'watched');
    try {
      await waitFor(() => checks() > before, { timeout: 30000, what: 'the first check' });
      // The check's answer may still be on its way when the request has been seen.
      await sleep(2000);
      await ctx.press(SUPPORT);
      const view = await waitForPage(ctx.session, (v) => v.heading() === SUPPORT && detailsIn(v)?.includes('Registro'),
        { timeout: 30000, what: 'the support details' });
      const details = detailsIn(view);
      const lines = details.split('\n');
      assert.ok(lines.includes('Versi\u00f3n: 1.5.13'), details);
      assert.ok(lines.includes('Vinculado: s\u00ed'), details);
      assert.ok(lines.some((l) => l.startsWith('Sistema: ') && l.includes(' \u00b7 escritorio ')), details);
      assert.match(details, /^Estado: en marcha \u00b7 reinicios: 0 \u00b7 \u00faltima salida: ninguna$/m);
      assert.match(details,
        /^\u00daltima comprobaci\u00f3n: .* \u00b7 rechazada por el programa: the update was signed with another key than the updater's$/m);
      // A line the bridge wrote, relayed by the supervisor, with its time.
      assert.match(details, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[bridge\] devbridge: listening on http:\/\/127\.0\.0\.1:8080, scenario "watched"$/m);
      // The dev bridge says its pairing code when it starts: hidden.
      assert.match(details, /\[bridge\] devbridge: pairing code \[oculto\] \(the default/);
      assert.ok(!details.includes('123456'), details);

      await ctx.press('Copiar');
      await waitForPage(ctx.session, (v) => v.find({ match: /^Copiado\./ }), { what: 'the copy' });
      const { stdout } = await ctx.session.exec(helperPath('clipboard_text'), []);
      assert.equal(stdout, details, 'the clipboard holds the details shown');
      await ctx.shot('support-details');

      await ctx.press('Volver');
      await waitForPage(ctx.session, hasHeading(WATCHED), { what: 'the status screen again' });
    } finally {
      await ctx.stop();
    }
  });
});
