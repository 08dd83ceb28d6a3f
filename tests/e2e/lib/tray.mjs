// The tray as a panel reads it: the program's StatusNotifierItem on the session bus and the
// status line, the first entry of its com.canonical.dbusmenu menu. A watch records every label
// the menu announces, so that a line shown for a few seconds is not missed between two reads.

import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { collectLines, onLines } from '../../support/lines.mjs';
import { helperPath, sleep, waitFor } from './session.mjs';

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

// The name an item takes when it is the process's first.
export const firstItemName = (pid) => `org.kde.StatusNotifierItem-${pid}-1`;

// Whether a name has an owner on the session bus.
export async function hasBusOwner(session, name) {
  const out = await session.gdbus('call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', name);
  return out.includes('true');
}

// A left click on the item, as a panel forwards it.
export function activateTrayItem(session, service) {
  return session.gdbus('call', '--session', '--dest', service, '--object-path', '/StatusNotifierItem',
    '--method', 'org.kde.StatusNotifierItem.Activate', '0', '0');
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
    let monitoring = false;
    onLines(this.monitor.stdout, (line) => {
      if (line.startsWith('Monitoring')) monitoring = true;
      if (!line.includes('ItemsPropertiesUpdated')) return;
      const m = line.match(/\(1, \{[^}]*'label': <'([^']*)'>/);
      if (m) this.#note(m[1]);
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

// The item's picture as a host reads it: the largest pixmap of IconPixmap, as RGBA bytes.
export async function trayPixmap(session, service) {
  const out = await session.gdbus('call', '--session', '--dest', service, '--object-path', '/StatusNotifierItem',
    '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'IconPixmap');
  // GVariant's text names the type of the first array only.
  const m = [...out.matchAll(/\((\d+), (\d+), \[(?:byte )?([^\]]*)\]\)/g)].at(-1);
  if (!m) return null;
  const argb = m[3].split(',').map((b) => Number(b.trim()));
  const rgba = [];
  for (let i = 0; i + 3 < argb.length; i += 4) rgba.push(argb[i + 1], argb[i + 2], argb[i + 3], argb[i]);
  return { width: Number(m[1]), height: Number(m[2]), rgba };
}

// One property of the item as gdbus prints it (a string's quotes and the variant's brackets
// removed when it is a plain string).
export async function trayProperty(session, service, name) {
  const out = await session.gdbus('call', '--session', '--dest', service, '--object-path', '/StatusNotifierItem',
    '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name);
  return out.match(/^\(<'(.*)'>,\)$/)?.[1] ?? out;
}

// The sizes the item's picture comes in, as [width, height] in the order of IconPixmap.
export async function trayPixmapSizes(session, service) {
  const out = await trayProperty(session, service, 'IconPixmap');
  return [...out.matchAll(/\((\d+), (\d+), \[(?:byte )?0x/g)].map((m) => [Number(m[1]), Number(m[2])]);
}

// The desktop's own "Quit" for the application (GNOME's dash, KDE's task manager): its `quit`
// action, activated over the session bus.
export function quitFromDesktop(session) {
  return session.gdbus('call', '--session', '--dest', 'io.ostrel.bridge', '--object-path', '/io/ostrel/bridge',
    '--method', 'org.gtk.Actions.Activate', 'quit', '[]', '{}');
}

// A left click on the item from a Wayland panel: the token that lets the window come up first.
export async function activateTrayItemWithToken(session, service, token) {
  await session.gdbus('call', '--session', '--dest', service, '--object-path', '/StatusNotifierItem',
    '--method', 'org.kde.StatusNotifierItem.ProvideXdgActivationToken', token);
  return activateTrayItem(session, service);
}

// The title of the item's ToolTip.
export async function trayTooltip(session, service) {
  const out = await session.gdbus('call', '--session', '--dest', service, '--object-path', '/StatusNotifierItem',
    '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'ToolTip');
  return out.match(/^\(<\('[^']*', @?a\(iiay\) \[[^\]]*\], '([^']*)', '[^']*'\)>,\)$/)?.[1];
}

// The tones of the tray icon and their colours, those of the page: { ok: [r, g, b], … }.
export const TONE_COLOURS = Object.fromEntries(
  [...readFileSync(join(import.meta.dirname, '..', '..', '..', 'ui', 'src', 'style.css'), 'utf8')
    .matchAll(/--tone-([a-z]+):\s*#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2});/g)]
    .map(([, tone, ...rgb]) => [tone, rgb.map((hex) => parseInt(hex, 16))]),
);

// The tone whose colour most opaque pixels are close to; the dark ground and white do not count.
export function dominantTone(rgba) {
  const counts = Object.fromEntries(Object.keys(TONE_COLOURS).map((t) => [t, 0]));
  for (let i = 0; i + 3 < rgba.length; i += 4) {
    if (rgba[i + 3] < 200) continue;
    for (const [tone, c] of Object.entries(TONE_COLOURS)) {
      const d = Math.abs(rgba[i] - c[0]) + Math.abs(rgba[i + 1] - c[1]) + Math.abs(rgba[i + 2] - c[2]);
      if (d < 60) counts[tone] += 1;
    }
  }
  const [best, n] = Object.entries(counts).sort((a, b) => b[1] - a[1])[0];
  return n > 0 ? best : null;
}

// Starts one of the helpers of tests/e2e/helpers in the session; its standard output is kept
// line by line.
export function startHelper(session, name, args = []) {
  const path = helperPath(name);
  const child = spawn(path, args, { env: session.env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = collectLines(child.stdout);
  session.children.push(child);
  return {
    child,
    lines,
    ready: () => waitFor(() => lines.includes('ready'), { what: `${name} ready` }),
    send: (line) => child.stdin.write(`${line}\n`),
    stop: () => child.kill('SIGTERM'),
  };
}

// The stand-in StatusNotifierWatcher; `registered()` lists the services of the items that
// registered with it, in order.
export function startSniWatcher(session) {
  const watcher = startHelper(session, 'sni_watcher');
  return {
    ...watcher,
    registered: () => watcher.lines.filter((l) => l.startsWith('registered ')).map((l) => l.split(' ')[1]),
  };
}

// An XEmbed tray on the X11 display (trayer), as older desktops have.
export function startTrayer(session) {
  const tray = spawn('trayer', ['--edge', 'top', '--align', 'left', '--widthtype', 'pixel', '--width', '64',
    '--heighttype', 'pixel', '--height', '32', '--SetDockType', 'false', '--expand', 'false'],
  { env: session.env, stdio: 'ignore' });
  session.children.push(tray);
  return tray;
}

// The program's XEmbed icon: its window inside the tray's panel, found through the window tree.
async function xembedIconInPanel(session) {
  const { stdout } = await session.exec('xwininfo', ['-root', '-tree']);
  const lines = stdout.split('\n');
  const indent = (l) => l.length - l.trimStart().length;
  const panel = lines.findIndex((l) => /"panel": \("panel" "trayer"\)/.test(l));
  if (panel < 0) return null;
  for (const line of lines.slice(panel + 1)) {
    if (indent(line) <= indent(lines[panel])) break;
    const m = line.match(/(0x[0-9a-f]+) "io\.ostrel\.bridge".*?\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/);
    if (m && Number(m[2]) >= 8 && Number(m[3]) >= 8) {
      return { id: m[1], width: Number(m[2]), height: Number(m[3]), x: Number(m[4]), y: Number(m[5]) };
    }
  }
  return null;
}

// The icon embedded and laid out: the same place twice in a row; null while it is not.
export async function findXembedIcon(session) {
  const first = await xembedIconInPanel(session);
  await sleep(300);
  const second = await xembedIconInPanel(session);
  return first && second && JSON.stringify(first) === JSON.stringify(second) && second;
}
