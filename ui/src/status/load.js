// The "Carga" row: the watch rate was lowered, is not reached, or the
// graphics card slowed down from heat. At most one, the first that applies.
import { field, numberField, objectField } from './fields.js';
import { formatImages } from './format.js';
import { roundHalfUp } from './numbers.js';
import { LOAD } from './texts.js';

// Reaching two thirds of the requested rate is good enough to stay quiet.
const LAGGING_FACTOR = 1.5;

export function buildLoadRow(equipment) {
  const requested = numberField(equipment, 'watchFpsRequested');
  const lowered = numberField(equipment, 'watchFps');
  const achieved = numberField(equipment, 'watchFpsAchieved');

  if (requested !== undefined && lowered !== undefined && lowered > 0 && lowered < requested) {
    return reduced(LOAD.lowered(formatImages(requested), formatImages(lowered)));
  }
  if (
    requested !== undefined &&
    requested > 0 &&
    achieved !== undefined &&
    achieved > 0 &&
    achieved < requested / LAGGING_FACTOR
  ) {
    return reduced(LOAD.lagging(formatImages(requested), formatImages(achieved)));
  }
  const gpu = objectField(equipment, 'gpu');
  if (field(gpu, 'throttling') === true) {
    const degrees = numberField(gpu, 'temperatureC');
    const hint = degrees === undefined ? LOAD.hotNoTemperature : LOAD.hot(roundHalfUp(degrees));
    return { label: LOAD.label, value: LOAD.hotGpu, tone: 'warn', hint };
  }
  return null;
}

function reduced(hint) {
  return { label: LOAD.label, value: LOAD.reduced, tone: 'warn', hint };
}
