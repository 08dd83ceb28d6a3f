// Hides what must never leave the computer through the support details: the pairing code, and
// whatever in a log line looks like a token or a password. Pure; errs on the side of hiding.

import { HIDDEN } from './texts.js';

// "Bearer <token>", as an Authorization header writes it.
const BEARER = /\b(Bearer\s+)[A-Za-z0-9\-._~+/]+=*/gi;

// A name that says secret, then "=" or ":", then its value: bare up to a blank or a separator,
// or quoted. `password=x`, `"client_secret": "x y"`, `token: x`, `contraseña=x`.
const NAMED =
  /([\p{L}\p{N}_-]*(?:token|password|passwd|secret|contraseña)[\p{L}\p{N}_-]*)(["']?[ \t]*[:=][ \t]*)("[^"\n]*"|'[^'\n]*'|[^\s"'&,;]+)/giu;

// Six digits (also "123 456", "123-456") shortly after a word for a code or a pairing.
const CODE = /(\b(?:c[oó]digo|code|pin|pair\w*|vincul\w*)\b[^\d\n]{0,12}?)\d{3}[ -]?\d{3}(?!\d)/giu;

// 32 or more hex digits: keys, hashes of secrets, session ids.
const HEX = /\b[0-9a-f]{32,}\b/gi;

// A run of Base64 (plain or URL-safe) of 32 or more characters.
const BASE64 = /[A-Za-z0-9+/_-]{32,}={0,2}/g;

// Random Base64 mixes upper case, lower case and digits, and is rarely cut by "/", "-" or "_"
// into short pieces; a path or a long name of words is.
function looksRandom(run) {
  if (!/[A-Z]/.test(run) || !/[a-z]/.test(run) || !/[0-9]/.test(run)) return false;
  return run.split(/[/_-]/).some((piece) => piece.replace(/=+$/, '').length >= 16);
}

function hideValue(value) {
  const quote = value[0] === '"' || value[0] === "'" ? value[0] : '';
  return quote + HIDDEN + quote;
}

export function redactSecrets(text) {
  return String(text)
    .replace(BEARER, (_, bearer) => bearer + HIDDEN)
    .replace(NAMED, (_, name, separator, value) => name + separator + hideValue(value))
    .replace(CODE, (_, before) => before + HIDDEN)
    .replace(HEX, HIDDEN)
    .replace(BASE64, (run) => (looksRandom(run) ? HIDDEN : run));
}
