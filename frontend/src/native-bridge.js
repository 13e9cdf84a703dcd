// The page's one door to the desktop shell.
//
// The shell injects its script interface as `window.__FW__` before any page script runs:
//   invoke(name, args) → Promise, rejected with a plain text;
//   listen(event, handler) → Promise of a function that removes the listener.
// In a plain browser there is no such global. The page still renders there (to look at it or
// take a screenshot): every command rejects with NOT_IN_SHELL and no event ever arrives.

export const NOT_IN_SHELL = 'no disponible fuera de la aplicación de escritorio';

function shellInterface() {
  const fw = globalThis.__FW__;
  return fw && typeof fw.invoke === 'function' && typeof fw.listen === 'function' ? fw : null;
}

// Rejections reach the page as texts, whatever the interface threw.
function asText(reason) {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

function invoke(name, args = {}) {
  const fw = shellInterface();
  if (!fw) return Promise.reject(NOT_IN_SHELL);
  try {
    return Promise.resolve(fw.invoke(name, args)).catch((reason) => Promise.reject(asText(reason)));
  } catch (reason) {
    return Promise.reject(asText(reason));
  }
}

// Handlers get the event's payload. The interface may hand over an event record with the
// payload inside; the payloads the shell sends (a word, a progress object) carry no `payload`.
function unwrap(message) {
  return message !== null && typeof message === 'object' && 'payload' in message ? message.payload : message;
}

function listen(event, handler) {
  const fw = shellInterface();
  if (!fw) return Promise.resolve(() => {});
  try {
    return Promise.resolve(fw.listen(event, (message) => handler(unwrap(message))))
      .catch((reason) => Promise.reject(asText(reason)));
  } catch (reason) {
    return Promise.reject(asText(reason));
  }
}

export const bridge = Object.freeze({
  inShell: shellInterface() !== null,

  // Window.
  ready: () => invoke('ready'),
  setBackground: (color) => invoke('set_background', { color }),
  minimize: () => invoke('minimize'),
  toggleMaximize: () => invoke('toggle_maximize'),
  isMaximized: () => invoke('is_maximized'),
  close: () => invoke('close'),
  startDragging: () => invoke('start_dragging'),

  // Links.
  openExternal: (url) => invoke('open_external', { url }),

  // Engine.
  engineBaseUrl: () => invoke('engine_base_url'),
  restartEngine: () => invoke('restart_engine'),
  // handler(word): "starting", "ready" or "failed". Resolves with the unlisten function.
  onEngineState: (handler) => listen('engine-state', handler),

  // Updates.
  // Resolves with { currentVersion, latestVersion, notes, pubDate }, or null when none is offered.
  checkUpdate: () => invoke('check_update'),
  // Never resolves when it works: the installer takes over and the program ends.
  installUpdate: () => invoke('install_update'),
  // handler({ downloaded, total }), total null when unknown. Resolves with the unlisten function.
  onUpdateProgress: (handler) => listen('update-progress', handler),
});
