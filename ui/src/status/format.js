// Ages, rates and sizes as the fact rows write them.
import { isNumber } from './fields.js';
import { roundHalfUp, roundHalfUpScaled, writeNumber } from './numbers.js';
import { AGO, images } from './texts.js';

export function formatAgo(seconds) {
  if (!isNumber(seconds) || seconds < 60) return AGO.moment;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return AGO.minutes(minutes);
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return AGO.hours(hours);
  return AGO.days(Math.floor(hours / 24));
}

// Rounded to one decimal. Past 2^52 every double is whole already, and
// scaling by 10 could overflow, so such rates are taken as they are.
export function formatImages(rate) {
  const value = isNumber(rate) ? rate : 0;
  const rounded = Math.abs(value) >= 2 ** 52 ? value : roundHalfUpScaled(value, 1) / 10;
  return images(rounded);
}

export function formatMegabytes(bytes) {
  const value = isNumber(bytes) ? bytes : 0;
  return writeNumber(roundHalfUp(value / 1048576));
}
