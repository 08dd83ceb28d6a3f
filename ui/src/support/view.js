// The support details view: opened from the link at the foot of the status and offline screens,
// it shows the details, copies them, and goes back to whatever the screen behind it is by then.
// Touches the page: #app, the clipboard, and the shell's `support_details`.

import { inShell, invoke } from '../shell.js';
import { page } from '../page/state.js';
import { paint, showScreenAgain } from '../page/view.js';
import { errorText } from '../update/errors.js';
import { supportViewMarkup } from './markup.js';
import { redactSecrets } from './redact.js';
import { supportReport } from './report.js';
import { SUPPORT } from './texts.js';

// The program answers at once; one that does not is reported as such rather than waited for.
const DETAILS_TIMEOUT_MS = 5000;

function withTimeout(promise, ms) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function programDetails() {
  if (!inShell()) return { absent: true };
  try {
    return { details: await withTimeout(invoke('support_details', {}), DETAILS_TIMEOUT_MS) };
  } catch (error) {
    return { error: errorText(error) };
  }
}

function pageFacts() {
  return { screen: page.screen, failures: page.failures, document: page.lastStatus, documentAt: page.lastStatusAt };
}

export async function openSupport() {
  if (page.support !== null) return;
  const view = { text: '' };
  page.support = view;
  paint(supportViewMarkup());
  document.getElementById('support-title')?.focus();
  const program = await programDetails();
  // Closed meanwhile, or the pairing screen took its place.
  if (page.support !== view) return;
  view.text = redactSecrets(supportReport({ program, facts: pageFacts(), nowMs: Date.now() }));
  const field = document.getElementById('support-text');
  if (field) field.value = view.text;
  const copy = document.getElementById('support-copy');
  if (copy) copy.disabled = false;
}

export function closeSupport() {
  if (page.support === null) return;
  page.support = null;
  showScreenAgain();
  document.getElementById('support-open')?.focus();
}

async function writeClipboard(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // No clipboard API here, or it refused: copy the field's selected text instead.
  }
  const field = document.getElementById('support-text');
  if (!field) return false;
  try {
    field.focus();
    field.select();
    return document.execCommand('copy');
  } catch {
    return false;
  }
}

async function copyDetails() {
  const view = page.support;
  if (view === null || view.text === '') return;
  const copied = await writeClipboard(view.text);
  if (page.support !== view) return;
  const message = document.getElementById('support-msg');
  if (message) message.textContent = copied ? SUPPORT.copied : SUPPORT.copyFailed;
}

// One listener for the view's buttons and the link, whatever screen was drawn since.
export function installSupportView() {
  const app = document.getElementById('app');
  if (!app) return;
  app.addEventListener('click', (event) => {
    const id = event.target?.closest?.('button')?.id;
    if (id === 'support-open') openSupport();
    else if (id === 'support-copy') copyDetails();
    else if (id === 'support-back') closeSupport();
  });
  app.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && page.support !== null) closeSupport();
  });
}
