// Why cameras deliver no images, as one cause for the verdict's detail.
import { offlineReasons, pick } from './fields.js';
import { OFFLINE_REASONS, OFFLINE_REASON_OTHER } from './texts.js';

// The most frequent reason wins; a tie goes to the one the bridge listed first.
export function dominantOfflineReason(doc) {
  const counts = new Map();
  for (const reason of offlineReasons(doc)) counts.set(reason, (counts.get(reason) ?? 0) + 1);
  let winner = 'unknown';
  let most = 0;
  // A Map iterates in order of first insertion, so strictly-greater keeps the earliest.
  for (const [reason, count] of counts) {
    if (count > most) {
      winner = reason;
      most = count;
    }
  }
  return winner;
}

export function offlineReasonSentence(code) {
  return pick(OFFLINE_REASONS, code) ?? OFFLINE_REASON_OTHER;
}
