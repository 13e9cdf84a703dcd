// The title bar drawn by the page: the window has no native frame.
import { bridge } from './native-bridge.js';

// Presses on these keep their own meaning and never move the window.
const NOT_A_HANDLE = 'button, a, input, textarea, select, label, [contenteditable], [data-no-drag]';
// A double click may be seen twice, as the second press and as the dblclick that follows.
const SAME_DOUBLE_CLICK_MS = 500;

// The window commands' rejections change nothing the user can act on.
const ignore = () => {};

export function initTitlebar(bar) {
  const controls = bar.querySelector('.window-controls');
  const maximizeButton = controls.querySelector('[data-action="toggle-maximize"]');

  function showMaximized(maximized) {
    const label = maximized ? 'Restaurar' : 'Maximizar';
    document.documentElement.toggleAttribute('data-maximized', maximized);
    maximizeButton.setAttribute('aria-label', label);
    maximizeButton.title = label;
  }

  // A question still unanswered is not asked twice, so a busy shell does not find a queue of
  // them; a change that comes meanwhile asks once more when the answer is in, since that
  // answer may predate it.
  let asking = false;
  let askAgain = false;
  function refreshMaximized() {
    if (asking) {
      askAgain = true;
      return;
    }
    asking = true;
    bridge.isMaximized()
      .then((maximized) => showMaximized(maximized === true), ignore)
      .finally(() => {
        asking = false;
        if (askAgain) {
          askAgain = false;
          refreshMaximized();
        }
      });
  }

  let lastToggleAt = -Infinity;
  function toggleMaximize(at) {
    lastToggleAt = at;
    bridge.toggleMaximize().then(refreshMaximized, ignore);
  }

  const isHandle = (event) => event.button === 0 && !event.target.closest(NOT_A_HANDLE);

  bar.addEventListener('mousedown', (event) => {
    if (!isHandle(event)) return;
    if (event.detail === 2) {
      // The second press of a double click: no new move loop, the window changes size instead.
      toggleMaximize(event.timeStamp);
      return;
    }
    if (event.detail > 2) return;
    bridge.startDragging().catch(ignore);
  });

  // The system's move loop may swallow the second press; the double click still arrives.
  bar.addEventListener('dblclick', (event) => {
    if (!isHandle(event) || event.timeStamp - lastToggleAt < SAME_DOUBLE_CLICK_MS) return;
    toggleMaximize(event.timeStamp);
  });

  controls.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action]');
    if (!button) return;
    switch (button.dataset.action) {
      case 'minimize':
        bridge.minimize().catch(ignore);
        break;
      case 'toggle-maximize':
        toggleMaximize(event.timeStamp);
        break;
      case 'close':
        bridge.close().catch(ignore);
        break;
    }
  });

  controls.hidden = false;
  refreshMaximized();
  // Maximising or restoring changes the page's size, whoever does it (the buttons, a double
  // click, snapping, a keyboard shortcut), so a resize is the moment to ask. No timer: asking
  // twice a second kept the shell awake while nothing happened.
  if (bridge.inShell) window.addEventListener('resize', refreshMaximized);
}
