// Takes the test's commands (see driver.js); the test calls open_external through it as the
// page's links do.
import { report, serve } from "./driver.js";

await report({ type: "loaded", bridge: typeof window.__FW__ });
serve();
