// Times the first and a second request of the page's large script (fetched whole, as the
// engine of the page receives it) and reports both to the benchmark driver in ms.
const driver = "http://127.0.0.1:47012";
await window.__FW__.invoke("ready");

async function timed() {
  const start = performance.now();
  const bytes = await (await fetch("/big.js")).arrayBuffer();
  return { ms: performance.now() - start, bytes: bytes.byteLength };
}
const first = await timed();
const second = await timed();
await fetch(driver + "/asset-result", { method: "POST", body: JSON.stringify({ first, second }) });
