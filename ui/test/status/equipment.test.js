import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildLoadRow,
  buildTasksRow,
  buildUnanalysedRow,
  describeAnalyses,
  unanalysedReasonSentence,
} from '../../src/status/index.js';

const row = (label, value, tone, hint) => (hint === undefined ? { label, value, tone } : { label, value, tone, hint });

test('describeAnalyses', () => {
  const NOTHING = 'Encendido. Todavía no ha tenido nada que analizar.';
  const table = [
    // no count
    [{}, NOTHING],
    [{ localJudgeAnalyzedAgoSec: 30 }, 'Encendido. Analizó hace un momento.'],
    [{ analyses: '3', localJudgeAnalyzedAgoSec: 150 }, 'Encendido. Analizó hace 2 min.'],
    // nothing analysed
    [{ analyses: 0, cloudFallbacks: 2 }, 'Encendido. Hubo cosas que analizar y este equipo no pudo con ellas: quedaron sin revisar.'],
    [{ analyses: 0, cloudFallbacks: 0, localJudgeAnalyzedAgoSec: 60 }, NOTHING],
    [{ analyses: 0, cloudFallbacks: '2' }, NOTHING],
    // counted
    [
      { analyses: 3, verdictsTriggered: 0, localJudgeAnalyzedAgoSec: 7200 },
      'Encendido. 3 análisis, ninguno dio la alarma, el último hace 2 horas.',
    ],
    [{ analyses: 1, verdictsTriggered: 1 }, 'Encendido. 1 análisis, 1 dio la alarma.'],
    [
      { analyses: 40, verdictsTriggered: 2, localJudgeAnalyzedAgoSec: 86400 },
      'Encendido. 40 análisis, 2 dieron la alarma, el último hace 1 día.',
    ],
    [{ analyses: 5, verdictsTriggered: null, localJudgeAnalyzedAgoSec: '60' }, 'Encendido. 5 análisis.'],
    [null, NOTHING],
  ];
  for (const [equipment, expected] of table) assert.equal(describeAnalyses(equipment), expected, JSON.stringify(equipment));
});

