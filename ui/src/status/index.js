// The page's status logic: pure functions of the bridge's status document.
export { computeVerdict } from './verdict.js';
export { computeTraySummary } from './summary.js';
export { dominantOfflineReason, offlineReasonSentence } from './offline.js';
export { buildFactRows, buildCameraRow, buildLastSignalRow } from './rows.js';
export { buildEquipmentRows, buildSetupRow, describeAnalyses } from './equipment.js';
export { buildTasksRow } from './tasks.js';
export { buildUnanalysedRow, unanalysedReasonSentence } from './unanalysed.js';
export { buildLoadRow } from './load.js';
export { formatAgo, formatImages, formatMegabytes } from './format.js';
