// Readers for the bridge's status document. Every rule reads through these,
// so "only a number counts", exact codes and the defaults live here once.
// None of them throws, whatever JSON value sits in a field.

const hasOwn = (obj, key) => Object.prototype.hasOwnProperty.call(obj, key);

export function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// NaN and ±Infinity are not JSON numbers, so they count as missing too.
export function isNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

export function field(obj, key) {
  return isObject(obj) ? obj[key] : undefined;
}

export function numberField(obj, key) {
  const value = field(obj, key);
  return isNumber(value) ? value : undefined;
}

export function stringField(obj, key) {
  const value = field(obj, key);
  return typeof value === 'string' ? value : undefined;
}

export function objectField(obj, key) {
  const value = field(obj, key);
  return isObject(value) ? value : undefined;
}

// Looks a code up in a table of texts; codes match exactly. Own keys only, so
// a code such as "toString" does not find Object.prototype's member.
export function pick(table, code) {
  return typeof code === 'string' && hasOwn(table, code) ? table[code] : undefined;
}

export function activeSources(doc) {
  return numberField(doc, 'activeSources') ?? 0;
}

// The camera counts, or undefined when the bridge reports no camera detail
// (no `cameras` object or no number `total`; a negative total is no count
// either). A `streaming` that is not a number counts as 0 here, and one
// outside 0…total is brought inside it (more streams than cameras means every
// camera streams), so the verdict, the camera row and the tray title all tell
// the same story about it.
export function cameraCounts(doc) {
  const cameras = objectField(doc, 'cameras');
  const total = numberField(cameras, 'total');
  if (total === undefined || total < 0) return undefined;
  const streaming = numberField(cameras, 'streaming') ?? 0;
  return { total, streaming: Math.max(0, Math.min(streaming, total)) };
}

// One reason code per camera without images, in the bridge's order.
export function offlineReasons(doc) {
  const offline = field(objectField(doc, 'cameras'), 'offline');
  if (!Array.isArray(offline)) return [];
  return offline.map((entry) => stringField(entry, 'reason') ?? 'unknown');
}
