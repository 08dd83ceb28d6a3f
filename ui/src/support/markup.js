// Markup of the support link and of the support details view. Pure string builders; every text
// goes through escapeHtml.

import { escapeHtml } from '../page/escape.js';
import { BRAND } from '../page/texts.js';
import { SUPPORT } from './texts.js';

// At the foot of the status and offline screens.
export function supportLinkMarkup() {
  return (
    '<p class="support-link">' +
    `<button id="support-open" class="link-button" type="button">${escapeHtml(SUPPORT.link)}</button>` +
    '</p>'
  );
}

// Copying waits for the details: until then the field says they are being gathered.
export function supportViewMarkup() {
  return (
    '<div class="shell support">' +
    `<header class="head"><span class="head-brand">${escapeHtml(BRAND)}</span></header>` +
    '<section>' +
    `<h1 id="support-title" class="support-title" tabindex="-1">${escapeHtml(SUPPORT.title)}</h1>` +
    `<p class="verdict-body">${escapeHtml(SUPPORT.lead)}</p>` +
    '</section>' +
    `<textarea id="support-text" class="support-text" readonly spellcheck="false" aria-label="${escapeHtml(SUPPORT.textLabel)}">` +
    `${escapeHtml(SUPPORT.gathering)}</textarea>` +
    '<div class="support-actions">' +
    `<button id="support-copy" class="btn btn--sm" type="button" disabled>${escapeHtml(SUPPORT.copy)}</button>` +
    `<button id="support-back" class="btn btn--ghost btn--sm" type="button">${escapeHtml(SUPPORT.back)}</button>` +
    '</div>' +
    '<p id="support-msg" class="support-msg" role="status"></p>' +
    '</div>'
  );
}
