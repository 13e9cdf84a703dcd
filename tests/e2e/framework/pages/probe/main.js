import { report, serve } from "./driver.js";

// An inline script made at run time: its hash is in no table, so the policy must stop it.
const injected = document.createElement("script");
injected.textContent = "window.injectedRan = true;";
document.head.appendChild(injected);

await report({
  type: "loaded",
  inlineRan: !!window.inlineRan,
  injectedRan: !!window.injectedRan,
  foreignRan: !!window.foreignRan,
  bridge: typeof window.__FW__,
  frozen: Object.isFrozen(window.__FW__),
  text: document.body.textContent.trim(),
  origin: location.origin,
});
serve();

// A title bar asks for the drag when the page sees the button go down; the test does the same.
document.addEventListener("mousedown", (event) => report({ type: "mousedown", button: event.button }));

// A frame of the same origin, which must not be able to call in on its own.
const frame = document.createElement("iframe");
frame.src = "/frame.html";
document.body.appendChild(frame);
