import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildFactRows, buildEquipmentRows, buildLastSignalRow } from '../../src/status/index.js';

const MB = 1048576;
const JUDGE = 'las tareas que usan el «juicio del modelo»';
const SETUP_TAIL = ` Hasta que termine, las cámaras siguen conectadas, pero ${JUDGE} no se analizan ni pueden dar alarma. Cuando termine, este equipo lo analizará solo.`;

const row = (label, value, tone, hint) => (hint === undefined ? { label, value, tone } : { label, value, tone, hint });
const byObjects = row('Vigilancia', 'Por objetos', 'ok');
const local = (hint) => row('Análisis', 'En este equipo', 'ok', hint);
const nothingYet = local('Encendido. Todavía no ha tenido nada que analizar.');
const failing = row(
  'Análisis',
  'Fallando',
  'warn',
  `El motor de este equipo está fallando: ${JUDGE} no se analizan ni pueden dar alarma. Conviene revisarlo.`,
);
const notPrepared = row(
  'Análisis',
  'Sin preparar',
  'warn',
  `Este equipo podría analizar solo, pero no pudimos prepararlo. Mientras tanto, ${JUDGE} no se analizan ni pueden dar alarma. Se reintenta al reiniciar Ostrel.`,
);
const notInstalled = row(
  'Análisis',
  'No disponible en este equipo',
  'muted',
  `Este equipo no tiene con qué juzgar lo que ven las cámaras, así que ${JUDGE} no pueden dar alarma.`,
);
const probing = row(
  'Análisis',
  'Comprobando…',
  'muted',
  'Estamos viendo si este equipo puede analizar por su cuenta. Tarda un par de minutos.',
);
const preparing = (suffix, step) => row('Análisis', `Preparando este equipo…${suffix}`, 'muted', step + SETUP_TAIL);

// Rows that only an available engine shows, to prove where they appear and where not.
const BUSY_ENGINE = {
  objectGate: 'listo',
  stateZones: 0,
  eventZones: 2,
  eventFires: 0,
  cloudFallbacks: 2,
  cloudFallbackReason: 'timeout',
  watchFpsRequested: 10,
  watchFps: 7.5,
};
const busyRows = [
  row('Tareas', '2 tareas, vigilando', 'ok', 'De lo que pasa en cámara todavía no ha tenido que avisar. '),
  row(
    'Sin analizar',
    '2 eventos',
    'warn',
    'Este equipo no pudo analizarlos y nadie más los revisa, así que no pueden dar alarma. El detalle está en el registro.',
  ),
  row(
    'Carga',
    'Ritmo reducido',
    'warn',
    'Este equipo no sostiene 10 imágenes por segundo, así que se bajó a 7,5 imágenes. Sigue vigilando, con algo menos de detalle.',
  ),
];

