// Takes the test's commands (see driver.js) and calls nothing on its own, so the window stays
// hidden until the test sends `ready`.
import { report, serve } from "./driver.js";

await report({ type: "loaded", bridge: typeof window.__FW__ });
serve();
