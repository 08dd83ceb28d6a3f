import { test } from 'node:test';
import assert from 'node:assert/strict';
import { progressText, stallMessage, watchdogVerdict } from '../../src/update/progress.js';

const MB = 1_048_576;
const downloading = (downloaded, contentLength) => ({ phase: 'downloading', downloaded, contentLength });

test('watchdogVerdict gives up only after the download', () => {
  const cases = [
    ['downloading', 0, 'ok'],
    ['downloading', 44_999, 'ok'],
    ['downloading', 45_000, 'stalled'],
    ['downloading', 10_000_000, 'stalled'],
    ['downloaded', 45_000, 'stalled'],
    ['downloaded', 119_999, 'stalled'],
    ['downloaded', 120_000, 'give-up'],
    ['installing', 44_999, 'ok'],
    ['installing', 45_000, 'stalled'],
    ['installing', 120_000, 'give-up'],
  ];
  for (const [phase, ms, expect] of cases) assert.equal(watchdogVerdict(phase, ms), expect, `${phase} ${ms}`);
});

test('progressText for each phase, with the retry suffix where a download is retried', () => {
  const cases = [
    [null, 1, 'Preparando la actualización…'],
    [null, 2, 'Preparando la actualización… · reintento 2 de 3'],
    [downloading(27_262_976, 52_428_800), 1, 'Descargando… 52% (26/50 MB)'],
    [downloading(27_262_976, 52_428_800), 2, 'Descargando… 52% (26/50 MB) · reintento 2 de 3'],
    [downloading(27_262_976, 52_428_800), 3, 'Descargando… 52% (26/50 MB) · reintento 3 de 3'],
    [downloading(0, 52_428_800), 1, 'Descargando… 0% (0/50 MB)'],
    [downloading(60 * MB, 50 * MB), 1, 'Descargando… 100% (60/50 MB)'],
    // Halves round up: 1/8 is 12.5 %, 1.5 MB reads as 2.
    [downloading(1.5 * MB, 12 * MB), 1, 'Descargando… 13% (2/12 MB)'],
    [downloading(MB / 2 - 1, 100 * MB), 1, 'Descargando… 0% (0/100 MB)'],
    // 57/200 is 0.285, which times 100 falls just below 28.5 in binary.
    [downloading(57 * MB, 200 * MB), 1, 'Descargando… 29% (57/200 MB)'],
    [downloading(5000, 0), 1, 'Descargando actualización…'],
    [downloading(5000, 0), 3, 'Descargando actualización… · reintento 3 de 3'],
    [{ phase: 'downloaded', downloaded: 50 * MB, contentLength: 50 * MB }, 2, 'Actualización descargada. Instalando…'],
    [{ phase: 'installing', downloaded: 0, contentLength: 0 }, 3, 'Instalando… la app se cerrará y volverá a abrir.'],
  ];
  for (const [progress, attempt, expect] of cases) assert.equal(progressText(progress, attempt), expect, JSON.stringify(progress));
});

test('stallMessage names the download or the installer', () => {
  const installer =
    'La actualización se descargó pero el instalador no arrancó. Suele ser un permiso denegado o el antivirus. Reintentar es inmediato: el archivo ya está en el equipo.';
  const download = 'La descarga parece detenida. Revisa tu internet: si no avanza, cortamos y reintentamos solos.';
  const cases = [
    [downloading(1, 2), false, ''],
    [null, false, ''],
    [{ phase: 'installing' }, false, ''],
    [downloading(1, 2), true, download],
    [null, true, download],
    [{ phase: 'downloaded' }, true, installer],
    [{ phase: 'installing' }, true, installer],
  ];
  for (const [progress, stalled, expect] of cases) assert.equal(stallMessage(progress, stalled), expect, JSON.stringify([progress, stalled]));
});
