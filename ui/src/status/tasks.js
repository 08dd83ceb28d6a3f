// The "Tareas" row: presence tasks (is somebody at the post) and event tasks.
import { field, numberField } from './fields.js';
import { roundHalfUpScaled } from './numbers.js';
import { TASKS } from './texts.js';

export function buildTasksRow(equipment) {
  const stateZones = numberField(equipment, 'stateZones');
  const eventZones = numberField(equipment, 'eventZones');
  if (stateZones === undefined && eventZones === undefined) return null;
  const s = stateZones ?? 0;
  const e = eventZones ?? 0;
  const total = s + e;

  if (total === 0) {
    // One count alone saying 0 is not enough to claim that nothing is assigned.
    if (stateZones === undefined || eventZones === undefined) return null;
    return { label: TASKS.label, value: TASKS.noneAssigned, tone: 'warn', hint: TASKS.noneAssignedHint };
  }

  const presence = readPresence(equipment, s);
  if (presence.unseen && e === 0) {
    return { label: TASKS.label, value: TASKS.notLooked(s), tone: 'warn', hint: TASKS.notLookedHint };
  }
  const hint = presenceSentences(presence) + eventSentences(equipment, e);
  const tone = presence.unseen || presence.short ? 'warn' : 'ok';
  const row = { label: TASKS.label, value: TASKS.watching(total), tone };
  if (hint) row.hint = hint;
  return row;
}

function readPresence(equipment, s) {
  const looks = numberField(equipment, 'stateObservations');
  const confidence = numberField(equipment, 'stateConfidence');
  const needed = numberField(equipment, 'stateConfEnter');
  return {
    s,
    looks,
    confidence,
    needed,
    last: field(equipment, 'stateLast'),
    unseen: s > 0 && looks === 0,
    short: s > 0 && confidence !== undefined && confidence > 0 && needed !== undefined && confidence < needed,
  };
}

function presenceSentences({ s, looks, confidence, needed, last, unseen, short }) {
  if (s <= 0) return '';
  if (unseen) return TASKS.unseen(s);
  let text = '';
  if (last === 'ausente') text += TASKS.nobody;
  else if (last === 'presente') text += TASKS.somebody;
  if (looks !== undefined) text += TASKS.looks(looks);
  if (short) text += TASKS.likeness(roundHalfUpScaled(confidence, 2), roundHalfUpScaled(needed, 2));
  return text;
}

function eventSentences(equipment, e) {
  const fires = numberField(equipment, 'eventFires');
  return e > 0 && fires !== undefined ? TASKS.fires(fires) : '';
}
