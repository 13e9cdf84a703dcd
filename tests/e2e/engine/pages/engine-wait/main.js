// Takes the test's commands (see driver.js) and calls nothing on its own: the test decides
// when engine_base_url is asked and what else is asked while it waits.
import { report, serve } from "./driver.js";

await report({ type: "loaded", bridge: typeof window.__FW__ });
serve();
