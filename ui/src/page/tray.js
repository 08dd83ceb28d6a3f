import { invoke } from '../shell.js';

// Fire and forget: a refused command, a broken channel or no shell at all
// must never keep a screen from being drawn.
// The tone ("ok", "warn", "danger", "muted") picks the icon; without one the
// icon stays as it is.
export function sendTrayLabel(label, tone) {
  const args = tone === undefined ? { label: String(label) } : { label: String(label), tone };
  try {
    invoke('update_tray', args).catch(() => {});
  } catch {
    // Same as a rejection.
  }
}
