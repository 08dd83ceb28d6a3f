// The "Sin analizar" row: events this computer could not analyse, which
// nobody else reviews.
import { field, numberField, pick } from './fields.js';
import { UNANALYSED } from './texts.js';

export function buildUnanalysedRow(equipment) {
  const count = numberField(equipment, 'cloudFallbacks');
  if (count === undefined || count <= 0) return null;
  return {
    label: UNANALYSED.label,
    value: UNANALYSED.events(count),
    tone: 'warn',
    hint: UNANALYSED.hint(unanalysedReasonSentence(field(equipment, 'cloudFallbackReason'))),
  };
}

export function unanalysedReasonSentence(reason) {
  return pick(UNANALYSED.reasons, reason) ?? UNANALYSED.otherReason;
}
