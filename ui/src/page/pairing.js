// The pairing screen: the owner types the 6-digit code from their web panel.

import { PAIR_TIMEOUT_MS, PAIR_URL } from './bridge.js';
import { pairingMarkup } from './screens.js';
import { page } from './state.js';
import { PAIRING } from './texts.js';
import { sendTrayLabel } from './tray.js';
import { draw } from './view.js';

const CODE_LENGTH = 6;
const SIX_DIGITS = /^[0-9]{6}$/;

// Digits first, then six of them: a code pasted as "123 456" or "123-456"
// is still the whole code.
function keepDigits(text) {
  return text.replace(/[^0-9]/g, '').slice(0, CODE_LENGTH);
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Never fails: every way the request can go wrong becomes a result with a
// sentence for the owner. The answer's status is deliberately not examined;
// the body alone says whether the pairing worked. A bridge that hangs, before
// or during its answer, is given up after PAIR_TIMEOUT_MS, so "Conectando…"
// cannot stay forever.
export async function submitPairingCode(code) {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, PAIR_TIMEOUT_MS);
  try {
    return await sendCode(code, controller.signal, () => timedOut);
  } finally {
    clearTimeout(timer);
  }
}

async function sendCode(code, signal, timedOut) {
  let response;
  try {
    response = await fetch(PAIR_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code }),
      signal,
    });
  } catch {
    return { ok: false, error: timedOut() ? PAIRING.failed : PAIRING.unreachable };
  }
  let body;
  try {
    body = await response.json();
  } catch {
    body = {};
  }
  if (!isObject(body) || typeof body.ok !== 'boolean') {
    return { ok: false, error: PAIRING.failed };
  }
  if (body.ok) return { ok: true };
  return typeof body.error === 'string' && body.error !== ''
    ? { ok: false, error: body.error }
    : { ok: false };
}

// The handlers hold on to this draw's elements; if another screen replaced
// them while a request was out, the answer only touches detached elements.
function wire(input, error, button, onPaired) {
  input.addEventListener('input', () => {
    const digits = keepDigits(input.value);
    if (digits !== input.value) input.value = digits;
    error.textContent = '';
  });

  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    button.click();
  });

  button.addEventListener('click', async () => {
    const code = input.value.trim();
    if (!SIX_DIGITS.test(code)) {
      error.textContent = PAIRING.badLength;
      return;
    }
    button.disabled = true;
    button.textContent = PAIRING.connecting;
    const result = await submitPairingCode(code);
    if (result.ok) {
      // The button stays as it is until a poll replaces the screen.
      onPaired();
      return;
    }
    button.disabled = false;
    button.textContent = PAIRING.connect;
    error.textContent = result.error || PAIRING.failed;
  });
}

// onPaired runs once the bridge accepted the code.
export function showPairingScreen(onPaired) {
  // Pairing comes first: the support details give way to it.
  page.support = null;
  draw(pairingMarkup());
  page.screen = 'connect';
  sendTrayLabel(PAIRING.tray, PAIRING.trayTone);
  const input = document.getElementById('code');
  wire(input, document.getElementById('error'), document.getElementById('connect'), onPaired);
  input.focus();
}
