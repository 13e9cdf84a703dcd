// The local engine as the page sees it: a status line in the title bar, the engine base URL,
// and the failure banner whose "Reintentar" starts the engine anew.
import { bridge } from './native-bridge.js';

export function initEngine({ status, banner, retryButton }) {
  const statusText = status.querySelector('.engine-status__text');
  const statusUrl = status.querySelector('.engine-status__url');
  let baseUrl = null;

  function showStatus(state, text, url = null) {
    status.dataset.state = state;
    statusText.textContent = text;
    statusUrl.textContent = url ?? '';
    statusUrl.hidden = url === null;
    status.title = url ? `${text} en ${url}` : text;
  }

  function showFailure() {
    baseUrl = null;
    showStatus('failed', 'Motor detenido');
    banner.hidden = false;
  }

  // Answers can arrive after a newer engine word; only the latest question counts.
  let question = 0;
  function askBaseUrl() {
    const mine = ++question;
    bridge.engineBaseUrl().then(
      (url) => {
        if (mine !== question) return;
        baseUrl = url;
        banner.hidden = true;
        showStatus('ready', 'Motor listo', url);
      },
      (reason) => {
        if (mine !== question) return;
        if (!bridge.inShell) {
          showStatus('offline', 'Sin motor');
          return;
        }
        // No engine running, or none came up in time. The "failed" word may have gone out
        // before this page listened, so the answer itself shows the banner.
        console.warn('engine_base_url:', reason);
        showFailure();
      },
    );
  }

  function onWord(word) {
    switch (word) {
      case 'starting':
        question++;
        baseUrl = null;
        showStatus('starting', 'Iniciando el motor…');
        break;
      case 'ready':
        askBaseUrl();
        break;
      case 'failed':
        question++;
        showFailure();
        break;
    }
  }

  retryButton.addEventListener('click', () => {
    retryButton.disabled = true;
    retryButton.textContent = 'Reintentando…';
    showStatus('starting', 'Iniciando el motor…');
    // The banner stays until the engine reports "ready"; a new failure arrives as "failed".
    bridge.restartEngine()
      .catch((reason) => console.warn('restart_engine:', reason))
      .finally(() => {
        retryButton.disabled = false;
        retryButton.textContent = 'Reintentar';
      });
  });

  const listening = bridge.onEngineState(onWord).catch((reason) => {
    console.warn('engine-state:', reason);
  });

  return {
    // Asked once the window is shown; while the engine starts, the answer waits until it is
    // up.
    start() {
      listening.then(askBaseUrl);
    },
    baseUrl: () => baseUrl,
  };
}
