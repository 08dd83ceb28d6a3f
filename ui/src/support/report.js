// The support details as one text: what the program reports of itself (`support_details`) and
// what the page knows of the bridge. Pure: the caller gives the clock's reading and hides
// secrets (redact.js) before anything is shown.

import { computeVerdict } from '../status/index.js';
import { offlineVariant } from '../page/screens.js';
import { REPORT } from './texts.js';

const pad = (n, width = 2) => String(n).padStart(width, '0');

// Local time, as the owner's clock shows it: "2026-03-10 12:00:05".
export function localTime(ms) {
  const d = new Date(ms);
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
    `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
  );
}

// "UTC-03:00": how far local time is from UTC at that instant.
export function utcOffset(ms) {
  const minutes = -new Date(ms).getTimezoneOffset();
  const sign = minutes < 0 ? '-' : '+';
  const abs = Math.abs(minutes);
  return `UTC${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
}

const line = (label, value) => `${label}: ${value}`;
const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value.trim() : '—');
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function trayText(tray) {
  const by = isObject(tray) && typeof tray.shownBy === 'string' ? tray.shownBy : '';
  return by ? REPORT.trayShown(by) : REPORT.trayMissing;
}

function startAtLoginText(entry) {
  if (!isObject(entry)) return REPORT.notKnown;
  if (typeof entry.error === 'string' && entry.error !== '') return REPORT.unknown(entry.error);
  return entry.enabled === true ? REPORT.enabled : REPORT.notEnabled;
}

function exitText(exit) {
  if (!isObject(exit)) return REPORT.noExit;
  const how = Number.isInteger(exit.code) ? REPORT.exitCode(exit.code) : REPORT.exitSignal(exit.signal ?? '?');
  return Number.isFinite(exit.at) ? `${how}, ${localTime(exit.at)}` : how;
}

function supervisorText(bridge) {
  if (!isObject(bridge)) return REPORT.notKnown;
  const restarts = Number.isInteger(bridge.restarts) ? bridge.restarts : 0;
  return [
    bridge.running === true ? REPORT.running : REPORT.stopped,
    REPORT.restarts(restarts),
    `${REPORT.lastExit}: ${exitText(bridge.lastExit)}`,
  ].join(' · ');
}

function lastCheckText(updates) {
  const check = isObject(updates) ? updates.lastCheck : null;
  if (!isObject(check)) return REPORT.notChecked;
  const describe = REPORT.checkResults[check.result] ?? REPORT.checkResults.failed;
  const what = describe(text(check.version), text(check.reason));
  return Number.isFinite(check.at) ? `${localTime(check.at)} · ${what}` : what;
}

// What the owner sees now, in the words of the screen.
function screenText({ screen, failures, document }) {
  if (screen === 'offline') return offlineVariant(failures).title;
  if (screen === 'connect' || screen === 'loading') return REPORT.screens[screen];
  try {
    const verdict = computeVerdict(document ?? {});
    return `${verdict.badge} · ${verdict.headline}`;
  } catch {
    return REPORT.notKnown;
  }
}

function pairedText(document) {
  if (!isObject(document)) return REPORT.notKnown;
  return document.needsPairing === true ? REPORT.no : REPORT.yes;
}

function lastAnswerText({ document, documentAt, failures }) {
  const when = isObject(document) && documentAt > 0 ? localTime(documentAt) : REPORT.never;
  return failures > 0 ? `${when} · ${REPORT.failedPolls(failures)}` : when;
}

function programLines(program) {
  if (program.absent) return [REPORT.outsideShell];
  if (!isObject(program.details)) return [REPORT.noAnswer(text(program.error))];
  const d = program.details;
  return [
    line(REPORT.version, text(d.version)),
    line(REPORT.system, text(d.system)),
    line(REPORT.tray, trayText(d.tray)),
    line(REPORT.startAtLogin, startAtLoginText(d.startAtLogin)),
  ];
}

function logLines(details) {
  const log = isObject(details) && Array.isArray(details.log) ? details.log : [];
  const lines = log.filter(isObject).map((entry) => {
    const at = Number.isFinite(entry.at) ? `${localTime(entry.at)} ` : '';
    return at + String(entry.line ?? '');
  });
  return lines.length > 0 ? ['', REPORT.log(lines.length), ...lines] : [];
}

// `program`: { details } as `support_details` answered, { error } when it failed, or { absent }
// outside the application. `facts`: { screen, failures, document, documentAt }. `nowMs`: the
// wall clock.
export function supportReport({ program, facts, nowMs }) {
  const details = isObject(program.details) ? program.details : null;
  const document = isObject(facts.document) ? facts.document : null;
  return [
    REPORT.heading,
    line(REPORT.made, `${localTime(nowMs)} (${utcOffset(nowMs)})`),
    '',
    REPORT.program,
    ...programLines(program),
    '',
    REPORT.bridge,
    ...(details ? [line(REPORT.state, supervisorText(details.bridge))] : []),
    line(REPORT.bridgeVersion, text(document?.version)),
    line(REPORT.place, text(document?.locationName)),
    line(REPORT.paired, pairedText(document)),
    line(REPORT.screen, screenText({ ...facts, document })),
    line(REPORT.lastAnswer, lastAnswerText({ ...facts, document })),
    '',
    REPORT.updates,
    line(REPORT.lastCheck, details ? lastCheckText(details.updates) : REPORT.notKnown),
    ...logLines(details),
  ].join('\n');
}
