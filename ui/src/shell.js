// The page's door to the native shell. The shell injects `window.ostrelShell`
// before the page's own script runs; in a plain browser it is absent and every
// call is dropped.

function channel() {
  const shell = globalThis.window?.ostrelShell;
  return shell && typeof shell.invoke === 'function' ? shell : null;
}

export function inShell() {
  return channel() !== null;
}

// Calls a shell command; rejects with an Error whose message is the shell's
// text. Outside the shell it rejects too, so callers that ignore failures can
// simply catch.
export function invoke(command, args = {}) {
  const shell = channel();
  if (!shell) return Promise.reject(new Error('not running inside the Ostrel shell'));
  return shell.invoke(command, args);
}

// An event channel for commands that report progress (downloads). Returns the
// id to pass to the command and a function that frees the channel.
export function openChannel(onMessage) {
  const shell = channel();
  if (!shell) return { id: null, close() {} };
  const id = shell.openChannel(onMessage);
  return { id, close: () => shell.closeChannel(id) };
}
