// The rows about this computer's own detection and analysis equipment.
import { field, isObject, numberField, objectField, pick } from './fields.js';
import { formatAgo, formatMegabytes } from './format.js';
import { roundHalfUpScaled } from './numbers.js';
import { ANALYSES, ANALYSIS, SETUP, SURVEILLANCE } from './texts.js';
import { buildTasksRow } from './tasks.js';
import { buildUnanalysedRow } from './unanalysed.js';
import { buildLoadRow } from './load.js';

const SURVEILLANCE_ROWS = {
  activo: { value: SURVEILLANCE.byObjects, tone: 'ok' },
  listo: { value: SURVEILLANCE.byObjects, tone: 'ok' },
  'sin-modelo': { value: SURVEILLANCE.motionOnly, tone: 'warn', hint: SURVEILLANCE.noModelHint },
  'no-cargo': { value: SURVEILLANCE.motionOnly, tone: 'warn', hint: SURVEILLANCE.notLoadedHint },
};

// "disponible" is not here: its hint is computed (describeAnalyses).
const ANALYSIS_ROWS = {
  averiado: { value: ANALYSIS.failing, tone: 'warn', hint: ANALYSIS.failingHint },
  'sin-responder': { value: ANALYSIS.failing, tone: 'warn', hint: ANALYSIS.failingHint },
  'sin-sondear': { value: ANALYSIS.probing, tone: 'muted', hint: ANALYSIS.probingHint },
  'no-instalado': { value: ANALYSIS.missing, tone: 'muted', hint: ANALYSIS.missingHint },
};

const ENGINE_PRESENT = ['disponible', 'averiado'];

export function buildEquipmentRows(equipment) {
  if (!isObject(equipment)) return [];
  const rows = [buildSurveillanceRow(equipment)];
  const setup = buildSetupRow(equipment);
  if (setup) {
    rows.push(setup);
  } else {
    rows.push(buildAnalysisRow(equipment));
    if (field(equipment, 'localJudge') === 'disponible') {
      rows.push(buildTasksRow(equipment), buildUnanalysedRow(equipment), buildLoadRow(equipment));
    }
  }
  return rows.filter(Boolean);
}

export function buildSurveillanceRow(equipment) {
  const row = pick(SURVEILLANCE_ROWS, field(equipment, 'objectGate'));
  return row ? { label: SURVEILLANCE.label, ...row } : null;
}

export function buildSetupRow(equipment) {
  const setup = objectField(equipment, 'judgeSetup');
  const phase = field(setup, 'phase');
  const step = pick(SETUP.steps, phase);
  if (step) {
    return {
      label: SETUP.label,
      value: SETUP.preparing + setupProgress(setup),
      tone: 'muted',
      hint: step + SETUP.stepHintTail,
    };
  }
  // A failed preparation is not worth a row when the engine is there anyway.
  if (phase === 'fallo' && !ENGINE_PRESENT.includes(field(equipment, 'localJudge'))) {
    return { label: SETUP.label, value: SETUP.failed, tone: 'warn', hint: SETUP.failedHint };
  }
  return null;
}

function setupProgress(setup) {
  const total = numberField(setup, 'total');
  if (total === undefined || total <= 0) return '';
  const downloaded = numberField(setup, 'downloaded') ?? 0;
  const percent = Math.min(100, roundHalfUpScaled(downloaded / total, 2));
  return SETUP.progress(percent, formatMegabytes(downloaded), formatMegabytes(total));
}

export function buildAnalysisRow(equipment) {
  const judge = field(equipment, 'localJudge');
  if (judge === 'disponible') {
    return { label: ANALYSIS.label, value: ANALYSIS.local, tone: 'ok', hint: describeAnalyses(equipment) };
  }
  const row = pick(ANALYSIS_ROWS, judge);
  return row ? { label: ANALYSIS.label, ...row } : null;
}

export function describeAnalyses(equipment) {
  const analyses = numberField(equipment, 'analyses');
  const alarms = numberField(equipment, 'verdictsTriggered');
  const age = numberField(equipment, 'localJudgeAnalyzedAgoSec');
  if (analyses === undefined) {
    return age === undefined ? ANALYSES.nothingYet : ANALYSES.analysedAgo(formatAgo(age));
  }
  if (analyses === 0) {
    const fallbacks = numberField(equipment, 'cloudFallbacks');
    return (fallbacks ?? 0) > 0 ? ANALYSES.couldNot : ANALYSES.nothingYet;
  }
  const count = ANALYSES.count(analyses);
  const alarm = ANALYSES.alarm(alarms);
  return age === undefined ? ANALYSES.plain(count, alarm) : ANALYSES.withAgo(count, alarm, formatAgo(age));
}
