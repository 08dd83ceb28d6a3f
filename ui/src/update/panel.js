// The update panel in the status screen's footer: markup from the state, and
// the buttons' handlers after each draw.

import { inShell } from '../shell.js';
import { redrawStatus } from '../page/view.js';
import { installUpdateNow } from './install.js';
import { updatePanelMarkup } from './panel-markup.js';
import { manualUpdateCheck } from './schedule.js';
import { updateState as state } from './state.js';

export function renderUpdatePanel() {
  return updatePanelMarkup({ ...state, inShell: inShell() });
}

// Handlers are assigned, not added, so wiring the same buttons twice is harmless.
export function wireUpdatePanel() {
  const check = document.getElementById('upd-check');
  if (check) check.onclick = () => void manualUpdateCheck();
  const later = document.getElementById('upd-later');
  if (later) {
    later.onclick = () => {
      state.hidden = true;
      redrawStatus();
    };
  }
  const install = document.getElementById('upd-install');
  if (install) install.onclick = () => void installUpdateNow();
}
