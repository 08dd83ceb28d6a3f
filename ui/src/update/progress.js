// Pure readings of an install run's progress: the busy view's text, the stall
// text and the watchdog's verdict.

import { roundHalfUpScaled } from '../status/numbers.js';
import { TEXTS } from './texts.js';

export const DOWNLOAD_ATTEMPTS = 3;
export const STALL_AFTER_MS = 45_000;
export const GIVE_UP_AFTER_MS = 120_000;
const MB = 1_048_576;

// Past the download only the installer is awaited; that wait may be given up.
const afterDownload = (phase) => phase === 'installing' || phase === 'downloaded';

export function watchdogVerdict(phase, msWithoutProgress) {
  if (afterDownload(phase) && msWithoutProgress >= GIVE_UP_AFTER_MS) return 'give-up';
  if (msWithoutProgress >= STALL_AFTER_MS) return 'stalled';
  return 'ok';
}

export function progressText(progress, attempt) {
  const suffix = attempt > 1 ? TEXTS.retrySuffix(attempt, DOWNLOAD_ATTEMPTS) : '';
  if (!progress) return TEXTS.preparing + suffix;
  if (progress.phase === 'installing') return TEXTS.installing;
  if (progress.phase === 'downloaded') return TEXTS.downloaded;
  const { downloaded, contentLength } = progress;
  if (!(contentLength > 0)) return TEXTS.downloadingUnsized + suffix;
  const percent = Math.min(100, roundHalfUpScaled(downloaded / contentLength, 2));
  return TEXTS.downloading(percent, Math.round(downloaded / MB), Math.round(contentLength / MB)) + suffix;
}

// Empty text when the run is not stalled.
export function stallMessage(progress, stalled) {
  if (!stalled) return '';
  return afterDownload(progress?.phase) ? TEXTS.stallInstaller : TEXTS.stallDownload;
}
