// The one-line tray summary. It ignores the cloud connection: the status
// screen only uses it while connected.
import { activeSources, cameraCounts } from './fields.js';
import { TITLE } from './texts.js';

export function computeTraySummary(doc) {
  const counts = cameraCounts(doc);
  if (!counts) return { title: TITLE.cameras(activeSources(doc)) };
  const { total, streaming } = counts;
  if (total === 0) return { title: TITLE.noCameras };
  if (streaming === total) return { title: TITLE.cameras(total) };
  if (streaming === 0) return { title: TITLE.noneResponding };
  return { title: TITLE.some(streaming, total) };
}
