// Number helpers shared by every text: one rounding rule and one way of
// writing a number.

// Rounds to a whole number with halves going up (towards +∞), -2.5 → -2.
// Computed from the fractional part rather than floor(x + 0.5), which is off
// by one for 0.49999999999999994 and for odd integers above 2^52.
export function roundHalfUp(x) {
  const down = Math.floor(x);
  return x - down >= 0.5 ? down + 1 : down;
}

// Decimal comma, no grouping. A value that overflowed on the way (only
// possible with absurd inputs) is shown as the largest finite number rather
// than as "Infinity".
export function writeNumber(x) {
  const shown = Number.isFinite(x) ? x : Math.sign(x) * Number.MAX_VALUE;
  return String(shown).replace('.', ',');
}
