import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildCameraRow,
  computeTraySummary,
  computeVerdict,
  dominantOfflineReason,
  offlineReasonSentence,
} from '../../src/status/index.js';

const SENTENCES = {
  unreachable: 'no responden en la red: revisa que el grabador (DVR) esté encendido y conectado',
  auth: 'rechazan el usuario o la contraseña: revísalos en el panel web',
  no_frames:
    'conectan pero no envían imagen: revisa que el canal no esté en H.265+/H.264+, y luego el cable o un reinicio del grabador',
  rtsp_denied:
    'el grabador acepta la clave pero no autoriza el video: desbloquéalo si registró intentos fallidos y dale permiso de reproducción al usuario',
  other: 'no están enviando imagen',
};

const OFFLINE = ['Sin conexión', 'warn', 'Recuperando la conexión', 'Seguimos intentándolo solos. No tienes que hacer nada.'];
const NO_CAMERAS = ['Sin vigilar', 'warn', 'Falta agregar tus cámaras', 'Agrégalas desde el panel web para empezar a cuidar el negocio.'];
const NO_DETAIL = [
  'En marcha',
  'muted',
  'Ostrel está funcionando',
  'Este equipo no reporta el detalle de las cámaras. Revísalas en el panel web.',
];
const WATCHED = [
  'Vigilando',
  'ok',
  'Tu negocio está vigilado',
  'Puedes cerrar esta ventana: Ostrel sigue trabajando en segundo plano.',
];
const noneStreaming = (detail) => ['Sin vigilar', 'danger', 'Ninguna cámara envía imagen', detail];
const someMissing = (headline, detail) => ['Atención', 'warn', headline, detail];

const on = (doc) => ({ cloudConnected: true, ...doc });
const cams = (total, streaming, reasons = []) => ({
  total,
  streaming,
  offlineCount: total - streaming,
  offline: reasons.map((reason) => ({ reason })),
});

// document → [badge, tone, headline, detail], tray title, camera row ([value, tone] or null)
const CASES = [
  // the cloud outranks everything
  ['empty document', {}, OFFLINE, 'Conectado · 0 cámaras', null],
  ['all streaming but the cloud is lost', { cameras: cams(4, 4) }, OFFLINE, 'Conectado · 4 cámaras', ['4 con imagen', 'ok']],
  ['cloudConnected given as a string', { cloudConnected: 'true', cameras: cams(4, 4) }, OFFLINE, 'Conectado · 4 cámaras', ['4 con imagen', 'ok']],
  ['cloud lost and no cameras', { cameras: cams(0, 0) }, OFFLINE, 'Conectado · sin cámaras', ['Ninguna todavía', 'warn']],

  ['all 4 streaming', on({ cameras: cams(4, 4) }), WATCHED, 'Conectado · 4 cámaras', ['4 con imagen', 'ok']],
  ['the only camera streaming', on({ cameras: cams(1, 1) }), WATCHED, 'Conectado · 1 cámara', ['1 con imagen', 'ok']],
  // more streams than cameras: every camera streams, and no row says otherwise
  ['more streaming than configured', on({ cameras: cams(2, 3) }), WATCHED, 'Conectado · 2 cámaras', ['2 con imagen', 'ok']],
  ['far more streaming than configured', on({ cameras: cams(1, 1e21) }), WATCHED, 'Conectado · 1 cámara', ['1 con imagen', 'ok']],
  // a count below zero: no camera streams, and a total below zero is no count at all
  ['streaming below zero', on({ cameras: cams(2, -1) }), noneStreaming(`Las cámaras ${SENTENCES.other}.`), 'Conectado · ninguna cámara responde', ['0 de 2 con imagen', 'warn']],
  ['a total below zero', on({ cameras: cams(-2, 0), activeSources: 1 }), NO_DETAIL, 'Conectado · 1 cámara', ['1 configurada', 'muted']],
  ['no cameras added yet', on({ cameras: cams(0, 0), activeSources: 3 }), NO_CAMERAS, 'Conectado · sin cámaras', ['Ninguna todavía', 'warn']],

  // no camera detail: fall back to activeSources
  ['no cameras, one source', on({ activeSources: 1 }), NO_DETAIL, 'Conectado · 1 cámara', ['1 configurada', 'muted']],
  ['no cameras, no sources', on({}), NO_DETAIL, 'Conectado · 0 cámaras', null],
  ['cameras null, 2 sources', on({ cameras: null, activeSources: 2 }), NO_DETAIL, 'Conectado · 2 cámaras', ['2 configuradas', 'muted']],
  ['total given as a string', on({ cameras: { total: '3', streaming: 3 }, activeSources: 2 }), NO_DETAIL, 'Conectado · 2 cámaras', ['2 configuradas', 'muted']],
  ['cameras is an array', on({ cameras: [cams(3, 3)], activeSources: 3 }), NO_DETAIL, 'Conectado · 3 cámaras', ['3 configuradas', 'muted']],
  ['activeSources given as a string', on({ activeSources: '5' }), NO_DETAIL, 'Conectado · 0 cámaras', null],

  // cameras without images
  [
    'the only camera rejects the password',
    on({ cameras: cams(1, 0, ['auth']) }),
    noneStreaming(`La cámara ${SENTENCES.auth}.`),
    'Conectado · ninguna cámara responde',
    ['0 de 1 con imagen', 'warn'],
  ],
  [
    'none of 2 streaming, reasons missing',
    on({ cameras: { total: 2, streaming: 0, offline: [{}, { reason: null }] } }),
    noneStreaming(`Las cámaras ${SENTENCES.other}.`),
    'Conectado · ninguna cámara responde',
    ['0 de 2 con imagen', 'warn'],
  ],
  [
    '2 of 3 streaming, empty offline list',
    on({ cameras: cams(3, 2) }),
    someMissing('1 de 3 cámaras sin imagen', `Una cámara ${SENTENCES.other}.`),
    'Conectado · 2 de 3 cámaras',
    ['2 de 3 con imagen', 'warn'],
  ],
  [
    '3 of 5 streaming, a tie goes to the reason listed first',
    on({ cameras: cams(5, 3, ['no_frames', 'auth']) }),
    someMissing('2 de 5 cámaras sin imagen', `2 cámaras ${SENTENCES.no_frames}.`),
    'Conectado · 3 de 5 cámaras',
    ['3 de 5 con imagen', 'warn'],
  ],
  [
    'recorder does not answer',
    on({ cameras: cams(8, 5, ['unreachable', 'unreachable', 'rtsp_denied']) }),
    someMissing('3 de 8 cámaras sin imagen', `3 cámaras ${SENTENCES.unreachable}.`),
    'Conectado · 5 de 8 cámaras',
    ['5 de 8 con imagen', 'warn'],
  ],
  [
    'stream not authorised',
    on({ cameras: cams(2, 1, ['rtsp_denied']) }),
    someMissing('1 de 2 cámaras sin imagen', `Una cámara ${SENTENCES.rtsp_denied}.`),
    'Conectado · 1 de 2 cámaras',
    ['1 de 2 con imagen', 'warn'],
  ],

  // a number total without a number streaming: streaming counts as 0 in all three
  ...[undefined, null, '3', true].map((streaming) => [
    `total 3, streaming ${JSON.stringify(streaming)}`,
    on({ cameras: { total: 3, streaming, offline: [{ reason: 'auth' }] } }),
    noneStreaming(`Las cámaras ${SENTENCES.auth}.`),
    'Conectado · ninguna cámara responde',
    ['0 de 3 con imagen', 'warn'],
  ]),
];

