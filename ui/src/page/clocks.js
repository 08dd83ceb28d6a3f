// Reads the page's two clocks at once, for the wake-up rules (wake.js).
export function readClocks() {
  return { wall: Date.now(), mono: performance.now() };
}
