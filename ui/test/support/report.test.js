// The support details as support reads them: what the program reports, what the page knows of
// the bridge, and the secrets hidden before anything is shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { redactSecrets } from '../../src/support/redact.js';
import { localTime, supportReport, utcOffset } from '../../src/support/report.js';

// Three hours behind UTC all year, so the local times below hold on any machine.
process.env.TZ = 'America/Argentina/Buenos_Aires';
const at = (hh, mm, ss) => Date.UTC(2026, 2, 10, hh + 3, mm, ss);

const DETAILS = {
  version: '1.5.13',
  system: 'Debian GNU/Linux 12 (bookworm) · escritorio GNOME (x11) · Linux 6.1.0-18-amd64',
  tray: { shownBy: 'StatusNotifierItem' },
  startAtLogin: { enabled: true },
  bridge: { running: true, restarts: 2, lastExit: { at: at(11, 58, 1), code: 1, signal: null } },
  updates: {
    lastCheck: { at: at(12, 0, 3), result: 'refused', reason: "the update was signed with another key than the updater's" },
  },
  log: [
    { at: at(11, 58, 0), line: '[bridge] devbridge: pairing code 123456 (the default; OSTREL_DEVBRIDGE_CODE changes it)' },
    { at: at(11, 58, 1), line: '[ostrel] sidecar terminated: Some(1)' },
  ],
};

const WATCHED = { cloudConnected: true, version: '1.5.13', locationName: 'Ferretería El Sol', cameras: { total: 2, streaming: 2 } };

test('times are local, with the offset said once', () => {
  assert.equal(localTime(at(9, 5, 7)), '2026-03-10 09:05:07');
  assert.equal(utcOffset(at(9, 5, 7)), 'UTC-03:00');
});

test('the whole report of a watched computer', () => {
  const text = supportReport({
    program: { details: DETAILS },
    facts: { screen: 'status', failures: 0, document: WATCHED, documentAt: at(12, 0, 6) },
    nowMs: at(12, 0, 7),
  });
  assert.equal(
    redactSecrets(text),
    [
      'Ostrel · detalles para soporte',
      'Generado: 2026-03-10 12:00:07 (UTC-03:00)',
      '',
      'Programa',
      'Versión: 1.5.13',
      'Sistema: Debian GNU/Linux 12 (bookworm) · escritorio GNOME (x11) · Linux 6.1.0-18-amd64',
      'Bandeja: visible (StatusNotifierItem)',
      'Inicio con la sesión: activado',
      '',
      'Servicio',
      'Estado: en marcha · reinicios: 2 · última salida: código 1, 2026-03-10 11:58:01',
      'Versión del servicio: 1.5.13',
      'Lugar: Ferretería El Sol',
      'Vinculado: sí',
      'En pantalla: Vigilando · Tu negocio está vigilado',
      'Última respuesta del servicio: 2026-03-10 12:00:06',
      '',
      'Actualizaciones',
      "Última comprobación: 2026-03-10 12:00:03 · rechazada por el programa: the update was signed with another key than the updater's",
      '',
      'Registro (2 líneas)',
      '2026-03-10 11:58:00 [bridge] devbridge: pairing code [oculto] (the default; OSTREL_DEVBRIDGE_CODE changes it)',
      '2026-03-10 11:58:01 [ostrel] sidecar terminated: Some(1)',
    ].join('\n'),
  );
});

// The lines that change with the case, found by their label.
function lines(text, ...labels) {
  const all = text.split('\n');
  return labels.map((label) => all.find((l) => l.startsWith(`${label}:`)) ?? `no ${label}`);
}

test('each part says what it knows, and that it does not know the rest', () => {
  const rows = [
    {
      name: 'outside the application',
      program: { absent: true },
      facts: { screen: 'offline', failures: 4, document: null, documentAt: 0 },
      expect: ['Versión del servicio: —', 'Vinculado: no se sabe', 'En pantalla: El servicio no responde',
        'Última respuesta del servicio: ninguna · 4 consultas fallidas seguidas', 'Última comprobación: no se sabe'],
      lacks: ['Estado:', 'Registro', 'Bandeja:'],
      has: ['Programa\nsin datos: la página no está dentro de la aplicación'],
    },
    {
      name: 'the program did not answer',
      program: { error: 'no answer within 5 s' },
      facts: { screen: 'connect', failures: 1, document: { needsPairing: true }, documentAt: at(12, 0, 0) },
      expect: ['Vinculado: no', 'En pantalla: Sin vincular',
        'Última respuesta del servicio: 2026-03-10 12:00:00 · 1 consulta fallida'],
      lacks: ['Estado:', 'Registro'],
      has: ['Programa\nsin datos: no answer within 5 s'],
    },
    {
      name: 'a stopped bridge ended by a signal, no tray, start at login unknown, never checked',
      program: {
        details: {
          ...DETAILS,
          tray: { shownBy: '' },
          startAtLogin: { enabled: false, error: 'permission denied' },
          bridge: { running: false, restarts: 0, lastExit: { at: at(12, 0, 0), code: null, signal: 9 } },
          updates: { lastCheck: null },
          log: [],
        },
      },
      facts: { screen: 'status', failures: 0, document: WATCHED, documentAt: at(12, 0, 0) },
      expect: ['Bandeja: no aparece', 'Inicio con la sesión: no se pudo saber (permission denied)',
        'Estado: detenido · reinicios: 0 · última salida: señal 9, 2026-03-10 12:00:00', 'Última comprobación: todavía ninguna'],
      lacks: ['Registro'],
      has: [],
    },
    {
      name: 'each result of a check',
      program: { details: { ...DETAILS, updates: { lastCheck: { at: at(12, 0, 0), result: 'offered', version: '1.5.14' } } } },
      facts: { screen: 'status', failures: 0, document: WATCHED, documentAt: at(12, 0, 0) },
      expect: ['Última comprobación: 2026-03-10 12:00:00 · encontró la versión 1.5.14'],
      lacks: [],
      has: [],
    },
    {
      name: 'a failed check',
      program: { details: { ...DETAILS, updates: { lastCheck: { at: at(12, 0, 0), result: 'failed', reason: 'the update check timed out after 30000 ms' } } } },
      facts: { screen: 'status', failures: 0, document: WATCHED, documentAt: at(12, 0, 0) },
      expect: ['Última comprobación: 2026-03-10 12:00:00 · falló: the update check timed out after 30000 ms'],
      lacks: [],
      has: [],
    },
  ];
  for (const row of rows) {
    const text = supportReport({ program: row.program, facts: row.facts, nowMs: at(12, 0, 7) });
    const labels = row.expect.map((l) => l.slice(0, l.indexOf(':')));
    assert.deepEqual(lines(text, ...labels), row.expect, row.name);
    for (const missing of row.lacks) assert.ok(!text.includes(missing), `${row.name}: no ${missing}`);
    for (const present of row.has) assert.ok(text.includes(present), `${row.name}: ${present}`);
  }
});

test('a strange answer from the program or the bridge still makes a report', () => {
  const strange = [
    { details: { version: 7, tray: 'x', bridge: [], updates: { lastCheck: 'soon' }, log: [null, 3, { line: 'kept' }] } },
    { details: null, error: undefined },
    { details: 'text' },
  ];
  for (const program of strange) {
    const text = supportReport({
      program,
      facts: { screen: 'status', failures: 0, document: { cameras: 'many', version: ['x'] }, documentAt: NaN },
      nowMs: at(12, 0, 0),
    });
    assert.match(text, /^Ostrel · detalles para soporte\n/, JSON.stringify(program));
  }
});