const CASES = [
  // order of the whole list
  [
    'every row, in order',
    {
      cloudConnected: true,
      cameras: { total: 2, streaming: 2 },
      equipment: { ...BUSY_ENGINE, localJudge: 'disponible' },
      lastCloudContactSec: 90,
    },
    [row('Cámaras', '2 con imagen', 'ok'), byObjects, nothingYet, ...busyRows, row('Última señal', 'Hace 1 min', 'warn')],
  ],
  ['empty document', {}, []],
  ['no equipment rows from a non-object', { equipment: 7 }, []],
  ['…nor from an array', { equipment: [{ objectGate: 'activo' }] }, []],
  ['…nor from a string', { equipment: 'disponible' }, []],

  // surveillance
  ['detector active', { equipment: { objectGate: 'activo' } }, [byObjects]],
  [
    'detector model missing',
    { equipment: { objectGate: 'sin-modelo' } },
    [row('Vigilancia', 'Solo movimiento', 'warn', 'Falta el detector de objetos: vas a recibir avisos de más. Reinstala Ostrel.')],
  ],
  [
    'detector not loaded',
    { equipment: { objectGate: 'no-cargo' } },
    [row('Vigilancia', 'Solo movimiento', 'warn', 'Este equipo no pudo cargar el detector, así que avisa por cualquier movimiento.')],
  ],
  ['unknown or differently written gate codes', { equipment: { objectGate: 'Activo', localJudge: 'no_instalado' } }, []],

  // preparation
  [
    'downloading the model: progress, and no further equipment rows',
    {
      equipment: {
        ...BUSY_ENGINE,
        localJudge: 'disponible',
        judgeSetup: { phase: 'descargando-modelo', downloaded: 150 * MB, total: 300 * MB },
      },
      lastCloudContactSec: 3600,
    },
    [
      byObjects,
      preparing(' 50% (150/300 MB)', 'Paso 2 de 2: descargando lo que le enseña a mirar.'),
      row('Última señal', 'Hace 1 h', 'warn'),
    ],
  ],
  [
    'verifying with total 0: no progress',
    { equipment: { localJudge: 'averiado', judgeSetup: { phase: 'verificando', downloaded: 5, total: 0 } } },
    [preparing('', 'Último paso: comprobando que analiza bien.')],
  ],
  [
    'downloading the engine, nothing downloaded yet',
    { equipment: { judgeSetup: { phase: 'descargando-motor', downloaded: null, total: MB } } },
    [preparing(' 0% (0/1 MB)', 'Paso 1 de 2: descargando el programa que analiza.')],
  ],
  [
    'installing the engine, more downloaded than announced: capped at 100',
    { equipment: { judgeSetup: { phase: 'instalando-motor', downloaded: 600 * MB, total: 300 * MB } } },
    [preparing(' 100% (600/300 MB)', 'Paso 1 de 2: instalando el programa que analiza.')],
  ],
  [
    'a half percent rounds up',
    { equipment: { judgeSetup: { phase: 'descargando-motor', downloaded: 1, total: 200 } } },
    [preparing(' 1% (0/0 MB)', 'Paso 1 de 2: descargando el programa que analiza.')],
  ],
  [
    'a half percent that binary puts just below the half still rounds up',
    { equipment: { judgeSetup: { phase: 'descargando-motor', downloaded: 57, total: 200 } } },
    [preparing(' 29% (0/0 MB)', 'Paso 1 de 2: descargando el programa que analiza.')],
  ],
  [
    'total given as a string: no progress',
    { equipment: { judgeSetup: { phase: 'descargando-motor', downloaded: 1, total: '200' } } },
    [preparing('', 'Paso 1 de 2: descargando el programa que analiza.')],
  ],
  [
    'failed preparation with a broken engine: the analysis row follows',
    { equipment: { localJudge: 'averiado', judgeSetup: { phase: 'fallo' } } },
    [failing],
  ],
  [
    'failed preparation with an available engine: the engine rows follow',
    { equipment: { ...BUSY_ENGINE, localJudge: 'disponible', judgeSetup: { phase: 'fallo' } } },
    [byObjects, nothingYet, ...busyRows],
  ],
  [
    'failed preparation with an engine that does not answer',
    { equipment: { ...BUSY_ENGINE, localJudge: 'sin-responder', judgeSetup: { phase: 'fallo' } } },
    [byObjects, notPrepared],
  ],
  ['failed preparation, engine state unknown', { equipment: { judgeSetup: { phase: 'fallo' } } }, [notPrepared]],
  [
    'unknown phase: as if there were no preparation',
    { equipment: { localJudge: 'no-instalado', judgeSetup: { phase: 'pausado', downloaded: 1, total: 2 } } },
    [notInstalled],
  ],
  [
    'phase codes match exactly',
    { equipment: { localJudge: 'sin-sondear', judgeSetup: { phase: 'Verificando' } } },
    [probing],
  ],
  ['judgeSetup not an object', { equipment: { localJudge: 'sin-sondear', judgeSetup: 'verificando' } }, [probing]],

  // analysis
  ['engine rows only with an available engine', { equipment: { ...BUSY_ENGINE, localJudge: 'averiado' } }, [byObjects, failing]],
  ['engine not installed', { equipment: { ...BUSY_ENGINE, localJudge: 'no-instalado' } }, [byObjects, notInstalled]],
  ['engine state unknown', { equipment: { ...BUSY_ENGINE, localJudge: 'Disponible' } }, [byObjects]],

  // hostile codes named like Object.prototype members
  [
    'prototype names as codes',
    {
      equipment: {
        objectGate: 'constructor',
        localJudge: 'toString',
        judgeSetup: { phase: '__proto__' },
        cloudFallbacks: 1,
        cloudFallbackReason: 'hasOwnProperty',
      },
    },
    [],
  ],
];

for (const [name, doc, rows] of CASES) {
  test(`fact rows: ${name}`, () => {
    assert.deepEqual(buildFactRows(doc), rows);
  });
}

test('equipment rows of nothing are an empty list', () => {
  for (const equipment of [undefined, null, 0, '', [], true]) assert.deepEqual(buildEquipmentRows(equipment), []);
});

test('last signal', () => {
  const table = [
    [undefined, null], ['600', null], [null, null], [89, null], [89.99, null], [-600, null],
    [90, 'Hace 1 min'], [119, 'Hace 1 min'], [3599, 'Hace 59 min'],
    [3600, 'Hace 1 h'], [7199, 'Hace 1 h'], [86400, 'Hace 24 h'], [3 * 86400, 'Hace 72 h'],
  ];
  for (const [seconds, value] of table) {
    const expected = value && { label: 'Última señal', value, tone: 'warn' };
    assert.deepEqual(buildLastSignalRow({ lastCloudContactSec: seconds }), expected, String(seconds));
  }
});
