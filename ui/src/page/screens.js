// Markup of the four screens. Pure string builders: every inserted text goes
// through escapeHtml here, and only the view assigns the result to the page.

import { escapeHtml } from './escape.js';
import { bareVersion } from './version.js';
import {
  BRAND,
  DEFAULT_PLACE,
  LABEL_SEPARATOR,
  LOADING,
  OFFLINE,
  PAIRING,
  TRAY_RECONNECTING,
  VERSION_PREFIX,
} from './texts.js';
import { UNRESPONSIVE_FROM_FAILURES } from './bridge.js';
import { supportLinkMarkup } from '../support/markup.js';

// A text field of the document, trimmed. A value of any other type counts as
// absent, as it does for every other field: a bridge that sends `"version":
// 15` must not keep the status screen, and with it updating, from ever
// being drawn.
function documentText(doc, field) {
  const value = doc[field];
  return typeof value === 'string' ? value.trim() : '';
}

export function placeName(doc) {
  return documentText(doc, 'locationName') || DEFAULT_PLACE;
}

export function versionText(doc) {
  const version = bareVersion(documentText(doc, 'version'));
  return version ? VERSION_PREFIX + version : '';
}

export function statusTrayLabel(doc, summary, version) {
  if (doc.cloudConnected !== true) return TRAY_RECONNECTING;
  return version ? summary.title + LABEL_SEPARATOR + version : summary.title;
}

export function offlineVariant(failures) {
  return failures >= UNRESPONSIVE_FROM_FAILURES ? OFFLINE.unresponsive : OFFLINE.starting;
}

export function loadingMarkup() {
  return `<div class="loading"><div class="spinner"></div><p>${escapeHtml(LOADING)}</p></div>`;
}

function headMarkup(place) {
  const brand = `<span class="head-brand">${escapeHtml(BRAND)}</span>`;
  if (place === undefined) return `<header class="head">${brand}</header>`;
  const placeSpan = `<span class="head-place" title="${escapeHtml(place)}">${escapeHtml(place)}</span>`;
  return `<header class="head">${brand}${placeSpan}</header>`;
}

function verdictSection(tone, eyebrow, title, body) {
  return (
    '<section>' +
    `<p class="eyebrow eyebrow--${escapeHtml(tone)}">${escapeHtml(eyebrow)}</p>` +
    `<h1 class="verdict-title">${escapeHtml(title)}</h1>` +
    `<p class="verdict-body">${escapeHtml(body)}</p>` +
    '</section>'
  );
}

export function offlineMarkup(failures) {
  const v = offlineVariant(failures);
  return `<div class="shell">${headMarkup()}${verdictSection(v.tone, v.eyebrow, v.title, v.body)}${supportLinkMarkup()}</div>`;
}

function hasHint(row) {
  return row.hint !== undefined && row.hint !== null && String(row.hint) !== '';
}

// A hint is a list item of its own, directly under its row.
export function renderFactList(rows) {
  if (!rows || rows.length === 0) return '';
  const items = rows.map((row) => {
    const fact =
      '<li>' +
      `<span class="fact-label">${escapeHtml(row.label)}</span>` +
      `<span class="fact-value fact-value--${escapeHtml(row.tone)}">${escapeHtml(row.value)}</span>` +
      '</li>';
    return hasHint(row) ? `${fact}<li class="fact-hint">${escapeHtml(row.hint)}</li>` : fact;
  });
  return `<ul class="facts">${items.join('')}</ul>`;
}

// `updatePanel` is markup already escaped by the update side.
export function statusMarkup({ place, verdict, version, updatePanel }) {
  return (
    '<div class="shell">' +
    headMarkup(place) +
    verdictSection(verdict.tone, verdict.badge, verdict.headline, verdict.detail) +
    renderFactList(verdict.rows) +
    `<footer class="foot"><span class="foot-version">${escapeHtml(version)}</span>${updatePanel}</footer>` +
    supportLinkMarkup() +
    '</div>'
  );
}

// No maxlength on the code field: the browser would cut a pasted "123 456"
// to "123 45" before the digit filter sees it. The input handler keeps six
// digits instead.
export function pairingMarkup() {
  return (
    '<div class="screen">' +
    `<div class="logo">${escapeHtml(BRAND)}</div>` +
    `<h1>${escapeHtml(PAIRING.title)}</h1>` +
    `<p class="lead">${escapeHtml(PAIRING.lead)}</p>` +
    '<input id="code" class="code-input" type="text" inputmode="numeric" autocomplete="one-time-code"' +
    ` placeholder="${escapeHtml(PAIRING.placeholder)}" aria-label="${escapeHtml(PAIRING.codeLabel)}">` +
    '<p id="error" class="error"></p>' +
    `<button id="connect" class="btn" type="button">${escapeHtml(PAIRING.connect)}</button>` +
    '</div>'
  );
}
