// The verdict at the top of the status screen. The cloud connection outranks
// every camera problem; an account without cameras outranks missing detail.
import { cameraCounts, field } from './fields.js';
import { dominantOfflineReason, offlineReasonSentence } from './offline.js';
import { buildFactRows } from './rows.js';
import { VERDICT } from './texts.js';

export function computeVerdict(doc) {
  // The rows are the same whatever the outcome.
  return { ...outcome(doc), rows: buildFactRows(doc) };
}

function outcome(doc) {
  if (field(doc, 'cloudConnected') !== true) return { ...VERDICT.offline, tone: 'warn' };
  const counts = cameraCounts(doc);
  if (counts?.total === 0) return { ...VERDICT.noCameras, tone: 'warn' };
  if (!counts) return { ...VERDICT.noDetail, tone: 'muted' };

  const { total, streaming } = counts;
  if (streaming === 0) {
    const { badge, headline, detail } = VERDICT.noneStreaming;
    return { badge, tone: 'danger', headline, detail: detail(total, reasonSentence(doc)) };
  }
  if (streaming < total) {
    const missing = total - streaming;
    const { badge, headline, detail } = VERDICT.someMissing;
    return { badge, tone: 'warn', headline: headline(missing, total), detail: detail(missing, reasonSentence(doc)) };
  }
  return { ...VERDICT.watched, tone: 'ok' };
}

function reasonSentence(doc) {
  return offlineReasonSentence(dominantOfflineReason(doc));
}
