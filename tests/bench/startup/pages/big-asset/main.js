// Times the first and a second request of the page's large script (fetched whole, as the
// engine of the page receives it) and reports both to the benchmark driver in ms: until the
// response arrives (`headMs`) and until its last byte is in (`ms`). The shell and the bare
// program both load this page.
const driver = "http://127.0.0.1:47012";
const fw = window.__FW__;
if (fw) await fw.invoke("ready");
else await window.webkit.messageHandlers.bench.postMessage("ready");

async function timed() {
  const start = performance.now();
  const response = await fetch("/big.js");
  const headMs = performance.now() - start;
  const bytes = await response.arrayBuffer();
  return { ms: performance.now() - start, headMs, bytes: bytes.byteLength };
}
const first = await timed();
const second = await timed();
await fetch(driver + "/asset-result", { method: "POST", body: JSON.stringify({ first, second }) });
