// The tray as a panel reads it: the program's StatusNotifierItem on the session bus and the
// status line, the first entry of its com.canonical.dbusmenu menu. A watch records every label
// the menu announces, so that a line shown for a few seconds is not missed between two reads.

import { spawn } from 'node:child_process';
import { waitFor } from './session.mjs';

// The item's bus name: the program takes "org.kde.StatusNotifierItem-<pid>-<n>".
export async function trayItemName(session, pid, { timeout = 30000 } = {}) {
  return waitFor(async () => {
    const out = await session.gdbus('call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
      '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames');
    const names = [...out.matchAll(/'(org\.kde\.StatusNotifierItem-(\d+)-\d+)'/g)];
    const ours = names.find((m) => Number(m[2]) === pid);
    return ours && ours[1];
  }, { timeout, what: `the tray item of process ${pid} on the bus` });
}

// The menu's entries as [id, label, enabled].
export async function trayMenu(session, service) {
  const out = await session.gdbus('call', '--session', '--dest', service, '--object-path', '/MenuBar',
    '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
  return [...out.matchAll(/<\((\d+), \{'label': <'([^']*)'>, 'enabled': <(true|false)>/g)]
    .map((m) => [Number(m[1]), m[2], m[3] === 'true']);
}

export async function trayStatusLine(session, service) {
  const [first] = await trayMenu(session, service);
  return first?.[1];
}

// Clicks a menu entry as a panel does ("Salir" is entry 3).
export function clickTrayEntry(session, service, id) {
  return session.gdbus('call', '--session', '--dest', service, '--object-path', '/MenuBar',
    '--method', 'com.canonical.dbusmenu.Event', String(id), "'clicked'", '<0>', '0');
}

// Follows the status line of one item: every label announced by ItemsPropertiesUpdated, in order,
// after the label read when the watch started.
export class TrayWatch {
  static async start(session, service) {
    const watch = new TrayWatch(session, service);
    await watch.#begin();
    return watch;
  }

  constructor(session, service) {
    this.session = session;
    this.service = service;
    this.labels = [];
  }

  async #begin() {
    this.monitor = spawn('gdbus', ['monitor', '--session', '--dest', this.service, '--object-path', '/MenuBar'],
      { env: this.session.env, stdio: ['ignore', 'pipe', 'ignore'] });
    this.session.children.push(this.monitor);
    let partial = '';
    let monitoring = false;
    this.monitor.stdout.setEncoding('utf8');
    this.monitor.stdout.on('data', (chunk) => {
      partial += chunk;
      const lines = partial.split('\n');
      partial = lines.pop();
      for (const line of lines) {
        if (line.startsWith('Monitoring')) monitoring = true;
        if (!line.includes('ItemsPropertiesUpdated')) continue;
        const m = line.match(/\(1, \{[^}]*'label': <'([^']*)'>/);
        if (m) this.#note(m[1]);
      }
    });
    // The monitor says so once it has subscribed; a first read then covers what came before.
    await waitFor(() => monitoring, { what: 'gdbus monitor on the tray menu' });
    const first = await trayStatusLine(this.session, this.service);
    if (first !== undefined && this.labels.length === 0) this.#note(first);
  }

  #note(label) {
    if (this.labels[this.labels.length - 1] !== label) this.labels.push(label);
  }

  get current() {
    return this.labels[this.labels.length - 1];
  }

  // Waits until `label` has been shown at or after position `from` of the history; returns the
  // position where it was seen. Reads the menu too, in case a signal went by before the monitor.
  async waitForLabel(label, { from = 0, timeout = 30000 } = {}) {
    const seen = await waitFor(async () => {
      const at = this.labels.indexOf(label, from);
      if (at >= 0) return at + 1;
      const now = await trayStatusLine(this.session, this.service).catch(() => undefined);
      if (now === label) {
        this.#note(now);
        return this.labels.lastIndexOf(label) + 1;
      }
      return 0;
    }, { timeout, interval: 200, what: `the tray line "${label}"` }).catch((e) => {
      throw new Error(`${e.message}; lines seen: ${JSON.stringify(this.labels)}`);
    });
    return seen - 1;
  }

  stop() {
    this.monitor?.kill('SIGTERM');
  }
}
