import { test } from 'node:test';
import assert from 'node:assert/strict';
import { updatePanelMarkup } from '../../src/update/panel-markup.js';
import { downloadFailureText, installFailureText } from '../../src/update/texts.js';

const idle = {
  inShell: true,
  installRunning: false,
  progress: null,
  attempt: 1,
  stalled: false,
  available: null,
  hidden: false,
  message: '',
  manualCheckRunning: false,
};
const offer = (version = '1.5.14') => ({ available: true, version, update: { rid: 7, version } });
const panel = (changes) => updatePanelMarkup({ ...idle, ...changes });

const NOTE = '<p class="update-msg">Se instalará sola de madrugada. Puedes hacerlo ahora si prefieres.</p>';
const LATER = '<button id="upd-later" class="btn btn--ghost btn--sm" type="button">Ahora no</button>';

test('outside the shell there is no panel, whatever the state', () => {
  assert.equal(panel({ inShell: false }), '');
  assert.equal(panel({ inShell: false, installRunning: true, available: offer() }), '');
});

test('check view', () => {
  assert.equal(
    panel({}),
    '<div class="update"><button id="upd-check" class="btn btn--ghost btn--sm" type="button">Buscar actualizaciones</button></div>',
  );
  assert.equal(
    panel({ manualCheckRunning: true }),
    '<div class="update"><button id="upd-check" class="btn btn--ghost btn--sm" type="button" disabled>Buscando…</button></div>',
  );
  assert.equal(
    panel({ message: 'Estás al día.' }),
    '<div class="update"><button id="upd-check" class="btn btn--ghost btn--sm" type="button">Buscar actualizaciones</button>' +
      '<p class="update-msg">Estás al día.</p></div>',
  );
  // A hidden offer shows the check view, with the message of a failed run under it.
  assert.match(panel({ available: offer(), hidden: true, message: 'x' }), /^<div class="update"><button id="upd-check"[^]*<p class="update-msg">x<\/p><\/div>$/);
});

test('offer view', () => {
  assert.equal(
    panel({ available: offer() }),
    '<div class="update update--available"><p class="update-title">Nueva versión disponible · v1.5.14</p>' +
      NOTE +
      '<div class="update-actions"><button id="upd-install" class="btn btn--sm" type="button">Instalar y reiniciar</button>' +
      LATER +
      '</div></div>',
  );
  for (const [version, title] of [
    ['', 'Nueva versión disponible'],
    ['   ', 'Nueva versión disponible'],
    ['v1.5.14', 'Nueva versión disponible · v1.5.14'],
    [' V1.6.0 ', 'Nueva versión disponible · v1.6.0'],
  ]) {
    assert.ok(panel({ available: offer(version) }).includes(`<p class="update-title">${title}</p>`), version);
  }
  const failed = installFailureText('permiso denegado');
  assert.equal(
    panel({ available: offer(), message: failed }),
    '<div class="update update--available"><p class="update-title">Nueva versión disponible · v1.5.14</p>' +
      NOTE +
      '<p class="update-msg">No se pudo instalar la actualización: permiso denegado</p>' +
      '<div class="update-actions"><button id="upd-install" class="btn btn--sm" type="button">Reintentar</button>' +
      LATER +
      '</div></div>',
  );
});

test('busy view wins over an offer, and carries the stall text after it', () => {
  const progress = { phase: 'downloading', downloaded: 27_262_976, contentLength: 52_428_800 };
  const busy = '<div class="update update--busy"><div class="spinner spinner--sm"></div><span>Descargando… 52% (26/50 MB) · reintento 2 de 3</span></div>';
  assert.equal(panel({ installRunning: true, available: offer(), progress, attempt: 2 }), busy);
  assert.equal(
    panel({ installRunning: true, available: offer(), progress, attempt: 2, stalled: true, message: 'old' }),
    busy + '<p class="update-msg">La descarga parece detenida. Revisa tu internet: si no avanza, cortamos y reintentamos solos.</p>',
  );
});

test('texts from the shell and the update are escaped', () => {
  const hostile = `<img src=x onerror="alert('x')">&`;
  const escaped = '&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;';
  assert.ok(panel({ available: offer(hostile) }).includes(`Nueva versión disponible · v${escaped}</p>`));
  assert.ok(panel({ available: offer(), message: hostile }).includes(`<p class="update-msg">${escaped}</p>`));
  assert.ok(panel({ message: hostile }).includes(`<p class="update-msg">${escaped}</p>`));
  assert.ok(!panel({ available: offer(hostile), message: hostile }).includes('<img'));
});

test('failure texts cut the shell error by characters', () => {
  const long = 'é'.repeat(70) + '😀'.repeat(20) + 'tail';
  assert.equal(
    downloadFailureText(long),
    'No pudimos descargar la actualización (3 intentos). Revisa el internet del local y reintenta; la descarga empieza de nuevo. (' +
      'é'.repeat(70) + '😀'.repeat(10) + ')',
  );
  assert.equal(installFailureText('x'.repeat(119) + '😀abc'), 'No se pudo instalar la actualización: ' + 'x'.repeat(119) + '😀');
  assert.equal(installFailureText('corto'), 'No se pudo instalar la actualización: corto');
});
