// The update panel's markup from a snapshot of the update state. Pure: every
// text goes through escapeHtml here, and the status screen places the result.

import { escapeHtml } from '../page/escape.js';
import { bareVersion } from '../page/version.js';
import { progressText, stallMessage } from './progress.js';
import { TEXTS } from './texts.js';

const msg = (text) => `<p class="update-msg">${escapeHtml(text)}</p>`;

function busyView(s) {
  const stall = stallMessage(s.progress, s.stalled);
  return (
    '<div class="update update--busy">' +
    '<div class="spinner spinner--sm"></div>' +
    `<span>${escapeHtml(progressText(s.progress, s.attempt))}</span>` +
    '</div>' +
    (stall ? msg(stall) : '')
  );
}

function offerView(s) {
  const bare = bareVersion(s.available.version ?? '');
  const version = bare ? TEXTS.offerVersionPrefix + bare : '';
  return (
    '<div class="update update--available">' +
    `<p class="update-title">${escapeHtml(TEXTS.offerTitle + version)}</p>` +
    msg(TEXTS.offerNote) +
    (s.message ? msg(s.message) : '') +
    '<div class="update-actions">' +
    `<button id="upd-install" class="btn btn--sm" type="button">${escapeHtml(s.message ? TEXTS.retry : TEXTS.install)}</button>` +
    `<button id="upd-later" class="btn btn--ghost btn--sm" type="button">${escapeHtml(TEXTS.later)}</button>` +
    '</div>' +
    '</div>'
  );
}

function checkView(s) {
  const button = s.manualCheckRunning
    ? `<button id="upd-check" class="btn btn--ghost btn--sm" type="button" disabled>${escapeHtml(TEXTS.checking)}</button>`
    : `<button id="upd-check" class="btn btn--ghost btn--sm" type="button">${escapeHtml(TEXTS.checkButton)}</button>`;
  return `<div class="update">${button}${s.message ? msg(s.message) : ''}</div>`;
}

// `s` carries: inShell, installRunning, progress, attempt, stalled, available,
// hidden, message, manualCheckRunning.
export function updatePanelMarkup(s) {
  if (!s.inShell) return '';
  if (s.installRunning) return busyView(s);
  if (s.available && !s.hidden) return offerView(s);
  return checkView(s);
}
