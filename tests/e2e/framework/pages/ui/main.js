import { report, serve } from "./driver.js";

// The page of the image, menu, tray and resource tests: it only reports and takes commands.
await report({ type: "loaded", width: window.innerWidth, height: window.innerHeight });
serve();
