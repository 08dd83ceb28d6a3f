import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  offlineMarkup,
  placeName,
  renderFactList,
  statusMarkup,
  statusTrayLabel,
  versionText,
} from '../../src/page/screens.js';

test('renderFactList: no rows gives no list at all', () => {
  assert.equal(renderFactList([]), '');
  assert.equal(renderFactList(undefined), '');
});

test('renderFactList: rows in order, a hint as its own item under its row', () => {
  const markup = renderFactList([
    { label: 'Cámaras', value: '3 de 4 con imagen', tone: 'warn' },
    { label: 'Vigilancia', value: 'Solo movimiento', tone: 'warn', hint: 'Reinstala Ostrel.' },
    { label: 'Análisis', value: 'En este equipo', tone: 'ok', hint: '' },
  ]);
  assert.equal(
    markup,
    '<ul class="facts">' +
      '<li><span class="fact-label">Cámaras</span><span class="fact-value fact-value--warn">3 de 4 con imagen</span></li>' +
      '<li><span class="fact-label">Vigilancia</span><span class="fact-value fact-value--warn">Solo movimiento</span></li>' +
      '<li class="fact-hint">Reinstala Ostrel.</li>' +
      '<li><span class="fact-label">Análisis</span><span class="fact-value fact-value--ok">En este equipo</span></li>' +
      '</ul>',
  );
});

test('renderFactList: hostile texts stay text', () => {
  const markup = renderFactList([
    { label: '<img src=x onerror=alert(1)>', value: '"><b>', tone: 'muted', hint: "</li><li class='x'>" },
  ]);
  assert.doesNotMatch(markup, /<img|<b>|<li class='x'>/);
  assert.match(markup, /&lt;img src=x onerror=alert\(1\)&gt;/);
  assert.match(markup, /&quot;&gt;&lt;b&gt;/);
  assert.match(markup, /&lt;\/li&gt;&lt;li class=&#39;x&#39;&gt;/);
});

test('place name and version text', () => {
  const rows = [
    { doc: {}, place: 'Tu negocio', version: '' },
    { doc: { locationName: '   ', version: '  ' }, place: 'Tu negocio', version: '' },
    { doc: { locationName: null, version: null }, place: 'Tu negocio', version: '' },
    { doc: { locationName: '  Ferretería Sol ', version: ' 1.5.13\n' }, place: 'Ferretería Sol', version: 'v1.5.13' },
  ];
  for (const { doc, place, version } of rows) {
    assert.equal(placeName(doc), place, JSON.stringify(doc));
    assert.equal(versionText(doc), version, JSON.stringify(doc));
  }
});

test('a text field of another type counts as absent, like any other field', () => {
  const docs = [
    { locationName: 7, version: 15 },
    { locationName: {}, version: 1.5 },
    { locationName: ['Sol'], version: ['1.5.13'] },
    { locationName: true, version: { major: 1 } },
  ];
  for (const doc of docs) {
    assert.equal(placeName(doc), 'Tu negocio', JSON.stringify(doc));
    assert.equal(versionText(doc), '', JSON.stringify(doc));
  }
});

test('a version that already starts with "v" keeps one', () => {
  const rows = [
    ['v1.5.13', 'v1.5.13'],
    ['  V2.0.0 ', 'v2.0.0'],
    ['1.5.13', 'v1.5.13'],
  ];
  for (const [version, expected] of rows) assert.equal(versionText({ version }), expected, version);
});

test('status tray label', () => {
  const summary = { title: 'Conectado · 4 cámaras' };
  const rows = [
    { doc: { cloudConnected: true }, version: 'v1.5.13', expect: 'Conectado · 4 cámaras · v1.5.13' },
    { doc: { cloudConnected: true }, version: '', expect: 'Conectado · 4 cámaras' },
    { doc: { cloudConnected: false }, version: 'v1.5.13', expect: 'Reconectando…' },
    { doc: {}, version: 'v1.5.13', expect: 'Reconectando…' },
    { doc: { cloudConnected: 'true' }, version: '', expect: 'Reconectando…' },
  ];
  for (const { doc, version, expect } of rows) {
    assert.equal(statusTrayLabel(doc, summary, version), expect, JSON.stringify(doc));
  }
});

test('offline variant by failure count', () => {
  const rows = [
    { failures: 1, eyebrow: 'eyebrow--warn', title: 'Estamos iniciando' },
    { failures: 2, eyebrow: 'eyebrow--warn', title: 'Estamos iniciando' },
    { failures: 3, eyebrow: 'eyebrow--danger', title: 'El servicio no responde' },
    { failures: 40, eyebrow: 'eyebrow--danger', title: 'El servicio no responde' },
  ];
  for (const { failures, eyebrow, title } of rows) {
    const markup = offlineMarkup(failures);
    assert.ok(markup.includes(`class="eyebrow ${eyebrow}"`), `${failures}`);
    assert.ok(markup.includes(`<h1 class="verdict-title">${title}</h1>`), `${failures}`);
    assert.doesNotMatch(markup, /head-place|<footer|<ul/);
    assert.ok(markup.endsWith('<button id="support-open" class="link-button" type="button">Detalles para soporte</button></p></div>'));
  }
});

test('status markup escapes the place in text and tooltip, panel markup goes in as given', () => {
  const markup = statusMarkup({
    place: `<Tom & Jerry's "bar">`,
    verdict: { badge: 'Vigilando', tone: 'ok', headline: 'H', detail: 'D', rows: [] },
    version: 'v1.5.13',
    updatePanel: '<div class="update"></div>',
  });
  const escaped = '&lt;Tom &amp; Jerry&#39;s &quot;bar&quot;&gt;';
  assert.ok(markup.includes(`<span class="head-place" title="${escaped}">${escaped}</span>`));
  assert.ok(
    markup.endsWith(
      '<footer class="foot"><span class="foot-version">v1.5.13</span><div class="update"></div></footer>' +
        '<p class="support-link"><button id="support-open" class="link-button" type="button">Detalles para soporte</button></p></div>',
    ),
  );
  assert.doesNotMatch(markup, /<ul/);
});
