// The list of facts under the verdict, one row each.
import { activeSources, cameraCounts, field, numberField } from './fields.js';
import { buildEquipmentRows } from './equipment.js';
import { CAMERAS, LAST_SIGNAL } from './texts.js';

// The cloud is only worth mentioning once it has been quiet this long.
const QUIET_SECONDS = 90;

export function buildFactRows(doc) {
  return [buildCameraRow(doc), ...buildEquipmentRows(field(doc, 'equipment')), buildLastSignalRow(doc)].filter(
    Boolean,
  );
}

export function buildCameraRow(doc) {
  const counts = cameraCounts(doc);
  if (!counts) {
    const sources = activeSources(doc);
    return sources === 0 ? null : { label: CAMERAS.label, value: CAMERAS.configured(sources), tone: 'muted' };
  }
  const { total, streaming } = counts;
  if (total === 0) return { label: CAMERAS.label, value: CAMERAS.none, tone: 'warn' };
  if (streaming === total) return { label: CAMERAS.label, value: CAMERAS.all(total), tone: 'ok' };
  return { label: CAMERAS.label, value: CAMERAS.some(streaming, total), tone: 'warn' };
}

export function buildLastSignalRow(doc) {
  const seconds = numberField(doc, 'lastCloudContactSec');
  if (seconds === undefined || seconds < QUIET_SECONDS) return null;
  const minutes = Math.floor(seconds / 60);
  const value = minutes < 60 ? LAST_SIGNAL.minutes(minutes) : LAST_SIGNAL.hours(Math.floor(minutes / 60));
  return { label: LAST_SIGNAL.label, value, tone: 'warn' };
}
