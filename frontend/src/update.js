// The update notice: asks the shell once whether a newer QUILVA is offered and, when the user
// agrees, installs it while showing how much of it has been downloaded.
import { bridge } from './native-bridge.js';

// The update host may be out of reach for a moment at start (no network yet, a proxy coming
// up); a rejected check is asked again a few times. A null answer is final.
const CHECK_ATTEMPTS = 5;
const CHECK_RETRY_MS = 2000;

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function checkWithRetries() {
  for (let attempt = 1; ; attempt++) {
    try {
      return await bridge.checkUpdate();
    } catch (reason) {
      if (attempt >= CHECK_ATTEMPTS) throw reason;
      await delay(CHECK_RETRY_MS);
    }
  }
}

// A whole percentage, or null when the download's length is unknown. Never above 100: the
// announced length is only what the server said.
function percentOf(downloaded, total) {
  if (typeof total !== 'number' || !(total > 0) || typeof downloaded !== 'number') return null;
  return Math.min(100, Math.floor((downloaded * 100) / total));
}

export function initUpdateNotice(notice) {
  const title = notice.querySelector('#update-title');
  const notes = notice.querySelector('#update-notes');
  const progress = notice.querySelector('#update-progress');
  const bar = notice.querySelector('#update-progress-bar');
  const fill = bar.querySelector('.progress__fill');
  const figure = notice.querySelector('#update-figure');
  const error = notice.querySelector('#update-error');
  const installButton = notice.querySelector('#update-install');
  const closeButton = notice.querySelector('#update-close');
  let latestVersion = '';

  function showOffer(info) {
    latestVersion = String(info.latestVersion ?? '');
    notice.dataset.state = 'offer';
    title.textContent = `Hay una nueva versión de QUILVA (${latestVersion}).`;
    // Plain text from the update manifest: never read as markup.
    const text = typeof info.notes === 'string' ? info.notes.trim() : '';
    notes.textContent = text;
    notes.hidden = text === '';
    progress.hidden = true;
    error.hidden = true;
    installButton.hidden = false;
    closeButton.hidden = false;
    notice.hidden = false;
  }

  function showProgress({ downloaded, total } = {}) {
    const percent = percentOf(downloaded, total);
    if (percent === null) {
      bar.dataset.indeterminate = '';
      bar.removeAttribute('aria-valuenow');
      fill.style.width = '';
      figure.textContent = '';
      figure.hidden = true;
      return;
    }
    delete bar.dataset.indeterminate;
    bar.setAttribute('aria-valuemin', '0');
    bar.setAttribute('aria-valuemax', '100');
    bar.setAttribute('aria-valuenow', String(percent));
    fill.style.width = `${percent}%`;
    figure.textContent = `${percent} %`;
    figure.hidden = false;
    // The package is checked and handed to the installer once it is all here.
    if (percent === 100) title.textContent = `Instalando QUILVA ${latestVersion}…`;
  }

  function showInstalling() {
    notice.dataset.state = 'installing';
    title.textContent = `Descargando QUILVA ${latestVersion}…`;
    notes.hidden = true;
    error.hidden = true;
    installButton.hidden = true;
    closeButton.hidden = true;
    progress.hidden = false;
    showProgress(); // no figure until the first chunk says how long the package is
  }

  function showFailure(reason) {
    notice.dataset.state = 'failed';
    title.textContent = 'No se pudo actualizar QUILVA.';
    progress.hidden = true;
    error.textContent = String(reason);
    error.hidden = false;
    closeButton.hidden = false;
    closeButton.focus();
  }

  async function install() {
    showInstalling();
    // Listening first, so that no chunk's event goes by unseen.
    const unlisten = await bridge.onUpdateProgress(showProgress).catch((reason) => {
      console.warn('update-progress:', reason);
      return null; // the download goes on; the bar simply shows no figure
    });
    // A successful install does not answer: the installer takes over and the program ends.
    bridge.installUpdate()
      .then(() => {}, showFailure)
      .finally(() => {
        if (unlisten) Promise.resolve().then(unlisten).catch(() => {});
      });
  }

  installButton.addEventListener('click', () => {
    if (notice.dataset.state !== 'offer') return;
    install();
  });
  closeButton.addEventListener('click', () => {
    notice.hidden = true;
  });

  return {
    // Asked once per page. Without the shell there is nothing to ask.
    start() {
      if (!bridge.inShell) return;
      checkWithRetries().then(
        (info) => {
          if (info && typeof info === 'object') showOffer(info);
        },
        (reason) => console.warn('check_update:', reason),
      );
    },
  };
}
