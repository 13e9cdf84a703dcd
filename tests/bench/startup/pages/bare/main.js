// The bare program's page: the first message shows the window; then the same round-trip
// timing as the shell's page, against a reply handler that answers at once.
import { measure } from "./measure.js";

const channel = window.webkit.messageHandlers.bench;
await channel.postMessage("ready");
await measure(() => channel.postMessage("ping"));
