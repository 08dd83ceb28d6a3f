import { test } from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import {
  buildCameraRow,
  buildFactRows,
  computeTraySummary,
  computeVerdict,
  dominantOfflineReason,
  formatAgo,
  formatImages,
  formatMegabytes,
  offlineReasonSentence,
} from '../../src/status/index.js';

const VERDICT_TONES = ['ok', 'warn', 'muted', 'danger'];
const ROW_TONES = ['ok', 'warn', 'muted'];
const ROW_KEYS = ['label', 'value', 'tone', 'hint'];
// Only numbers and fixed texts are ever inserted, so none of these may show,
// nor a number in exponent form ("1e+21 configuradas").
const LEAKS = /undefined|null|NaN|Infinity|\[object|=>|\s{2}|\de[+-]?\d/;

const hostileNumber = fc.oneof(
  { weight: 4, arbitrary: fc.integer({ min: -2, max: 20 }) },
  { weight: 1, arbitrary: fc.double() },
  { weight: 1, arbitrary: fc.constantFrom(-0, 0.5, 1.5, 0.42, 0.6, 0.285, 2 ** 52 + 1, 1e21, 1.5e-7, 1e308, -1e308, Number.MIN_VALUE) },
);
const hostileString = fc.constantFrom('', '0', '3', 'NaN', 'Infinity', '1e3', 'true', 'null', '__proto__', 'toString', 'constructor');
// Codes and small numbers come often enough to reach every rule; anything else may turn up anywhere.
const value = (...codes) =>
  fc.oneof(
    { weight: 1, arbitrary: fc.jsonValue({ maxDepth: 2 }) },
    { weight: 4, arbitrary: hostileNumber },
    { weight: 1, arbitrary: hostileString },
    { weight: 1, arbitrary: fc.constantFrom(null, true, false) },
    ...(codes.length > 0 ? [{ weight: 6, arbitrary: fc.constantFrom(...codes) }] : []),
  );
const optional = (model) => fc.record(model, { requiredKeys: [] });
const orAnything = (arb) => fc.oneof({ weight: 4, arbitrary: arb }, { weight: 1, arbitrary: value() });

const offlineEntry = orAnything(
  optional({ reason: value('unreachable', 'auth', 'no_frames', 'rtsp_denied', 'unknown', '__proto__') }),
);
const cameras = orAnything(
  optional({
    total: value(),
    streaming: value(),
    offlineCount: value(),
    offline: orAnything(fc.array(offlineEntry, { maxLength: 6 })),
  }),
);
const equipment = orAnything(
  optional({
    objectGate: value('activo', 'listo', 'sin-modelo', 'no-cargo'),
    localJudge: value('disponible', 'averiado', 'sin-responder', 'sin-sondear', 'no-instalado'),
    judgeSetup: orAnything(
      optional({
        phase: value('descargando-motor', 'instalando-motor', 'descargando-modelo', 'verificando', 'fallo'),
        downloaded: value(),
        total: value(),
      }),
    ),
    analyses: value(),
    verdictsTriggered: value(),
    localJudgeAnalyzedAgoSec: value(),
    cloudFallbacks: value(),
    cloudFallbackReason: value('no_instruction', 'busy', 'error'),
    stateZones: value(),
    eventZones: value(),
    stateObservations: value(),
    stateLast: value('ausente', 'presente'),
    stateConfidence: value(),
    stateConfEnter: value(),
    eventFires: value(),
    watchFpsRequested: value(),
    watchFps: value(),
    watchFpsAchieved: value(),
    gpu: orAnything(optional({ throttling: value(true), temperatureC: value() })),
  }),
);
const statusDoc = optional({
  cloudConnected: value(true),
  lastCloudContactSec: value(),
  activeSources: value(),
  cameras,
  equipment,
});
const anyDoc = fc.oneof({ weight: 9, arbitrary: statusDoc }, { weight: 1, arbitrary: fc.jsonValue() });

// A faithful copy: structuredClone would turn an own "__proto__" key into a prototype.
function clone(value) {
  if (Array.isArray(value)) return value.map(clone);
  if (typeof value !== 'object' || value === null) return value;
  const copy = Object.create(Object.getPrototypeOf(value));
  for (const key of Object.keys(value)) {
    Object.defineProperty(copy, key, { value: clone(value[key]), enumerable: true, writable: true, configurable: true });
  }
  return copy;
}

function assertText(text, what) {
  assert.equal(typeof text, 'string', what);
  assert.doesNotMatch(text, LEAKS, what);
}

test('any document gives a well-formed verdict and title', () => {
  fc.assert(
    fc.property(anyDoc, (doc) => {
      const verdict = computeVerdict(doc);
      assert.deepEqual(Object.keys(verdict).sort(), ['badge', 'detail', 'headline', 'rows', 'tone']);
      assert.ok(VERDICT_TONES.includes(verdict.tone), verdict.tone);
      for (const key of ['badge', 'headline', 'detail']) assertText(verdict[key], key);
      assert.ok(Array.isArray(verdict.rows));
      for (const row of verdict.rows) {
        assert.deepEqual(Object.keys(row).filter((key) => !ROW_KEYS.includes(key)), []);
        assertText(row.label, 'label');
        assertText(row.value, 'value');
        assert.ok(ROW_TONES.includes(row.tone), row.tone);
        if ('hint' in row) {
          assertText(row.hint, 'hint');
          assert.notEqual(row.hint, '');
        }
      }
      const summary = computeTraySummary(doc);
      assert.deepEqual(Object.keys(summary), ['title']);
      assertText(summary.title, 'title');
      assert.match(summary.title, /^Conectado · /);
    }),
    { numRuns: 1000 },
  );
});

test('the same document always gives the same result and is left untouched', () => {
  fc.assert(
    fc.property(anyDoc, (doc) => {
      const before = clone(doc);
      const verdict = computeVerdict(doc);
      const summary = computeTraySummary(doc);
      assert.deepEqual(doc, before);
      assert.deepEqual(computeVerdict(before), verdict);
      assert.deepEqual(computeTraySummary(before), summary);
    }),
  );
});

test('the rows do not depend on the cloud connection', () => {
  fc.assert(
    fc.property(statusDoc, value(true), (doc, connected) => {
      const rows = computeVerdict({ ...doc, cloudConnected: true }).rows;
      assert.deepEqual(computeVerdict({ ...doc, cloudConnected: connected }).rows, rows);
      assert.deepEqual(buildFactRows(doc), rows);
    }),
  );
});

test('verdict, camera row and title tell the same story about the cameras', () => {
  fc.assert(
    fc.property(statusDoc, (doc) => {
      const connected = { ...doc, cloudConnected: true };
      const { tone, headline } = computeVerdict(connected);
      const { title } = computeTraySummary(doc);
      const camera = buildCameraRow(doc)?.value ?? '';
      const noneStreaming = tone === 'danger';
      assert.equal(title === 'Conectado · ninguna cámara responde', noneStreaming, title);
      assert.equal(camera.startsWith('0 de '), noneStreaming, camera);
      const noCameras = headline === 'Falta agregar tus cámaras';
      assert.equal(title === 'Conectado · sin cámaras', noCameras, title);
      assert.equal(camera === 'Ninguna todavía', noCameras, camera);
      const noDetail = tone === 'muted';
      assert.equal(camera === '' || / configuradas?$/.test(camera), noDetail, camera);

      // "Vigilando" only beside a row and a title that say every camera streams.
      const watched = tone === 'ok';
      assert.equal(buildCameraRow(doc)?.tone === 'ok', watched, camera);
      assert.equal(/^\S+ con imagen$/.test(camera), watched, camera);
      assert.equal(/^Conectado · \S+ cámaras?$/.test(title) && !noDetail && !noCameras, watched, title);
      if (watched) assert.equal(title.split(' ')[2], camera.split(' ')[0], `${title} / ${camera}`);

      // A partial count is never more than the total, and all three agree on it.
      const partial = /^(\S+) de (\S+) con imagen$/.exec(camera);
      if (partial) {
        const [streaming, total] = [partial[1], partial[2]].map((text) => Number(text.replace(',', '.')));
        assert.ok(streaming < total, camera);
        if (streaming > 0) {
          assert.equal(title, `Conectado · ${partial[1]} de ${partial[2]} cámaras`);
          assert.match(headline, / de \S+ cámaras sin imagen$/);
          assert.equal(headline.split(' de ')[1], `${partial[2]} cámaras sin imagen`);
        }
      }
    }),
    { numRuns: 1000 },
  );
});

test('the dominant reason is one of the listed ones, or "unknown"', () => {
  fc.assert(
    fc.property(cameras, (cams) => {
      const doc = { cameras: cams };
      const reason = dominantOfflineReason(doc);
      assert.equal(typeof reason, 'string');
      const listed = Array.isArray(cams?.offline) ? cams.offline.map((entry) => entry?.reason) : [];
      assert.ok(reason === 'unknown' || listed.includes(reason), reason);
      assertText(offlineReasonSentence(reason), 'sentence');
    }),
  );
});

test('ages, rates and sizes of any number are clean texts', () => {
  fc.assert(
    fc.property(fc.oneof(hostileNumber, value()), (x) => {
      assertText(formatAgo(x), 'ago');
      assertText(formatImages(x), 'images');
      assertText(formatMegabytes(x), 'megabytes');
    }),
  );
});
