// Reading and ordering version texts. The loose reading serves every comparison;
// the strict form only vets versions that the cloud asks for.

const LOOSE = /^v?(\d+)\.(\d+)(?:\.(\d+))?/;
const STRICT = /^(0|[1-9]\d{0,3})\.(0|[1-9]\d{0,3})\.(0|[1-9]\d{0,5})$/;

// [major, minor, patch], or null when the text is not a version. Whatever
// follows the numbers is ignored, so "1.5.14-beta" reads as 1.5.14.
export function parseVersion(text) {
  if (typeof text !== 'string') return null;
  const m = LOOSE.exec(text.trim());
  if (!m) return null;
  return [Number(m[1]), Number(m[2]), m[3] === undefined ? 0 : Number(m[3])];
}

// True when a is b or newer; false when either side cannot be read.
export function isVersionAtLeast(a, b) {
  const va = parseVersion(a);
  const vb = parseVersion(b);
  if (!va || !vb) return false;
  for (let i = 0; i < 3; i++) {
    if (va[i] !== vb[i]) return va[i] > vb[i];
  }
  return true;
}

// Three plain numbers without leading zeros, nothing around them; the caller trims.
export function isStrictVersion(text) {
  return typeof text === 'string' && STRICT.test(text);
}
