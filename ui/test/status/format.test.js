import { test } from 'node:test';
import assert from 'node:assert/strict';
import { roundHalfUp, roundHalfUpScaled, writeNumber } from '../../src/status/numbers.js';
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

test('numbers are written with a decimal comma, in plain digits, never as Infinity', () => {
  const table = [
    [7.5, '7,5'], [-0, '0'], [12, '12'], [-3.25, '-3,25'],
    // String() switches to the exponent form from 1e21 on and below 1e-6.
    [1e21, `1${'0'.repeat(21)}`], [-1.5e22, `-15${'0'.repeat(21)}`], [123456789e20, `123456789${'0'.repeat(20)}`],
    [1.5e-7, '0,00000015'], [-2e-9, '-0,000000002'], [0.000001, '0,000001'],
    [Infinity, `17976931348623157${'0'.repeat(292)}`], [-Infinity, `-17976931348623157${'0'.repeat(292)}`],
  ];
  for (const [x, expected] of table) assert.equal(writeNumber(x), expected, `writeNumber(${x})`);
});

test('scaled rounding reads the decimal that was written, not its binary neighbour', () => {
  const table = [
    // x × 10^places lands just below the half in binary for each of these.
    [0.285, 2, 29], [0.145, 2, 15], [1.005, 2, 101], [0.575, 2, 58], [1.45, 1, 15], [1.255, 2, 126], [4.015, 2, 402],
    // plain cases and the edges of the rule
    [0.42, 2, 42], [0.6, 2, 60], [0.284, 2, 28], [1, 2, 100], [3, 0, 3], [0, 2, 0], [-0, 2, 0],
    [0.004, 2, 0], [0.005, 2, 1], [0.00049, 2, 0], [1e-300, 2, 0], [12.25, 1, 123],
    // halves below zero go up, towards zero, as roundHalfUp does
    [-0.285, 2, -28], [-0.2851, 2, -29], [-0.005, 2, 0], [-0.0051, 2, -1],
    // past 2^52 nothing is left to round; an overflow passes through
    [2 ** 60, 1, 2 ** 60 * 10], [1e308, 2, Infinity],
  ];
  for (const [x, places, expected] of table) {
    assert.equal(roundHalfUpScaled(x, places), expected, `roundHalfUpScaled(${x}, ${places})`);
  }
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
    [1e308, `1${'0'.repeat(308)} imágenes`], [1.45, '1,5 imágenes'], [2.675, '2,7 imágenes'],
  ];
  for (const [rate, expected] of table) assert.equal(formatImages(rate), expected, `formatImages(${rate})`);
});

test('formatMegabytes gives whole megabytes, halves up', () => {
  const table = [[150 * MB, '150'], [0, '0'], [MB / 2, '1'], [MB / 2 - 1, '0'], [2.5 * MB, '3'], [1e308, `95367431640625${'0'.repeat(288)}`]];
  for (const [bytes, expected] of table) assert.equal(formatMegabytes(bytes), expected, `formatMegabytes(${bytes})`);
});
