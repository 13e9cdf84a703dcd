// Shows the window at once, then times round trips of a trivial command and reports them to
// the benchmark driver on the loopback.
import { measure } from "./measure.js";

const fw = window.__FW__;
await fw.invoke("ready");
await measure(() => fw.invoke("is_maximized"));