test('tasks row', () => {
  const UNSEEN_ONE = 'La tarea de presencia todavía no se han mirado ni una vez: revisa que esa cámara esté dando imagen. ';
  const LIKENESS = (c, t) =>
    `Lo más parecido a una persona que reconoce va al ${c}%, y necesita ${t}% para contarla. Si en la cámara SÍ hay alguien, avísanos: el umbral se ajusta por regla. `;
  const table = [
    // no row
    [{}, null],
    [{ stateZones: '2', eventZones: null }, null],
    [{ stateZones: 0 }, null],
    [{ eventZones: 0, stateZones: '0' }, null],
    // nothing assigned
    [
      { stateZones: 0, eventZones: 0 },
      row(
        'Tareas',
        'Ninguna asignada',
        'warn',
        'Este equipo no ha recibido ninguna tarea que vigilar. Revisa que la cámara tenga una tarea activa y guardada.',
      ),
    ],
    // presence tasks that never looked
    [
      { stateZones: 2, eventZones: 0, stateObservations: 0 },
      row(
        'Tareas',
        '2 tareas, sin mirar',
        'warn',
        'Tiene la tarea pero todavía no ha mirado ni una vez. Si sigue así, revisa que la cámara esté dando imagen.',
      ),
    ],
    [{ stateZones: 1, stateObservations: 0 }, row('Tareas', '1 tarea, sin mirar', 'warn', 'Tiene la tarea pero todavía no ha mirado ni una vez. Si sigue así, revisa que la cámara esté dando imagen.')],
    [{ stateZones: 1, eventZones: 1, stateObservations: 0 }, row('Tareas', '2 tareas, vigilando', 'warn', UNSEEN_ONE)],
    [
      { stateZones: 3, eventZones: 1, stateObservations: 0, eventFires: 1, stateLast: 'ausente' },
      row(
        'Tareas',
        '4 tareas, vigilando',
        'warn',
        'Las 3 tareas de presencia todavía no se han mirado ni una vez: revisa que esa cámara esté dando imagen. De lo que pasa en cámara ha avisado 1 vez. ',
      ),
    ],
    // watching
    [
      { stateZones: 1, stateObservations: 12, stateLast: 'ausente', stateConfidence: 0.42, stateConfEnter: 0.6 },
      row('Tareas', '1 tarea, vigilando', 'warn', `Ahora mismo: nadie en el puesto. Ha mirado 12 veces. ${LIKENESS(42, 60)}`),
    ],
    [
      { stateZones: 2, stateObservations: 3, stateConfidence: 0.125, stateConfEnter: 0.5 },
      row('Tareas', '2 tareas, vigilando', 'warn', `Ha mirado 3 veces. ${LIKENESS(13, 50)}`),
    ],
    // 0.285 × 100 is 28.499999999999996 in binary; the bridge wrote 28.5.
    [
      { stateZones: 1, stateObservations: 2, stateConfidence: 0.285, stateConfEnter: 0.575 },
      row('Tareas', '1 tarea, vigilando', 'warn', `Ha mirado 2 veces. ${LIKENESS(29, 58)}`),
    ],
    [
      { stateZones: 1, eventZones: 2, stateObservations: 1, stateLast: 'presente', stateConfidence: 0.7, stateConfEnter: 0.6, eventFires: 4 },
      row(
        'Tareas',
        '3 tareas, vigilando',
        'ok',
        'Ahora mismo: alguien en el puesto. Ha mirado 1 vez. De lo que pasa en cámara ha avisado 4 veces. ',
      ),
    ],
    // not short: no confidence yet, no threshold, or a threshold given as a string
    [{ stateZones: 1, stateObservations: '5', stateLast: 'Ausente', stateConfidence: 0, stateConfEnter: 0.6 }, row('Tareas', '1 tarea, vigilando', 'ok')],
    [{ stateZones: 1, stateConfidence: 0.3 }, row('Tareas', '1 tarea, vigilando', 'ok')],
    [{ stateZones: 1, stateConfidence: 0.3, stateConfEnter: '0.6' }, row('Tareas', '1 tarea, vigilando', 'ok')],
    // event tasks only
    [{ eventZones: 2, eventFires: 0 }, row('Tareas', '2 tareas, vigilando', 'ok', 'De lo que pasa en cámara todavía no ha tenido que avisar. ')],
    [{ eventZones: 1, stateZones: 0, stateObservations: 0, eventFires: 3 }, row('Tareas', '1 tarea, vigilando', 'ok', 'De lo que pasa en cámara ha avisado 3 veces. ')],
    [{ eventZones: 2, eventFires: '3', stateConfidence: 0.1, stateConfEnter: 0.6 }, row('Tareas', '2 tareas, vigilando', 'ok')],
  ];
  for (const [equipment, expected] of table) assert.deepEqual(buildTasksRow(equipment), expected, JSON.stringify(equipment));
});

