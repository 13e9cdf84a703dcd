// Start-up of the shell's page: background, title bar, engine, links, update notice, then
// `ready`; the update check once the shown window has painted.
import { bridge } from './native-bridge.js';
import { initTitlebar } from './titlebar.js';
import { initEngine } from './engine.js';
import { initUpdateNotice } from './update.js';

// The page's own background (see quilva.css); the window and its web view take the same.
const BACKGROUND = '#060D09';
// `ready` waits for the fonts, but never longer than this.
const FONTS_WAIT_MS = 800;
// Fallback for the two frames after the fonts: see twoAnimationFrames().
const FRAMES_WAIT_MS = 150;

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function fontsLoadedOrTimeout() {
  const fonts = document.fonts ? document.fonts.ready.catch(() => {}) : Promise.resolve();
  return Promise.race([fonts, delay(FONTS_WAIT_MS)]);
}

// The window stays hidden until `ready`, and a hidden web view paints nothing: WebKitGTK runs
// no animation frames for it at all, so waiting for them would keep the window hidden for
// good. A hidden page goes on at once (its first paint follows the show); otherwise a timer
// stands in for frames that do not come.
function twoAnimationFrames() {
  if (document.visibilityState === 'hidden') return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, FRAMES_WAIT_MS);
    requestAnimationFrame(() => requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    }));
  });
}

// Outbound links open in the system browser; the shell's web view never leaves the page.
function routeExternalLinks() {
  document.addEventListener('click', (event) => {
    const link = event.target.closest('a[data-external]');
    if (!link || !bridge.inShell) return; // a plain browser opens it in a new tab itself
    event.preventDefault();
    bridge.openExternal(link.href).catch((reason) => console.warn('open_external:', reason));
  });
}

function start() {
  bridge.setBackground(BACKGROUND).catch(() => {});
  document.getElementById('browser-mode').hidden = bridge.inShell;

  initTitlebar(document.getElementById('titlebar'));
  const engine = initEngine({
    status: document.getElementById('engine-status'),
    banner: document.getElementById('engine-banner'),
    retryButton: document.getElementById('engine-retry'),
  });
  routeExternalLinks();

  const updates = initUpdateNotice(document.getElementById('update-notice'));

  // `ready` shows the window: once per page, when it has painted with its fonts.
  fontsLoadedOrTimeout()
    .then(twoAnimationFrames)
    .then(() => {
      const shown = bridge.ready().catch((reason) => {
        if (bridge.inShell) console.warn('ready:', reason);
      });
      engine.start();
      // The update check sets the shell talking to the network; it waits until the shown
      // window has painted, so it does not compete with the first frame.
      shown.then(twoAnimationFrames).then(() => updates.start());
    });
}

start();
