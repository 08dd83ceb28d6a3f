// Number helpers shared by every text: one rounding rule and one way of
// writing a number.

// Rounds to a whole number with halves going up (towards +∞), -2.5 → -2.
// Computed from the fractional part rather than floor(x + 0.5), which is off
// by one for 0.49999999999999994 and for odd integers above 2^52.
export function roundHalfUp(x) {
  const down = Math.floor(x);
  return x - down >= 0.5 ? down + 1 : down;
}

// The shortest decimal digits that read back as x, and where the point goes:
// x = 0.DIGITS × 10^point. Negative x gives the digits of -x.
function decimalDigits(x) {
  const [mantissa, exponent] = Math.abs(x).toExponential().split('e');
  return { digits: mantissa.replace('.', ''), point: Number(exponent) + 1 };
}

// roundHalfUp(x × 10^places), computed on the decimal that x stands for
// rather than on the product: 0.285 × 100 is 28.499999999999996 in binary,
// yet the owner reads 0.285 as 28.5 and expects 29.
export function roundHalfUpScaled(x, places) {
  const scaled = x * 10 ** places;
  // Past 2^52 a double holds no fraction to round; beyond that the product
  // may also have overflowed, which roundHalfUp passes through.
  if (x === 0) return 0;
  if (!Number.isFinite(x) || Math.abs(scaled) >= 2 ** 52) return roundHalfUp(scaled);
  const { digits, point } = decimalDigits(x);
  const cut = point + places;
  const whole = cut <= 0 ? 0 : Number(digits.slice(0, cut) || '0') * 10 ** Math.max(0, cut - digits.length);
  const rest = cut < 0 ? '0' : digits.slice(Math.max(0, cut));
  const firstRest = cut < 0 ? 0 : Number(rest[0] ?? '0');
  if (x > 0) return firstRest >= 5 ? whole + 1 : whole;
  // Halves of a negative number go up, towards zero.
  const aboveHalf = firstRest > 5 || (firstRest === 5 && /[1-9]/.test(rest.slice(1)));
  return 0 - (aboveHalf ? whole + 1 : whole);
}

// Positional digits, never the exponent form that String() gives from 1e21
// on and below 1e-6 ("1e+21 configuradas" means nothing to the owner).
function positional(x) {
  const text = String(x);
  if (!/e/.test(text)) return text;
  const { digits, point } = decimalDigits(x);
  const sign = x < 0 ? '-' : '';
  if (point <= 0) return `${sign}0.${'0'.repeat(-point)}${digits}`;
  if (point >= digits.length) return sign + digits + '0'.repeat(point - digits.length);
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}

// Decimal comma, no grouping. A value that overflowed on the way (only
// possible with absurd inputs) is shown as the largest finite number rather
// than as "Infinity".
export function writeNumber(x) {
  const shown = Number.isFinite(x) ? x : Math.sign(x) * Number.MAX_VALUE;
  return positional(shown).replace('.', ',');
}
