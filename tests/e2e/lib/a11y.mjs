// The page as a screen reader sees it: an accessibility bus in the session, the program's tree
// read through it (a11y_tree.py), and clicks at the place a control occupies on the screen.
// The program is started with its accessibility bridge on (`accessibleEnv`).

import { spawn, execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { sleep, waitFor } from './session.mjs';

const run = promisify(execFile);
const treeScript = join(import.meta.dirname, 'a11y_tree.py');

// Session helpers turn the bridge off for quiet logs; these tests need it.
export const accessibleEnv = { NO_AT_BRIDGE: '0' };

// Starts the session's accessibility bus (what a desktop session starts at login). Returns a
// handle whose stop() ends the launcher and the bus it started.
export async function startAccessibilityBus(session) {
  const launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'],
    { env: session.env, stdio: 'ignore', detached: true });
  const stop = () => {
    try {
      process.kill(-launcher.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  };
  await waitFor(async () => {
    const out = await session.gdbus('call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus',
      '--method', 'org.a11y.Bus.GetAddress');
    return out.includes('unix:');
  }, { timeout: 30000, interval: 300, what: 'the accessibility bus' }).catch((e) => {
    stop();
    throw e;
  });
  return { stop };
}

// One reading of the program's accessible tree.
export class PageView {
  constructor(nodes) {
    this.nodes = nodes;
  }

  static async read(session) {
    const { stdout } = await run('/usr/bin/python3', [treeScript], { env: session.env, timeout: 60000 });
    return new PageView(JSON.parse(stdout));
  }

  // Nodes inside the web page only, in document order.
  get page() {
    const doc = this.nodes.findIndex((n) => n.role === 'document web');
    if (doc < 0) return [];
    const out = [];
    for (let i = doc + 1; i < this.nodes.length && this.nodes[i].depth > this.nodes[doc].depth; i++) {
      out.push(this.nodes[i]);
    }
    return out;
  }

  find({ role, name, text, match } = {}) {
    return this.page.find((n) => (role === undefined || n.role === role)
      && (name === undefined || n.name === name)
      && (text === undefined || n.text === text)
      && (match === undefined || match.test(n.text) || match.test(n.name)));
  }

  heading() {
    return this.page.find((n) => n.role === 'heading')?.name;
  }

  button(name) {
    return this.find({ role: 'push button', name });
  }

  // Every text of the page, one per node that holds any, for messages and searches.
  texts() {
    return this.page.map((n) => n.text || n.name).filter(Boolean);
  }

  toString() {
    return this.texts().join(' | ');
  }
}

// Reads the tree until `test` holds for it; returns the reading that passed.
export async function waitForPage(session, test, { timeout = 30000, what = 'the page' } = {}) {
  let last;
  try {
    return await waitFor(async () => {
      last = await PageView.read(session);
      return (await test(last)) && last;
    }, { timeout, interval: 150, what });
  } catch (e) {
    throw new Error(`${e.message}; page last read: ${last ?? 'nothing'}`);
  }
}

export const hasHeading = (text) => (view) => view.heading() === text;

// Scrolls the window with the mouse wheel, as the user would, until the node that `find` picks
// shows inside the window; returns the reading where it does.
export async function revealNode(session, find, { timeout = 30000, what = 'the control' } = {}) {
  return waitForPage(session, async (view) => {
    const node = find(view);
    if (!node) return false;
    const frame = view.nodes.find((n) => n.role === 'frame');
    const [x, y, w, h] = node.extents ?? [];
    const [fx, fy, fw, fh] = frame?.extents ?? [];
    if (node.showing && y >= fy && y + h <= fy + fh && x >= fx && x + w <= fx + fw) return true;
    await session.xdotool('mousemove', Math.round(fx + fw / 2), Math.round(fy + fh / 2));
    await session.xdotool('click', '--repeat', '3', y + h > fy + fh ? 5 : 4);
    return false;
  }, { timeout, what: `${what} scrolled into the window` });
}

// A click in the middle of a node, as the user's mouse would do it.
export async function clickNode(session, node) {
  const [x, y, w, h] = node.extents;
  await session.xdotool('mousemove', Math.round(x + w / 2), Math.round(y + h / 2));
  await sleep(100);
  await session.xdotool('click', 1);
}
