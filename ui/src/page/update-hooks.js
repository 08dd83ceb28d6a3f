// Where the update side plugs into the status screen. Until it registers its
// own functions the footer holds no panel and nothing is scheduled.

const hooks = {
  renderUpdatePanel: () => '',
  wireUpdatePanel: () => {},
  startUpdateSchedule: () => {},
  handleUpdateRequest: () => {},
};

// Registers any of the four hooks; unknown names and non-functions are
// refused so that a misspelt hook fails loudly at start instead of never
// running.
export function setUpdateHooks(given) {
  for (const [name, fn] of Object.entries(given)) {
    if (!Object.hasOwn(hooks, name)) throw new TypeError(`unknown update hook: ${name}`);
    if (typeof fn !== 'function') throw new TypeError(`update hook ${name} is not a function`);
    hooks[name] = fn;
  }
}

export function renderUpdatePanel() {
  return String(hooks.renderUpdatePanel() ?? '');
}

export function wireUpdatePanel() {
  hooks.wireUpdatePanel();
}

export function startUpdateSchedule() {
  hooks.startUpdateSchedule();
}

// Not awaited by the poll: whatever it does, and however it ends, the poll
// has already drawn its screen.
export function handleUpdateRequest(doc) {
  try {
    Promise.resolve(hooks.handleUpdateRequest(doc)).catch(() => {});
  } catch {
    // A synchronous failure is as irrelevant to the poll as a rejected one.
  }
}
