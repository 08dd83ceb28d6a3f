import { invoke } from '../shell.js';

// What the tray was last told, so an unchanged status costs no message: each one wakes the
// shell's process every 3 s for nothing. Forgotten when a send fails, so the next poll tries
// again.
let lastSent = null;

// Fire and forget: a refused command, a broken channel or no shell at all
// must never keep a screen from being drawn.
// The tone ("ok", "warn", "danger", "muted") picks the icon; without one the
// icon stays as it is.
export function sendTrayLabel(label, tone) {
  const args = tone === undefined ? { label: String(label) } : { label: String(label), tone };
  const key = JSON.stringify(args);
  if (key === lastSent) return;
  lastSent = key;
  const forget = () => {
    if (lastSent === key) lastSent = null;
  };
  try {
    invoke('update_tray', args).catch(forget);
  } catch {
    forget();
  }
}