test('load row', () => {
  const LOWERED = (r, w) =>
    row('Carga', 'Ritmo reducido', 'warn', `Este equipo no sostiene ${r} por segundo, así que se bajó a ${w}. Sigue vigilando, con algo menos de detalle.`);
  const LAGGING = (r, a) =>
    row('Carga', 'Ritmo reducido', 'warn', `Este equipo no está sosteniendo ${r} por segundo: va a ${a}. Sigue vigilando, con algo menos de detalle.`);
  const HOT = (hint) => row('Carga', 'GPU caliente', 'warn', hint);
  const HOT_PLAIN = HOT('La tarjeta bajó su velocidad por calor. Revisa la ventilación.');
  const table = [
    // rate lowered
    [{ watchFpsRequested: 10, watchFps: 7.5 }, LOWERED('10 imágenes', '7,5 imágenes')],
    [{ watchFpsRequested: 2, watchFps: 0.96, gpu: { throttling: true } }, LOWERED('2 imágenes', '1 imagen')],
    [{ watchFpsRequested: 10, watchFps: 10 }, null],
    [{ watchFpsRequested: '10', watchFps: 5 }, null],
    // rate not reached: below two thirds only
    [{ watchFpsRequested: 15, watchFpsAchieved: 10 }, null],
    [{ watchFpsRequested: 15, watchFpsAchieved: 9.9 }, LAGGING('15 imágenes', '9,9 imágenes')],
    [{ watchFpsRequested: 10, watchFps: 0, watchFpsAchieved: 2 }, LAGGING('10 imágenes', '2 imágenes')],
    [{ watchFpsRequested: 1.5, watchFpsAchieved: 0.96 }, LAGGING('1,5 imágenes', '1 imagen')],
    [{ watchFpsRequested: 15, watchFpsAchieved: 0 }, null],
    // hot graphics card
    [{ gpu: { throttling: true, temperatureC: 83.6 } }, HOT('La tarjeta está a 84 °C y bajó su velocidad por calor. Revisa la ventilación.')],
    [{ gpu: { throttling: true, temperatureC: 82.5 } }, HOT('La tarjeta está a 83 °C y bajó su velocidad por calor. Revisa la ventilación.')],
    [{ gpu: { throttling: true, temperatureC: '83' } }, HOT_PLAIN],
    [{ gpu: { throttling: true } }, HOT_PLAIN],
    [{ gpu: { throttling: 'true', temperatureC: 90 } }, null],
    [{ gpu: { throttling: 1 } }, null],
    [{ gpu: [{ throttling: true }] }, null],
    [{ gpu: null, throttling: true }, null],
    [{}, null],
  ];
  for (const [equipment, expected] of table) assert.deepEqual(buildLoadRow(equipment), expected, JSON.stringify(equipment));
});

test('unanalysed row and its reason sentences', () => {
  const LEAD = 'Este equipo no pudo analizarlos y nadie más los revisa, así que no pueden dar alarma. ';
  const OTHER = 'El detalle está en el registro.';
  const table = [
    [{ cloudFallbacks: 2, cloudFallbackReason: 'timeout' }, row('Sin analizar', '2 eventos', 'warn', LEAD + OTHER)],
    [
      { cloudFallbacks: 1, cloudFallbackReason: 'busy' },
      row(
        'Sin analizar',
        '1 evento',
        'warn',
        `${LEAD}El motor estaba ocupado y no contestó a tiempo. Si pasa a menudo, el equipo tiene más trabajo del que puede atender.`,
      ),
    ],
    [{ cloudFallbacks: 0, cloudFallbackReason: 'busy' }, null],
    [{ cloudFallbacks: -1 }, null],
    [{ cloudFallbacks: '3' }, null],
  ];
  for (const [equipment, expected] of table) assert.deepEqual(buildUnanalysedRow(equipment), expected, JSON.stringify(equipment));

  const sentences = {
    no_instruction:
      'Alguna tarea llegó sin instrucción, así que el equipo no sabe qué buscar. Revisa que cada tarea tenga escrito qué vigilar.',
    unavailable:
      'El motor que analiza no estaba disponible. Si acabas de encender el equipo puede estar cargando; si sigue, conviene revisarlo.',
    no_answer: 'El motor que analiza no respondió. Conviene revisarlo.',
    busy: 'El motor estaba ocupado y no contestó a tiempo. Si pasa a menudo, el equipo tiene más trabajo del que puede atender.',
    empty_content: 'El motor contestó sin decir nada. Conviene revisarlo; el detalle está en el registro.',
    no_verdict: 'El motor devolvió algo que no se pudo leer como respuesta. Conviene revisarlo.',
    error: 'Hubo un error al analizar. El detalle está en el registro.',
  };
  for (const [code, sentence] of Object.entries(sentences)) assert.equal(unanalysedReasonSentence(code), sentence);
  for (const code of ['timeout', 'BUSY', 'no-answer', '', 'toString', '__proto__', null, undefined, 7, ['busy']]) {
    assert.equal(unanalysedReasonSentence(code), OTHER, String(code));
  }
});
