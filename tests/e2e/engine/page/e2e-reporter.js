// Added to a test copy of the real page: watches the engine status line and the engine-failure
// banner and reports what they show after every change, with where the banner's "Reintentar"
// button is, so the test can click it as a user would. It calls no command of its own.
import { report } from "./driver.js";

const status = document.getElementById("engine-status");
const statusUrl = status.querySelector(".engine-status__url");
const banner = document.getElementById("engine-banner");
const retry = document.getElementById("engine-retry");

// Reports travel on separate connections and may arrive out of order; `n` gives the order in
// which the page saw the changes.
let seen = 0;

function snapshot(type) {
  const rect = retry.getBoundingClientRect();
  return {
    type,
    n: ++seen,
    state: status.dataset.state,
    url: statusUrl.hidden ? "" : statusUrl.textContent,
    bannerShown: !banner.hidden,
    retry: {
      x: rect.left,
      y: rect.top,
      width: rect.width,
      height: rect.height,
      text: retry.textContent,
      disabled: retry.disabled,
    },
    scale: window.devicePixelRatio,
  };
}

report(snapshot("loaded"));
const observer = new MutationObserver(() => report(snapshot("engine")));
observer.observe(status, { attributes: true, childList: true, characterData: true, subtree: true });
observer.observe(banner, { attributes: true, attributeFilter: ["hidden"] });
