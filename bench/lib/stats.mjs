// Several runs of one figure, summed up as min, median and max; and how figures compare.

export function summarize(values) {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (v.length === 0) return null;
  const mid = Math.floor(v.length / 2);
  const median = v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
  return { min: v[0], median, max: v[v.length - 1], n: v.length, values: v };
}

// "12.3 – 14.0 – 20.1"; a single run shows one number.
export function range(s, digits = 1) {
  if (!s) return 'n/a';
  const f = (x) => x.toFixed(digits);
  return s.n === 1 ? f(s.median) : `${f(s.min)} – ${f(s.median)} – ${f(s.max)}`;
}

// Median over median: how many times the reference the figure is.
export function ratio(figure, reference) {
  if (!figure || !reference || reference.median === 0) return null;
  return figure.median / reference.median;
}

export function times(r, digits = 2) {
  return r === null || !Number.isFinite(r) ? 'n/a' : `${r.toFixed(digits)}×`;
}

export const MiB = 1024 * 1024;
