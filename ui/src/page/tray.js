import { invoke } from '../shell.js';

// Fire and forget: a refused command, a broken channel or no shell at all
// must never keep a screen from being drawn.
export function sendTrayLabel(label) {
  try {
    invoke('update_tray', { label: String(label) }).catch(() => {});
  } catch {
    // Same as a rejection.
  }
}
