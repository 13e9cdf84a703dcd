// Runs inside a frame of the application's own origin: the page script is not injected here,
// so a call straight to the message channel carries no load key.
import { report } from "./driver.js";

const channel = window.webkit.messageHandlers.fw;
const message = JSON.stringify({ k: "", c: "echo", a: {}, w: "main", v: "main", o: location.origin });
channel.postMessage(message).then(
  (reply) => report({ type: "frame", hasBridge: typeof window.__FW__, reply: String(reply), text: document.body.textContent.trim() }),
  (error) => report({ type: "frame", hasBridge: typeof window.__FW__, error: String(error), text: document.body.textContent.trim() }),
);
