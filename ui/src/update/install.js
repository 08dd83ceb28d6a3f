// An install run: download with retries, install, restart.

import { invoke, openChannel } from '../shell.js';
import { redrawStatus } from '../page/view.js';
import { errorText } from './errors.js';
import { DOWNLOAD_ATTEMPTS } from './progress.js';
import { installBusy, updateState as state } from './state.js';
import { downloadFailureText, installFailureText } from './texts.js';
import { noteProgress, startWatchdog, stopWatchdog } from './watchdog.js';

// 300 MiB at 100 KiB/s, in whole seconds.
export const DOWNLOAD_TIMEOUT_MS = 3_072_000;
const RETRY_STEP_MS = 5000;

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const byteCount = (value) => (Number.isFinite(value) && value > 0 ? value : 0);

// Reports "downloading" while bytes arrive and "downloaded" at the end;
// settles as the shell's download does.
export async function downloadUpdate(update, onProgress, timeoutMs = DOWNLOAD_TIMEOUT_MS) {
  let received = 0;
  let size = 0;
  const channel = openChannel((message) => {
    switch (message?.event) {
      case 'Started':
        size = byteCount(message.data?.contentLength);
        onProgress({ phase: 'downloading', downloaded: 0, contentLength: size });
        break;
      case 'Progress':
        received += byteCount(message.data?.chunkLength);
        onProgress({ phase: 'downloading', downloaded: received, contentLength: size });
        break;
      case 'Finished':
        onProgress({ phase: 'downloaded', downloaded: received, contentLength: size });
        break;
      default:
        break;
    }
  });
  try {
    await invoke('updater_download', { rid: update.rid, onEvent: channel.id, timeout: timeoutMs });
  } finally {
    channel.close();
  }
}

// Where starting the installer ends the program, the restart is never reached.
export async function installAndRestart(update, onProgress) {
  onProgress({ phase: 'installing', downloaded: 0, contentLength: 0 });
  await invoke('updater_install', { rid: update.rid });
  await invoke('process_restart', {});
}

export async function installUpdateNow() {
  if (installBusy() || !state.available?.update) return;
  const update = state.available.update;
  const run = ++state.run;
  // After a give-up the run goes on in the background; it stops acting once a
  // newer run has started or another update has replaced the one it holds.
  const ours = () => state.run === run && state.available?.update === update;

  state.installRunning = true;
  state.progress = null;
  state.message = '';
  state.attempt = 1;
  startWatchdog();
  redrawStatus();

  const onProgress = (report) => {
    if (!ours()) return;
    state.progress = report;
    noteProgress();
    redrawStatus();
  };

  let haveInstaller = state.downloaded;
  try {
    for (let attempt = 1; !haveInstaller; attempt++) {
      state.attempt = attempt;
      try {
        await downloadUpdate(update, onProgress);
      } catch (error) {
        if (attempt >= DOWNLOAD_ATTEMPTS) throw error;
        state.progress = null;
        state.message = '';
        redrawStatus();
        await wait(attempt * RETRY_STEP_MS);
        noteProgress();
        continue;
      }
      if (!ours()) return;
      haveInstaller = true;
      state.downloaded = true;
    }
    state.installPending = true;
    try {
      await installAndRestart(update, onProgress);
    } finally {
      state.installPending = false;
    }
  } catch (error) {
    if (!ours()) return;
    state.installRunning = false;
    state.progress = null;
    stopWatchdog();
    const text = errorText(error);
    state.message = haveInstaller ? installFailureText(text) : downloadFailureText(text);
    redrawStatus();
  }
}