for (const [name, doc, [badge, tone, headline, detail], title, cameraRow] of CASES) {
  test(`verdict, tray title and camera row: ${name}`, () => {
    const verdict = computeVerdict(doc);
    assert.deepEqual({ ...verdict, rows: undefined }, { badge, tone, headline, detail, rows: undefined });
    assert.deepEqual(computeTraySummary(doc), { title });
    const expectedRow = cameraRow && { label: 'Cámaras', value: cameraRow[0], tone: cameraRow[1] };
    assert.deepEqual(buildCameraRow(doc), expectedRow);
    assert.deepEqual(verdict.rows[0] ?? null, expectedRow);
  });
}

test('the verdict does not change the rows', () => {
  const equipment = { objectGate: 'activo', localJudge: 'sin-sondear' };
  const watched = computeVerdict(on({ cameras: cams(4, 4), equipment, lastCloudContactSec: 600 }));
  const lost = computeVerdict({ cloudConnected: false, cameras: cams(4, 4), equipment, lastCloudContactSec: 600 });
  assert.equal(lost.badge, 'Sin conexión');
  assert.equal(watched.rows.length, 4);
  assert.deepEqual(lost.rows, watched.rows);
});

test('dominant offline reason', () => {
  const withReasons = (...reasons) => ({ cameras: { total: 9, streaming: 0, offline: reasons.map((reason) => ({ reason })) } });
  const table = [
    // valid
    [withReasons('auth', 'unreachable', 'unreachable', 'auth'), 'auth'],
    [withReasons('auth', 'unreachable', 'unreachable'), 'unreachable'],
    [withReasons('rtsp_denied'), 'rtsp_denied'],
    [withReasons(undefined, 'auth'), 'unknown'],
    [withReasons(null, null, 'auth', 'auth', 'auth'), 'auth'],
    [withReasons(), 'unknown'],
    [{}, 'unknown'],
    // invalid: codes match exactly; a reason must be a string, an entry an object
    [withReasons('AUTH', 'AUTH', 'auth'), 'AUTH'],
    [withReasons(5, 5, 'auth'), 'unknown'],
    [withReasons({ code: 'auth' }, ['auth'], 'auth'), 'unknown'],
    [{ cameras: { offline: ['auth', 'auth', { reason: 'unreachable' }] } }, 'unknown'],
    [{ cameras: { offline: { 0: { reason: 'auth' }, length: 1 } } }, 'unknown'],
    [{ cameras: { offline: 'auth' } }, 'unknown'],
    [{ cameras: [{ offline: [{ reason: 'auth' }] }] }, 'unknown'],
    [null, 'unknown'],
    // hostile: codes named like Object.prototype members
    [withReasons('__proto__', '__proto__', 'auth'), '__proto__'],
    [withReasons('constructor', 'toString', 'toString'), 'toString'],
  ];
  for (const [doc, expected] of table) assert.equal(dominantOfflineReason(doc), expected, JSON.stringify(doc));
});

test('offline reason sentences', () => {
  for (const code of ['unreachable', 'auth', 'no_frames', 'rtsp_denied']) {
    assert.equal(offlineReasonSentence(code), SENTENCES[code]);
  }
  for (const code of ['unknown', 'Auth', 'no-frames', '', 'toString', '__proto__', 'constructor', undefined, null, 3]) {
    assert.equal(offlineReasonSentence(code), SENTENCES.other, String(code));
  }
  const hostile = computeVerdict(on({ cameras: { total: 1, streaming: 0, offline: [{ reason: 'toString' }] } }));
  assert.equal(hostile.detail, `La cámara ${SENTENCES.other}.`);
});
