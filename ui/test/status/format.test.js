import { test } from 'node:test';
import assert from 'node:assert/strict';
import { roundHalfUp, writeNumber } from '../../src/status/numbers.js';
import { formatAgo, formatImages, formatMegabytes } from '../../src/status/format.js';

const MB = 1048576;

test('halves go up, also below zero and past 2^52', () => {
  const table = [
    [0.5, 1], [1.5, 2], [2.5, 3], [2.4999, 2],
    [-0.5, 0], [-1.5, -1], [-2.5, -2], [-2.6, -3],
    // floor(x + 0.5) gets these two wrong.
    [0.49999999999999994, 0], [2 ** 52 + 1, 2 ** 52 + 1],
    [1e308, 1e308], [-1e308, -1e308],
  ];
  for (const [x, expected] of table) assert.equal(roundHalfUp(x), expected, `roundHalfUp(${x})`);
});

test('numbers are written with a decimal comma and never as Infinity', () => {
  const table = [[7.5, '7,5'], [-0, '0'], [12, '12'], [1e21, '1e+21'], [Infinity, '1,7976931348623157e+308']];
  for (const [x, expected] of table) assert.equal(writeNumber(x), expected);
});

test('formatAgo', () => {
  const table = [
    // invalid or too recent
    [undefined, 'hace un momento'], [null, 'hace un momento'], ['600', 'hace un momento'],
    [NaN, 'hace un momento'], [Infinity, 'hace un momento'], [-120, 'hace un momento'],
    [0, 'hace un momento'], [59.9, 'hace un momento'],
    // boundaries of each unit
    [60, 'hace 1 min'], [3599, 'hace 59 min'],
    [3600, 'hace 1 hora'], [7200, 'hace 2 horas'], [86399, 'hace 23 horas'],
    [86400, 'hace 1 día'], [172800, 'hace 2 días'], [30 * 86400, 'hace 30 días'],
  ];
  for (const [seconds, expected] of table) assert.equal(formatAgo(seconds), expected, `formatAgo(${seconds})`);
});

test('formatImages rounds to one decimal, halves up, singular only for exactly 1', () => {
  const table = [
    [10, '10 imágenes'], [7.5, '7,5 imágenes'], [1, '1 imagen'],
    [0.96, '1 imagen'], [0.95, '1 imagen'], [0.94, '0,9 imágenes'],
    [12.25, '12,3 imágenes'], [0.05, '0,1 imágenes'], [0, '0 imágenes'],
    [-0.05, '0 imágenes'], [1.04, '1 imagen'], [1.05, '1,1 imágenes'],
    [1e308, '1e+308 imágenes'],
  ];
  for (const [rate, expected] of table) assert.equal(formatImages(rate), expected, `formatImages(${rate})`);
});

test('formatMegabytes gives whole megabytes, halves up', () => {
  const table = [[150 * MB, '150'], [0, '0'], [MB / 2, '1'], [MB / 2 - 1, '0'], [2.5 * MB, '3'], [1e308, '9,5367431640625e+301']];
  for (const [bytes, expected] of table) assert.equal(formatMegabytes(bytes), expected, `formatMegabytes(${bytes})`);
});
